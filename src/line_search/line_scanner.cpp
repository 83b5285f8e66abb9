#include "line_search/line_scanner.h"

#include "base/system_error.h"
#include "fs/posix_file.h"
#include "line_search/block_search.h"
#include "line_search/literal_finder.h"
#include "line_search/text_decoding.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <oneapi/tbb/enumerable_thread_specific.h>
#include <oneapi/tbb/global_control.h>
#include <oneapi/tbb/parallel_pipeline.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>

namespace qv::line_search {
namespace {

// How much of the file's start tells which bytes of a literal are rare in it.
constexpr std::size_t kLiteralSampleBytes = std::size_t{64} << 10;
// How far a block's read goes past its range for the end of its last line.
constexpr std::size_t kLineTailBytes = std::size_t{1} << 10;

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
    const auto range = static_cast<std::size_t>(end - from);
    // The same read takes the bytes just past the range, where the last line ends as a rule: a
    // read of its own for them would cost a system call a block.
    buffer.clear();
    QV_TRY_STATUS(read_at(
        fd_, from, static_cast<std::size_t>(std::min<std::uint64_t>(end + kLineTailBytes, size_) - from), buffer));
    const std::size_t got = std::min(range, buffer.size());
    std::size_t owned = 0;
    if (index > 0) {
      const void* feed = got == 0 ? nullptr : std::memchr(buffer.data(), '\n', got);
      if (!feed) return std::string_view{};
      owned = static_cast<std::size_t>(static_cast<const char*>(feed) - buffer.data()) + 1;
    }
    if (owned >= got) return std::string_view{};
    // The last line, which holds the range's last byte, runs on to its line feed: read on in
    // pieces that grow, for lines far longer than the usual.
    std::size_t searched = got - 1;
    std::uint64_t next = from + buffer.size();
    std::size_t piece = kLineTailBytes;
    for (;;) {
      const void* feed = std::memchr(buffer.data() + searched, '\n', buffer.size() - searched);
      if (feed) {
        buffer.resize(static_cast<std::size_t>(static_cast<const char*>(feed) - buffer.data()) + 1);
        break;
      }
      if (next >= size_) break;
      searched = buffer.size();
      piece = std::min(piece * 2, kWindowBytes);
      QV_TRY_STATUS(read_at(fd_, next, static_cast<std::size_t>(std::min<std::uint64_t>(piece, size_ - next)), buffer));
      if (buffer.size() == searched) break;
      next += buffer.size() - searched;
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
  bool deliver(BlockScan&& scan, std::uint64_t index) {
    if (scan.failure) {
      failure_ = fmt::format("{} on line {}", *scan.failure, next_line_ + scan.failure_line + 1);
      return false;
    }
    if (scan.invalid_utf8 || scan.cancelled) {
      summary_.end = scan.invalid_utf8 ? ScanEnd::kInvalidUtf8 : ScanEnd::kCancelled;
      return false;
    }
    LineBlock block{next_line_, scan.line_count, std::move(scan.matches), std::move(scan.refined), index};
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

// One worker's searching of blocks: its own matcher and collector, and what it makes of a block.
class BlockWorker {
 public:
  BlockWorker(const LineMatcher& matcher, const ScanOptions& options)
      : matcher_(matcher.fork()), collector_(options.collector ? options.collector() : nullptr), options_(options) {}

  BlockScan search(std::string_view lines, const LiteralFinder* literal) {
    BlockScan scan = search_block(lines, *matcher_, literal, options_.line_text, options_.cancel, collector_.get());
    const bool whole = !scan.failure && !scan.cancelled && !scan.invalid_utf8;
    if (collector_) {
      std::any made = collector_->finish_block();
      if (whole) scan.refined = std::move(made);
    } else if (options_.refine && whole) {
      scan.refined = options_.refine(std::move(scan.matches));
      scan.matches.clear();
    }
    return scan;
  }

 private:
  std::unique_ptr<LineMatcher> matcher_;
  std::unique_ptr<LineCollector> collector_;
  const ScanOptions& options_;
};

bool is_set(const std::atomic<bool>* flag) { return flag && flag->load(std::memory_order_relaxed); }

void scan_blocks_in_parallel(const FileBlocks& blocks, const LineMatcher& matcher, const LiteralFinder* literal,
                             const ScanOptions& options, Delivery& delivery) {
  struct Worker {
    BlockWorker searcher;
    ByteBuffer buffer;
  };
  tbb::enumerable_thread_specific<Worker> workers([&] { return Worker{BlockWorker(matcher, options), {}}; });
  struct Task {
    std::uint64_t index = 0;
    std::optional<BlockScan> scan;
    std::optional<std::string> read_error;
  };
  const std::uint64_t count = blocks.count();
  std::uint64_t next = 0;
  std::atomic<bool> stop = false;
  // Told to the delivery once the pipeline is over: its last stage may be delivering meanwhile.
  std::atomic<bool> cancel_seen = false;
  // Enough blocks in flight to keep every thread oneTBB may use (the process's thread budget)
  // busy while one is delivered.
  const std::size_t tokens =
      2 * oneapi::tbb::global_control::active_value(oneapi::tbb::global_control::max_allowed_parallelism);
  oneapi::tbb::parallel_pipeline(
      tokens, oneapi::tbb::make_filter<void, std::uint64_t>(
                  oneapi::tbb::filter_mode::serial_in_order,
                  [&](oneapi::tbb::flow_control& control) -> std::uint64_t {
                    if (next >= count || stop.load(std::memory_order_relaxed)) {
                      control.stop();
                      return 0;
                    }
                    if (is_set(options.cancel)) {
                      cancel_seen = true;
                      control.stop();
                      return 0;
                    }
                    while (options.wanted_block && next < count && !options.wanted_block(next)) {
                      ++next;
                    }
                    if (next >= count) {
                      control.stop();
                      return 0;
                    }
                    return next++;
                  }) &
                  oneapi::tbb::make_filter<std::uint64_t, Task>(oneapi::tbb::filter_mode::parallel,
                                                                [&](std::uint64_t index) {
                                                                  Task task;
                                                                  task.index = index;
                                                                  if (stop.load(std::memory_order_relaxed)) return task;
                                                                  Worker& worker = workers.local();
                                                                  auto lines = blocks.read(index, worker.buffer);
                                                                  if (!lines.ok()) {
                                                                    task.read_error = std::move(lines).error();
                                                                    return task;
                                                                  }
                                                                  task.scan = worker.searcher.search(*lines, literal);
                                                                  return task;
                                                                }) &
                  oneapi::tbb::make_filter<Task, void>(oneapi::tbb::filter_mode::serial_in_order, [&](Task task) {
                    if (stop.load(std::memory_order_relaxed)) return;
                    if (task.read_error) {
                      delivery.failed(std::move(*task.read_error));
                      stop = true;
                    } else if (task.scan && !delivery.deliver(std::move(*task.scan), task.index)) {
                      stop = true;
                    }
                  }));
  if (cancel_seen && !stop) delivery.cancelled();
}

// UTF-16 files are transcoded piece by piece on the calling thread; their lines are then searched
// like any others.
qv::Status scan_utf16(int fd, std::uint64_t size, bool big_endian, const LineMatcher& matcher,
                      const LiteralFinder* literal, const ScanOptions& options, Delivery& delivery) {
  BlockWorker worker(matcher, options);
  Utf16Decoder decoder(big_endian);
  ByteBuffer raw;
  std::string lines;
  std::uint64_t offset = 2;
  std::uint64_t index = 0;
  bool more = true;
  while (more) {
    if (is_set(options.cancel)) {
      delivery.cancelled();
      return qv::success();
    }
    raw.clear();
    QV_TRY_STATUS(read_at(
        fd, offset,
        static_cast<std::size_t>(offset < size ? std::min<std::uint64_t>(options.block_bytes, size - offset) : 0),
        raw));
    offset += raw.size();
    more = !raw.empty() && offset < size;
    decoder.decode(raw.view(), lines);
    if (!more) decoder.finish(lines);
    const std::size_t last_feed = lines.rfind('\n');
    const std::size_t complete = !more ? lines.size() : last_feed == std::string::npos ? 0 : last_feed + 1;
    if (complete == 0) continue;
    BlockScan scan = worker.search(std::string_view(lines).substr(0, complete), literal);
    if (!delivery.deliver(std::move(scan), index++)) return qv::success();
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
  const std::uint64_t size = std::min(static_cast<std::uint64_t>(info.st_size), options.byte_limit);

  FileEncoding encoding = FileEncoding::kRaw;
  if (options.decode_byte_order_mark) {
    ByteBuffer head;
    QV_TRY_STATUS(read_at(file.fd(), 0, static_cast<std::size_t>(std::min<std::uint64_t>(3, size)), head));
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
  QV_TRY_ASSIGN(ScanSummary summary, delivery.summary());
  summary.file_bytes = size;
  return summary;
}

}  // namespace qv::line_search
