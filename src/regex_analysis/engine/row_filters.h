#pragma once
// The steps of a node's run that narrow, widen or summarise whole lists of rows: the line range,
// the token window, the context lines around results, and the widest text per capture key.
#include "regex_analysis/engine/row_source.h"
#include "regex_analysis/engine/run_stats.h"
#include "regex_analysis/model/records.h"
#include "regex_analysis/model/result_line.h"
#include "regex_analysis/model/result_rows.h"

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace qv::regex_analysis::executor {

// The rows whose 0-based line number lies within the range's bounds (both inclusive). A spilled
// source that cannot be read gives none; other reading errors are returned.
Result<std::vector<model::ResultLine>> apply_range_filter(const RowSource& rows, const model::NodeRange& range);

// The first window: from the first row the start token matches (less linesBeforeStart rows) to
// the first later row the end token matches (plus linesAfterEnd rows); none when no row starts
// one. Reads the rows only as far as the window's end. Invalid tokens add a warning to `stats`
// and widen the window instead of failing; a blank start token spans every row.
Result<std::optional<RowSpan>> window_span(const RowSource& rows, const model::NodeWindow& window, RunStats& stats);

// The rows of window_span.
std::vector<model::ResultLine> apply_window_filter(const std::vector<model::ResultLine>& rows,
                                                   const model::NodeWindow& window, RunStats& stats);

// Each result with its neighbours among the candidates (ordered by line number), as separate
// context rows or concatenated into the result's text.
std::vector<model::ResultLine> apply_context_expansion(const std::vector<model::ResultLine>& results,
                                                       const std::vector<model::ResultLine>& candidates,
                                                       const model::NodeContext& context);

// The longest text (in characters) per capture key over the rows; on a tie the earlier stays. Rows
// that show other rows are not made for it.
std::map<std::string, std::string> compute_capture_max_text(const model::ResultRows& rows);

}  // namespace qv::regex_analysis::executor
