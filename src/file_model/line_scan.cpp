#include "file_model/line_scan.h"

#include "base/system_error.h"
#include "fs/posix_file.h"
#include "line_search/line_feeds.h"
#include "runtime/thread_budget.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <exception>
#include <limits>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace qv::file_model {
namespace {

using Clock = std::chrono::steady_clock;

// The first offset at or after `offset` that may hold data: a hole of a sparse file reads as zero
// bytes, which hold no line break, so scans skip it. `offset` itself where holes are not reported.
std::uint64_t skip_hole(int fd, std::uint64_t offset) {
  const off_t data = ::lseek(fd, static_cast<off_t>(offset), SEEK_DATA);
  if (data >= 0) return std::max(offset, static_cast<std::uint64_t>(data));
  if (errno != ENXIO) return offset;
  // Only a hole up to the end of the file.
  struct stat st {};
  return ::fstat(fd, &st) == 0 ? std::max(offset, static_cast<std::uint64_t>(st.st_size)) : offset;
}

std::uint32_t saturate_u32(std::uint64_t value) {
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(value, std::numeric_limits<std::uint32_t>::max()));
}

// One segment of the file, [start, end) with `start` a line start; the last one ends at the size
// the scan was given, so that the index describes exactly that many bytes of a file still being
// written.
struct Segment {
  std::uint64_t start = 0;
  std::uint64_t end = 0;

  // Published after every block for the progress reports.
  std::atomic<std::uint64_t> bytes_done{0};
  std::atomic<std::uint64_t> lines_done{0};
  std::atomic<std::uint32_t> max_done{0};
  std::atomic<bool> finished{false};

  LineIndexBuilder builder;
  std::uint32_t max_length = 0;
  std::optional<std::string> error;
  std::exception_ptr failure;  // thrown while scanning (out of memory), rethrown by the caller
};

// Shared by the segments: elects one reporter per interval and serialises its calls.
class ProgressGate {
 public:
  ProgressGate(const ProgressReporter& report, std::uint64_t bytes_total, std::chrono::nanoseconds interval,
               std::vector<Segment>& segments)
      : report_(report),
        bytes_total_(bytes_total),
        interval_(interval),
        segments_(segments),
        last_(Clock::now().time_since_epoch().count()) {}

  // Called once per block with the clock read once.
  void tick(Clock::time_point now) {
    if (!report_) return;
    const std::int64_t now_ticks = now.time_since_epoch().count();
    std::int64_t last = last_.load(std::memory_order_relaxed);
    if (now_ticks <= last || std::chrono::nanoseconds(Clock::duration(now_ticks - last)) < interval_) return;
    if (!last_.compare_exchange_strong(last, now_ticks)) return;  // another segment reports
    std::lock_guard<std::mutex> serial(mutex_);
    report_(snapshot());
  }

  void final_report(const IndexProgress& progress) {
    if (!report_) return;
    std::lock_guard<std::mutex> serial(mutex_);
    report_(progress);
  }

 private:
  // The contiguous prefix done so far: every finished segment, then the first unfinished one.
  IndexProgress snapshot() const {
    IndexProgress progress;
    progress.bytes_total = bytes_total_;
    for (const Segment& segment : segments_) {
      const bool finished = segment.finished.load(std::memory_order_acquire);
      progress.bytes_processed += segment.bytes_done.load(std::memory_order_relaxed);
      progress.lines_so_far += segment.lines_done.load(std::memory_order_relaxed);
      progress.max_line_length_so_far =
          std::max(progress.max_line_length_so_far, segment.max_done.load(std::memory_order_relaxed));
      if (!finished) break;
    }
    return progress;
  }

  const ProgressReporter& report_;
  std::uint64_t bytes_total_;
  std::chrono::nanoseconds interval_;
  std::vector<Segment>& segments_;
  std::atomic<std::int64_t> last_;
  std::mutex mutex_;
};

// Line feeds are looked for a piece of a block at a time, so that their offsets stay in cache.
constexpr std::size_t kPieceBytes = std::size_t{64} << 10;

void scan_segment(int fd, Segment& segment, std::size_t block_bytes, ProgressGate& gate) {
  std::vector<char> buffer(block_bytes);
  std::vector<std::uint32_t> line_feeds(std::min(block_bytes, kPieceBytes));
  std::uint64_t line_start = segment.start;
  std::uint64_t pos = segment.start;
  bool previous_block_ended_in_cr = false;
  const auto add_line = [&](std::uint64_t length, bool carriage_return) {
    const std::uint32_t stored = saturate_u32(length);
    segment.builder.push(line_start, stored, carriage_return);
    segment.max_length = std::max(segment.max_length, stored);
  };
  for (;;) {
    if (const std::uint64_t data = skip_hole(fd, pos); data > pos) {
      pos = std::min(data, segment.end);
      previous_block_ended_in_cr = false;
    }
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(block_bytes, segment.end - pos));
    if (want == 0) break;
    const auto read = qv::fs::read_at(fd, pos, buffer.data(), want);
    if (!read.ok()) {
      segment.error = read.error();
      return;
    }
    const std::size_t got = *read;
    if (got == 0) break;
    const char* const data = buffer.data();
    for (std::size_t piece = 0; piece < got; piece += kPieceBytes) {
      const std::size_t found =
          qv::line_search::find_line_feeds({data + piece, std::min(kPieceBytes, got - piece)}, line_feeds.data());
      // The lines go straight into the builder's room, the running figures kept in registers.
      for (std::size_t k = 0; k < found;) {
        const LineIndexBuilder::Room room = segment.builder.room_from(line_start);
        const std::size_t fits = std::min(found - k, room.lines);
        std::uint64_t longest = 0;
        std::uint64_t length = 0;
        std::size_t written = 0;
        for (; written < fits && line_start < room.starts_below; ++written) {
          const std::size_t lf = piece + line_feeds[k + written];
          const std::uint64_t lf_at = pos + lf;
          const bool cr_before = lf_at > line_start && (lf > 0 ? data[lf - 1] == '\r' : previous_block_ended_in_cr);
          length = lf_at - line_start - (cr_before ? 1 : 0);
          longest = std::max(longest, length);
          room.out[written] = static_cast<std::uint32_t>((line_start - room.base) << 1) | (cr_before ? 1u : 0u);
          line_start = lf_at + 1;
        }
        segment.builder.filled(written, saturate_u32(length));
        segment.max_length = std::max(segment.max_length, saturate_u32(longest));
        k += written;
      }
    }
    previous_block_ended_in_cr = data[got - 1] == '\r';
    pos += got;
    segment.bytes_done.store(line_start - segment.start, std::memory_order_relaxed);
    segment.lines_done.store(segment.builder.count(), std::memory_order_relaxed);
    segment.max_done.store(segment.max_length, std::memory_order_relaxed);
    gate.tick(Clock::now());
  }
  if (pos > line_start) {  // a last line without LF
    add_line(pos - line_start - (previous_block_ended_in_cr ? 1 : 0), false);
    line_start = pos;
  }
  segment.bytes_done.store(line_start - segment.start, std::memory_order_relaxed);
  segment.lines_done.store(segment.builder.count(), std::memory_order_relaxed);
  segment.max_done.store(segment.max_length, std::memory_order_relaxed);
  segment.finished.store(true, std::memory_order_release);
}

// The first line start at or after `from`, or `limit` when none lies before it.
qv::Result<std::uint64_t> line_start_at_or_after(int fd, std::uint64_t from, std::uint64_t limit) {
  std::vector<char> buffer(64 * 1024);
  std::uint64_t pos = from - 1;  // a line starts at `from` when the byte before it is LF
  while (pos < limit) {
    pos = skip_hole(fd, pos);
    if (pos >= limit) break;
    QV_TRY_ASSIGN(const std::size_t got, qv::fs::read_at(fd, pos, buffer.data(), buffer.size()));
    if (got == 0) return limit;
    if (const void* lf = std::memchr(buffer.data(), '\n', got)) {
      return std::min(limit, pos + static_cast<std::uint64_t>(static_cast<const char*>(lf) - buffer.data()) + 1);
    }
    pos += got;
  }
  return limit;
}

unsigned segment_count(std::uint64_t bytes_total, const ScanOptions& options) {
  const unsigned threads = options.threads ? options.threads : qv::runtime::thread_budget::count();
  const std::uint64_t by_size = bytes_total / std::max<std::uint64_t>(1, options.min_segment_bytes);
  return static_cast<unsigned>(std::clamp<std::uint64_t>(by_size, 1, threads));
}

}  // namespace

qv::Result<LineIndex> scan_line_index(int fd, std::uint64_t bytes_total, const ProgressReporter& report,
                                      const ScanOptions& options) {
  const unsigned wanted = segment_count(bytes_total, options);
  std::vector<std::uint64_t> starts{0};
  for (unsigned i = 1; i < wanted; ++i) {
    const std::uint64_t nominal = bytes_total / wanted * i;
    if (nominal <= starts.back()) continue;
    auto start = line_start_at_or_after(fd, nominal, bytes_total);
    if (!start.ok()) return qv::errorf("Read error at line 0: {}", start.error());
    if (*start >= bytes_total) break;  // one line runs to the end: later cuts would scan it again
    if (*start > starts.back()) starts.push_back(*start);
  }

  std::vector<Segment> segments(starts.size());
  for (std::size_t i = 0; i < starts.size(); ++i) {
    segments[i].start = starts[i];
    segments[i].end = i + 1 == starts.size() ? bytes_total : starts[i + 1];
  }
  ProgressGate gate(report, bytes_total, options.progress_interval, segments);
  if (segments.size() == 1) {
    scan_segment(fd, segments[0], options.block_bytes, gate);
  } else {
    std::vector<std::jthread> workers;
    workers.reserve(segments.size());
    for (Segment& segment : segments) {
      workers.emplace_back([&gate, &options, fd, scanned = &segment] {
        try {
          scan_segment(fd, *scanned, options.block_bytes, gate);
        } catch (...) {
          scanned->failure = std::current_exception();
        }
      });
    }
  }
  for (Segment& segment : segments) {
    if (segment.failure) std::rethrow_exception(segment.failure);
  }

  LineIndex index;
  std::uint64_t bytes_processed = 0;
  for (Segment& segment : segments) {
    if (segment.error) {
      return qv::errorf("Read error at line {}: {}", index.line_count() + segment.builder.count(), *segment.error);
    }
    index.raise_max_line_length(segment.max_length);
    const std::uint32_t last_length = segment.builder.last_length();
    index.append_blocks(segment.builder.take_blocks(), last_length);
    bytes_processed += segment.bytes_done.load();
  }
  gate.final_report({bytes_processed, bytes_total, index.line_count(), index.max_line_length()});
  return index;
}

}  // namespace qv::file_model
