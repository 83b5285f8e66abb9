#pragma once
// The search step of one node: over the whole text source (the root search, with its three
// search kinds) or over the parent's rows, giving rows with captures. Every pattern here is the
// built-in engine's, compiled with its default options, and only a text's first match counts.
#include "file_model/text_buffer.h"
#include "regex_analysis/engine/match_rows.h"
#include "regex_analysis/engine/run_stats.h"
#include "regex_analysis/model/records.h"
#include "regex_analysis/model/result_line.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qv::regex_analysis::executor {

// What a root search is given besides its pattern and kind. `cap` 0 means no cap.
struct RootSearchInput {
  file_model::TextBuffer& source;
  std::optional<std::string> file_path;  // absent for a text held in memory or a command's output
  RunStats& stats;
  const CancelFlag& cancel;
  const ProgressFn& progress;
  std::uint64_t cap = 0;
  // The rows found go to these files once they outnumber its threshold.
  RowDestination out = {};
};

// "ripGrep" and "ripGrepPcre2" use the line searcher over the file on disk (falling back to the
// built-in scan with a progress text when there is none); "pcre2" is the built-in scan.
SearchOutcome search_root_file(const std::string& pattern, model::SearchType kind, const RootSearchInput& input);

// The built-in scan over the source's lines, 5000 at a time: "Searching root file lines {}-{}"
// before each chunk, "Result cap ({}) reached — search stopped early" when the cap stops it with
// lines left. Errors: "Invalid regex: {}", or the source's reading error.
SearchOutcome search_file_buffered(const std::string& pattern, file_model::TextBuffer& source, RunStats& stats,
                                   const CancelFlag& cancel, const ProgressFn& progress, std::uint64_t cap,
                                   const RowDestination& out = {});

// The parent-row search: each parent row's display text; a match keeps the parent's line number.
SearchOutcome search_results(const std::string& pattern, const RowSource& parent_rows, const RowWalkInput& input);

}  // namespace qv::regex_analysis::executor
