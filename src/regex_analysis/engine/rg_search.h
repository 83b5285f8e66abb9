#pragma once
// The search kinds "ripGrep" and "ripGrepPcre2": the line searcher over the log file on disk,
// with the built-in engine or PCRE2 deciding which lines match. Captures always come from the
// built-in engine, matched again on each reported line.
//
// Searcher settings: lines end at "\n"; binary detection off (NUL bytes are searched like any
// other); a UTF-16 byte-order mark makes the file searched as its UTF-8 transcoding, a UTF-8 mark
// is skipped, anything else is searched as raw bytes; each matching line is reported once.
#include "base/result.h"
#include "regex_analysis/engine/run_stats.h"
#include "regex_analysis/model/result_line.h"

#include <cstdint>
#include <string>
#include <vector>

namespace qv::regex_analysis::rg_search {

struct RgRows {
  std::vector<model::ResultLine> rows;  // in file order
  std::uint64_t matched = 0;            // lines reported (equal to rows.size())
  bool cancelled = false;               // stopped early by the cancel flag (PCRE2 only)
};

// Errors: "Invalid regex pattern: {}" for a pattern the built-in engine refuses, "Search error: {}"
// for a file that cannot be opened or read.
Result<RgRows> search_file_ripgrep(const std::string& path, const std::string& pattern);

// Errors: "Invalid PCRE2 pattern: {}", "Search error: {}" (also when PCRE2 gives up on a line
// under its match or depth limit). A set cancel flag ends the search early with the rows so far:
// a backtracking pattern must not hold a run that the user wants to stop.
Result<RgRows> search_file_ripgrep_pcre2(const std::string& path, const std::string& pattern,
                                         const executor::CancelFlag* cancel = nullptr);

}  // namespace qv::regex_analysis::rg_search
