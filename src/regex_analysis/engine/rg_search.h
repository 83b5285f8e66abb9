#pragma once
// The search kinds "ripGrep" and "ripGrepPcre2": the line searcher over the log file on disk,
// with the built-in engine or PCRE2 deciding which lines match. Captures always come from the
// built-in engine, matched again on each reported line.
//
// Searcher settings: lines end at "\n"; binary detection off (NUL bytes are searched like any
// other); a UTF-16 byte-order mark makes the file searched as its UTF-8 transcoding, a UTF-8 mark
// is skipped, anything else is searched as raw bytes; each matching line is reported once.
#include "base/result.h"
#include "regex_analysis/engine/match_rows.h"
#include "regex_analysis/engine/run_stats.h"
#include "regex_analysis/model/result_line.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qv::regex_analysis::rg_search {

// The log file to search: a source's file is read only up to the bytes it indexed, so that a log
// written to since gives the lines the source has.
struct LogFile {
  std::string path;
  std::uint64_t indexed_bytes = UINT64_MAX;
};

// The rows in file order (on the spill files when a spill target was given and they outnumber its
// threshold); `cancelled` when the cancel flag stopped the search early. Both kinds read the flag
// between lines and at least every 64 KiB of text, so that a cancel stops them at once.
struct RgRows : executor::SearchRows {
  std::uint64_t matched = 0;  // lines reported
};

// Errors: "Invalid regex pattern: {}" for a pattern the built-in engine refuses, "Search error: {}"
// for a file that cannot be opened or read, "Spill write failed: {}".
Result<RgRows> search_file_ripgrep(const LogFile& file, const std::string& pattern,
                                   const executor::CancelFlag* cancel = nullptr,
                                   const executor::RowDestination& out = {});

// Errors: "Invalid PCRE2 pattern: {}", "Search error: {}" (also when PCRE2 gives up on a line
// under its match or depth limit), "Spill write failed: {}".
Result<RgRows> search_file_ripgrep_pcre2(const LogFile& file, const std::string& pattern,
                                         const executor::CancelFlag* cancel = nullptr,
                                         const executor::RowDestination& out = {});

}  // namespace qv::regex_analysis::rg_search
