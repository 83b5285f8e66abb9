#pragma once
// Choosing a handful of lines out of many: which positions each sampling mode takes, and the
// sample of a log file's lines that hold any of a few terms, read with memory in proportion to
// the sample rather than to the lines that match.
#include "base/result.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace qv::mcp::tools::sampling {

// Ascending positions among `total` candidates; "last", "sequential" (from `offset`), "random"
// (an even spread starting at the first), anything else the first `count`.
std::vector<uint64_t> spread_positions(std::string_view mode, uint64_t total, uint64_t count, uint64_t offset);

// The same for lines of a file: all of them when `total` <= `count`; "last", "first",
// "sequential"; anything else a pseudo-random choice that depends only on `total` and `count`.
std::vector<uint64_t> scattered_positions(std::string_view mode, uint64_t total, uint64_t count, uint64_t offset);

struct SampledLine {
  uint64_t line_number = 0;  // counted from 1
  std::string text;          // without its line ending
};

struct FileSample {
  uint64_t kept = 0;  // lines holding a term
  std::vector<SampledLine> lines;
};

// Two passes over the file with the line searcher: the first counts the lines (valid UTF-8, a
// carriage return before the line feed dropped) that hold at least one term, the second takes the
// positions `choose` gives for that count. The second reads only the bytes the first did, so the
// lines of a log written to in between are those that were counted; a log rewritten in between
// (its counted bytes no longer the same lines) is refused rather than sampled from two texts.
// Errors: "Cannot open log file {}: {}", "Cannot read log file {}: {}", "The log file {} changed
// while it was sampled: call sample_results again.", and "The scan of {} was stopped." once
// `stopped` answers true.
Result<FileSample> sample_file_lines(
    const std::string& path, const std::vector<std::string>& terms,
    const std::function<std::vector<uint64_t>(uint64_t kept)>& choose,
    const std::function<bool()>& stopped = [] { return false; });

}  // namespace qv::mcp::tools::sampling
