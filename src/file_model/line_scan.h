#pragma once
// Builds the line index of an open file in one pass: large reused blocks read with pread, line
// ends found with memchr, nothing decoded. Big files are cut at line starts into segments that are
// scanned in parallel and stitched in order; the answer, and the progress reports, are those of
// one sequential scan.
#include "base/result.h"
#include "file_model/line_index.h"

#include <chrono>
#include <cstdint>
#include <functional>

namespace qv::file_model {

struct IndexProgress {
  std::uint64_t bytes_processed = 0;  // up to and including the last complete line
  std::uint64_t bytes_total = 0;      // size of the open file, 0 when unknown
  std::uint64_t lines_so_far = 0;
  std::uint32_t max_line_length_so_far = 0;
  bool operator==(const IndexProgress&) const = default;
};

// Called at most once per interval (never in the middle of a line, never before the first
// interval), then once more after the last line. May be called from any scanning thread, one
// call at a time.
using ProgressReporter = std::function<void(const IndexProgress&)>;

struct ScanOptions {
  unsigned threads = 0;                         // 0: the thread budget
  std::uint64_t min_segment_bytes = 32u << 20;  // smaller files are scanned by one thread
  std::size_t block_bytes = 256u << 10;         // one pread per block, small enough to stay in cache
  std::chrono::nanoseconds progress_interval = std::chrono::milliseconds(100);
};

// The line length rule: LF ends a line; a CR right before it, or a CR ending the file, is not
// counted; any other CR is part of the line. Only the first `bytes_total` bytes are indexed. Fails
// with "Read error at line {}: {}" naming the number of the line being read.
qv::Result<LineIndex> scan_line_index(int fd, std::uint64_t bytes_total, const ProgressReporter& report,
                                      const ScanOptions& options = {});

}  // namespace qv::file_model
