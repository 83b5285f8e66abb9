#pragma once
// The grep-style line searcher: finds the lines of a file that a LineMatcher matches, in file
// order, using every core. The file is read as it is when the scan opens it, up to its size then,
// in blocks with pread (never whole, never through a
// memory map, so a log truncated under us ends the search instead of faulting), each block is cut
// at line feeds and searched by the worker thread's own matcher, and the blocks' results are
// handed to the consumer in file order.
//
// Each block is searched with search_block (block_search.h): the results are those of line-by-line
// matching.
#include "base/result.h"
#include "line_search/block_search.h"
#include "line_search/line_matcher.h"

#include <any>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace qv::line_search {

// Turns a block's matching lines into the caller's own records on the worker thread that finds
// them, reading each line straight from the block's bytes (no copy of it is made first). Each
// worker thread has its own collector.
class LineCollector : public MatchSink {
 public:
  // What the block's lines made, numbered from the block's first line; the collector then starts
  // afresh for the next block.
  virtual std::any finish_block() = 0;
};

struct ScanOptions {
  LineText line_text = LineText::kWithoutLineFeed;
  // Sniff a byte-order mark: UTF-16 files are searched as UTF-8, a UTF-8 mark is skipped.
  bool decode_byte_order_mark = false;
  // Checked between blocks and between lines; a set flag ends the scan early.
  const std::atomic<bool>* cancel = nullptr;
  std::size_t block_bytes = std::size_t{1} << 20;
  // The file is read as if it ended here when it is longer: a log indexed at this size, and
  // written to since, is searched as it was indexed.
  std::uint64_t byte_limit = UINT64_MAX;
  // Optional: turns a block's matches into the caller's own records on the worker thread that
  // found them, so that costly per-match work runs in parallel too. Their numbers then count from
  // the block's first line; the result reaches the consumer as LineBlock::refined.
  std::function<std::any(std::vector<MatchedLine>&&)> refine;
  // Optional, instead of refine: makes one worker thread's collector; what it makes of a block
  // reaches the consumer as LineBlock::refined.
  std::function<std::unique_ptr<LineCollector>()> collector;
  // Optional: whether block `index` (of `block_bytes` each, in file order) is to be searched at
  // all; a block it turns down is neither read nor delivered, and LineBlock::first_line then counts
  // only the lines of the blocks searched. A file read as UTF-16 is searched whole.
  std::function<bool(std::uint64_t index)> wanted_block;
};

// The lines [first_line, first_line + line_count) of the file and those of them that matched.
struct LineBlock {
  std::uint64_t first_line = 0;
  std::uint64_t line_count = 0;
  std::vector<MatchedLine> matches;  // numbered from the file's first line; empty when refined
  std::any refined;                  // what ScanOptions::refine or the collector made of the matches
  std::uint64_t index = 0;           // the block's place in the file, as ScanOptions::wanted_block counts
};

// Receives the blocks in file order, one call at a time; false stops the scan.
using BlockConsumer = std::function<bool(LineBlock&&)>;

enum class ScanEnd {
  kComplete,
  kStopped,      // the consumer said so
  kCancelled,    // the cancel flag was set
  kInvalidUtf8,  // LineText::kWithoutLineBreaks met a line that is not UTF-8
};

struct ScanSummary {
  ScanEnd end = ScanEnd::kComplete;
  std::uint64_t next_line = 0;   // the first line not handed to the consumer
  std::uint64_t file_bytes = 0;  // the size the file was read as (its size when the scan began, or the limit)
};

// Errors: the system's text for a file that cannot be opened or read, or the matcher's text with
// the line it gave up on.
qv::Result<ScanSummary> scan_file(const std::string& path, const LineMatcher& matcher, const ScanOptions& options,
                                  const BlockConsumer& consume);

}  // namespace qv::line_search
