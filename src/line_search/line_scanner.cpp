#include "line_search/line_scanner.h"

#include "base/system_error.h"
#include "fs/posix_file.h"
#include "line_search/literal_finder.h"
#include "line_search/text_decoding.h"
#include "text/utf8.h"

#include <fmt/format.h>

#include <fcntl.h>
#include <oneapi/tbb/enumerable_thread_specific.h>
#include <oneapi/tbb/global_control.h>
#include <oneapi/tbb/parallel_pipeline.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace line_search {
namespace {

// Block search runs over windows of about this many bytes, so that a cancel is seen between
// windows even when one engine call is slow.
constexpr std::size_t kWindowBytes = std::size_t{256} << 10;

// How much of the file's start tells which bytes of a literal are rare in it.
constexpr std::size_t kLiteralSampleBytes = std::size_t{64} << 10;

std::uint64_t count_line_feeds(std::string_view text) {
  std::uint64_t count = 0;
  const char* p = text.data();
  std::size_t n = text.size();
#ifdef __SSE2__
  // Byte counters take up to 255 rounds before they are summed.
  const __m128i newline = _mm_set1_epi8('\n');
  while (n >= 16) {
    const std::size_t rounds = std::min<std::size_t>(n / 16, 255);
    __m128i counters = _mm_setzero_si128();
    for (std::size_t r = 0; r < rounds; ++r) {
      const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      counters = _mm_sub_epi8(counters, _mm_cmpeq_epi8(bytes, newline));
      p += 16;
    }
    n -= rounds * 16;
    const __m128i sums = _mm_sad_epu8(counters, _mm_setzero_si128());
    count += static_cast<std::uint64_t>(_mm_cvtsi128_si64(sums)) + static_cast<std::uint64_t>(_mm_extract_epi16(sums, 4));
  }
#endif
  for (std::size_t i = 0; i < n; ++i) count += p[i] == '\n';
  return count;
}

// Lines in a run of whole lines: one per line feed, plus a last line without one.
std::uint64_t count_lines(std::string_view lines) {
  return count_line_feeds(lines) + (!lines.empty() && lines.back() != '\n' ? 1 : 0);
}

std::size_t find_line_feed(std::string_view text, std::size_t from) {
  const void* found = std::memchr(text.data() + from, '\n', text.size() - from);
  return found ? static_cast<std::size_t>(static_cast<const char*>(found) - text.data()) : text.size();
}

// What one worker finds in one block of whole lines.
struct BlockScan {
  std::uint64_t line_count = 0;
  std::vector<MatchedLine> matches;  // numbered from the block's first line
  std::any refined;
  std::optional<std::string> failure;
  std::uint64_t failure_line = 0;
  bool cancelled = false;
  bool invalid_utf8 = false;
};

class BlockSearch {
 public:
  BlockSearch(LineMatcher& matcher, const LiteralFinder* literal, LineText line_text, const std::atomic<bool>* cancel)
      : matcher_(matcher), literal_(literal), line_text_(line_text), cancel_(cancel) {}

  BlockScan run(std::string_view block) {
    BlockScan out;
    if (line_text_ == LineText::kWithoutLineBreaks && !qv::text::is_valid_utf8(block)) {
      out.invalid_utf8 = true;
      return out;
    }
    bool engine_search = matcher_.block_search_sound();
    std::size_t pos = 0;
    std::uint64_t line = 0;
    while (pos < block.size()) {
      if (cancelled()) {
        out.cancelled = true;
        return out;
      }
      const std::size_t end = window_end(block, pos);
      const std::string_view window = block.substr(0, end);
      bool ok;
      if (literal_) {
        ok = visit_candidates(window, pos, line, out, [&](std::size_t from) -> qv::Result<std::optional<Candidate>> {
          const std::size_t at = literal_->find(window, from);
          if (at == std::string_view::npos) return std::optional<Candidate>{};
          return std::optional<Candidate>{Candidate{at, at, false}};
        });
      } else if (engine_search && !line_end_hidden(window, pos)) {
        ok = visit_candidates(window, pos, line, out, [&](std::size_t from) -> qv::Result<std::optional<Candidate>> {
          QV_TRY_ASSIGN(const auto found, matcher_.find_in_block(window, from));
          if (!found) return std::optional<Candidate>{};
          return std::optional<Candidate>{Candidate{found->start, found->end, true}};
        });
        // Matches that run across lines make the engine rescan the same text; go line by line.
        engine_search = !crossed_lines_;
      } else {
        ok = match_lines(window, pos, line, out);
      }
      if (!ok) return out;
    }
    out.line_count = line;
    return out;
  }

 private:
  // Where the next line holding a match may be: a match span of the engine (a match when it lies
  // inside the line's text) or the position of the required literal (the line still decides).
  struct Candidate {
    std::size_t start;
    std::size_t end;
    bool is_match;
  };

  bool cancelled() const { return cancel_ && cancel_->load(std::memory_order_relaxed); }

  // The end of the window starting at `pos`: just after the first line feed past kWindowBytes.
  static std::size_t window_end(std::string_view block, std::size_t pos) {
    if (block.size() - pos <= kWindowBytes) return block.size();
    const std::size_t feed = find_line_feed(block, pos + kWindowBytes - 1);
    return feed == block.size() ? feed : feed + 1;
  }

  // A `$` of the pattern sees a line's end only at its line feed, not before the carriage returns
  // that the text sources drop.
  bool line_end_hidden(std::string_view window, std::size_t pos) const {
    return line_text_ == LineText::kWithoutLineBreaks && matcher_.may_assert_line_end() &&
           std::memchr(window.data() + pos, '\r', window.size() - pos) != nullptr;
  }

  std::string_view text_of(std::string_view line) const {
    if (line_text_ == LineText::kWithoutLineBreaks) {
      while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
    }
    return line;
  }

  bool fail(std::uint64_t line, std::string message, BlockScan& out) {
    out.failure = std::move(message);
    out.failure_line = line;
    return false;
  }

  // Line by line over [pos, window end); advances pos and line. False when the scan must end.
  bool match_lines(std::string_view window, std::size_t& pos, std::uint64_t& line, BlockScan& out) {
    while (pos < window.size()) {
      if (cancelled()) {
        out.cancelled = true;
        return false;
      }
      const std::size_t feed = find_line_feed(window, pos);
      const std::string_view text = text_of(window.substr(pos, feed - pos));
      auto matched = matcher_.line_matches(text);
      if (!matched.ok()) return fail(line, std::move(matched).error(), out);
      if (*matched) out.matches.push_back(MatchedLine{line, std::string(text)});
      ++line;
      pos = feed == window.size() ? feed : feed + 1;
    }
    return true;
  }

  // Jumps from candidate to candidate over [pos, window end); only the lines holding one are
  // looked at, the lines in between are only counted.
  template <typename NextCandidate>
  bool visit_candidates(std::string_view window, std::size_t& pos, std::uint64_t& line, BlockScan& out,
                        NextCandidate next_candidate) {
    crossed_lines_ = false;
    while (pos < window.size()) {
      auto found = next_candidate(pos);
      // An engine that gives up on the window may still manage each line; let them tell.
      if (!found.ok()) return match_lines(window, pos, line, out);
      const std::size_t start = found->has_value() ? (*found)->start : window.size();
      if (!found->has_value() || (start == window.size() && window.back() == '\n')) {
        line += count_lines(window.substr(pos));
        pos = window.size();
        return true;
      }
      const void* feed_before = start > pos ? memrchr(window.data() + pos, '\n', start - pos) : nullptr;
      const std::size_t line_start =
          feed_before ? static_cast<std::size_t>(static_cast<const char*>(feed_before) - window.data()) + 1 : pos;
      line += count_line_feeds(window.substr(pos, line_start - pos));
      const std::size_t line_end = find_line_feed(window, start);
      const std::string_view text = text_of(window.substr(line_start, line_end - line_start));
      bool hit = (*found)->is_match && (*found)->end <= line_start + text.size();
      if (!hit) {
        auto matched = matcher_.line_matches(text);
        if (!matched.ok()) return fail(line, std::move(matched).error(), out);
        hit = *matched;
      }
      if (hit) out.matches.push_back(MatchedLine{line, std::string(text)});
      ++line;
      pos = line_end == window.size() ? line_end : line_end + 1;
      if ((*found)->end > line_end) {
        crossed_lines_ = true;
        return true;
      }
      if (cancelled()) {
        out.cancelled = true;
        return false;
      }
    }
    return true;
  }

  LineMatcher& matcher_;
  const LiteralFinder* literal_;
  LineText line_text_;
  const std::atomic<bool>* cancel_;
  bool crossed_lines_ = false;
};

// A growable byte buffer that is not zero-filled: blocks are overwritten by reads at once.
class ByteBuffer {
 public:
  char* data() { return bytes_.get(); }
  std::size_t size() const { return size_; }
  std::string_view view() const { return {bytes_.get(), size_}; }
  bool empty() const { return size_ == 0; }
  void clear() { size_ = 0; }
  void resize(std::size_t size) {
    if (size > capacity_) {
      const std::size_t capacity = std::max(size, capacity_ * 2);
      std::unique_ptr<char[]> grown(new char[capacity]);
      if (size_ > 0) std::memcpy(grown.get(), bytes_.get(), size_);
      bytes_ = std::move(grown);
      capacity_ = capacity;
    }
    size_ = size;
  }

 private:
  std::unique_ptr<char[]> bytes_;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

// Appends up to `length` bytes at `offset` to `out`; fewer at the end of the file.
qv::Status read_at(int fd, std::uint64_t offset, std::size_t length, ByteBuffer& out) {
  const std::size_t base = out.size();
  out.resize(base + length);
  const auto got = qv::fs::read_at(fd, offset, out.data() + base, length);
  out.resize(base + (got.ok() ? *got : 0));
  if (!got.ok()) return qv::error(got.error());
  return qv::success();
}

// The file cut into blocks of about block_bytes: block i holds the lines that start in its byte
// range, read to their line feed even when that lies beyond the range.
class FileBlocks {
 public:
  FileBlocks(int fd, std::uint64_t first_byte, std::uint64_t size, std::size_t block_bytes)
      : fd_(fd), first_byte_(first_byte), size_(size), block_bytes_(block_bytes) {}

  std::uint64_t count() const {
    return size_ <= first_byte_ ? 0 : (size_ - first_byte_ + block_bytes_ - 1) / block_bytes_;
  }

  // The lines of block `index`, in `buffer`.
  qv::Result<std::string_view> read(std::uint64_t index, ByteBuffer& buffer) const {
    const std::uint64_t start = first_byte_ + index * block_bytes_;
    const std::uint64_t end = std::min<std::uint64_t>(start + block_bytes_, size_);
    // One byte before the range tells whether a line starts right at it.
    const std::uint64_t from = index == 0 ? start : start - 1;
    buffer.clear();
    QV_TRY_STATUS(read_at(fd_, from, end - from, buffer));
    std::size_t owned = 0;
    if (index > 0) {
      const void* feed = buffer.empty() ? nullptr : std::memchr(buffer.data(), '\n', buffer.size());
      if (!feed) return std::string_view{};
      owned = static_cast<std::size_t>(static_cast<const char*>(feed) - buffer.data()) + 1;
    }
    if (owned >= buffer.size()) return std::string_view{};
    // The last line runs on to its line feed.
    std::uint64_t next = from + buffer.size();
    while (buffer.data()[buffer.size() - 1] != '\n' && next < size_) {
      const std::size_t before = buffer.size();
      QV_TRY_STATUS(read_at(fd_, next, kWindowBytes, buffer));
      if (buffer.size() == before) break;
      next += buffer.size() - before;
      const void* feed = std::memchr(buffer.data() + before, '\n', buffer.size() - before);
      if (feed) {
        buffer.resize(static_cast<std::size_t>(static_cast<const char*>(feed) - buffer.data()) + 1);
        break;
      }
    }
    return buffer.view().substr(owned);
  }

 private:
  int fd_;
  std::uint64_t first_byte_;
  std::uint64_t size_;
  std::size_t block_bytes_;
};

// Hands the blocks' results to the consumer in order and keeps how the scan ended.
class Delivery {
 public:
  explicit Delivery(const BlockConsumer& consume) : consume_(consume) {}

  // False once the scan must end.
  bool deliver(BlockScan&& scan) {
    if (scan.failure) {
      failure_ = fmt::format("{} on line {}", *scan.failure, next_line_ + scan.failure_line + 1);
      return false;
    }
    if (scan.invalid_utf8 || scan.cancelled) {
      summary_.end = scan.invalid_utf8 ? ScanEnd::kInvalidUtf8 : ScanEnd::kCancelled;
      return false;
    }
    LineBlock block{next_line_, scan.line_count, std::move(scan.matches), std::move(scan.refined)};
    for (MatchedLine& m : block.matches) m.number += next_line_;
    next_line_ += scan.line_count;
    if (!consume_(std::move(block))) {
      summary_.end = ScanEnd::kStopped;
      return false;
    }
    return true;
  }

  void cancelled() { summary_.end = ScanEnd::kCancelled; }
  void failed(std::string text) { failure_ = std::move(text); }

  qv::Result<ScanSummary> summary() const {
    if (failure_) return qv::error(*failure_);
    ScanSummary summary = summary_;
    summary.next_line = next_line_;
    return summary;
  }

 private:
  const BlockConsumer& consume_;
  std::uint64_t next_line_ = 0;
  ScanSummary summary_;
  std::optional<std::string> failure_;
};

void refine(BlockScan& scan, const ScanOptions& options) {
  if (!options.refine || scan.failure || scan.cancelled || scan.invalid_utf8) return;
  scan.refined = options.refine(std::move(scan.matches));
  scan.matches.clear();
}

bool is_set(const std::atomic<bool>* flag) { return flag && flag->load(std::memory_order_relaxed); }

void scan_blocks_in_parallel(const FileBlocks& blocks, const LineMatcher& matcher, const LiteralFinder* literal,
                             const ScanOptions& options, Delivery& delivery) {
  struct Worker {
    std::unique_ptr<LineMatcher> matcher;
    ByteBuffer buffer;
  };
  tbb::enumerable_thread_specific<Worker> workers([&] { return Worker{matcher.fork(), {}}; });
  struct Task {
    std::optional<BlockScan> scan;
    std::optional<std::string> read_error;
  };
  const std::uint64_t count = blocks.count();
  std::uint64_t next = 0;
  std::atomic<bool> stop = false;
  // Enough blocks in flight to keep every thread oneTBB may use (the process's thread budget)
  // busy while one is delivered.
  const std::size_t tokens =
      2 * oneapi::tbb::global_control::active_value(oneapi::tbb::global_control::max_allowed_parallelism);
  oneapi::tbb::parallel_pipeline(
      tokens,
      oneapi::tbb::make_filter<void, std::uint64_t>(
          oneapi::tbb::filter_mode::serial_in_order,
          [&](oneapi::tbb::flow_control& control) -> std::uint64_t {
            if (next >= count || stop.load(std::memory_order_relaxed)) {
              control.stop();
              return 0;
            }
            if (is_set(options.cancel)) {
              delivery.cancelled();
              control.stop();
              return 0;
            }
            return next++;
          }) &
          oneapi::tbb::make_filter<std::uint64_t, Task>(
              oneapi::tbb::filter_mode::parallel,
              [&](std::uint64_t index) {
                Task task;
                if (stop.load(std::memory_order_relaxed)) return task;
                Worker& worker = workers.local();
                auto lines = blocks.read(index, worker.buffer);
                if (!lines.ok()) {
                  task.read_error = std::move(lines).error();
                  return task;
                }
                task.scan = BlockSearch(*worker.matcher, literal, options.line_text, options.cancel).run(*lines);
                refine(*task.scan, options);
                return task;
              }) &
          oneapi::tbb::make_filter<Task, void>(oneapi::tbb::filter_mode::serial_in_order, [&](Task task) {
            if (stop.load(std::memory_order_relaxed)) return;
            if (task.read_error) {
              delivery.failed(std::move(*task.read_error));
              stop = true;
            } else if (task.scan && !delivery.deliver(std::move(*task.scan))) {
              stop = true;
            }
          }));
}

// UTF-16 files are transcoded piece by piece on the calling thread; their lines are then searched
// like any others.
qv::Status scan_utf16(int fd, std::uint64_t size, bool big_endian, const LineMatcher& matcher,
                      const LiteralFinder* literal, const ScanOptions& options, Delivery& delivery) {
  const std::unique_ptr<LineMatcher> own = matcher.fork();
  Utf16Decoder decoder(big_endian);
  ByteBuffer raw;
  std::string lines;
  std::uint64_t offset = 2;
  bool more = true;
  while (more) {
    if (is_set(options.cancel)) {
      delivery.cancelled();
      return qv::success();
    }
    raw.clear();
    QV_TRY_STATUS(read_at(fd, offset, options.block_bytes, raw));
    offset += raw.size();
    more = !raw.empty() && offset < size;
    decoder.decode(raw.view(), lines);
    if (!more) decoder.finish(lines);
    const std::size_t last_feed = lines.rfind('\n');
    const std::size_t complete = !more ? lines.size() : last_feed == std::string::npos ? 0 : last_feed + 1;
    if (complete == 0) continue;
    BlockScan scan = BlockSearch(*own, literal, options.line_text, options.cancel).run(std::string_view(lines).substr(0, complete));
    refine(scan, options);
    if (!delivery.deliver(std::move(scan))) return qv::success();
    lines.erase(0, complete);
  }
  return qv::success();
}

}  // namespace

qv::Result<ScanSummary> scan_file(const std::string& path, const LineMatcher& matcher, const ScanOptions& options,
                                  const BlockConsumer& consume) {
  QV_TRY_ASSIGN(const qv::fs::PosixFile file, qv::fs::PosixFile::open_for_reading(path));
  struct stat info {};
  if (::fstat(file.fd(), &info) != 0) return qv::error(qv::last_system_error());
  if (S_ISDIR(info.st_mode)) return qv::error(qv::system_error_text(EISDIR));
  const auto size = static_cast<std::uint64_t>(info.st_size);

  FileEncoding encoding = FileEncoding::kRaw;
  if (options.decode_byte_order_mark) {
    ByteBuffer head;
    QV_TRY_STATUS(read_at(file.fd(), 0, 3, head));
    encoding = sniff_byte_order_mark(head.view());
  }
  std::optional<LiteralFinder> literal;
  if (matcher.required_literal()) {
    ByteBuffer sample;
    QV_TRY_STATUS(read_at(file.fd(), 0, kLiteralSampleBytes, sample));
    literal.emplace(*matcher.required_literal(), sample.view());
  }
  const LiteralFinder* finder = literal ? &*literal : nullptr;
  Delivery delivery(consume);
  if (encoding == FileEncoding::kUtf16Le || encoding == FileEncoding::kUtf16Be) {
    QV_TRY_STATUS(scan_utf16(file.fd(), size, encoding == FileEncoding::kUtf16Be, matcher, finder, options, delivery));
  } else {
    const FileBlocks blocks(file.fd(), byte_order_mark_length(encoding), size, options.block_bytes);
    scan_blocks_in_parallel(blocks, matcher, finder, options, delivery);
  }
  return delivery.summary();
}

}  // namespace line_search
