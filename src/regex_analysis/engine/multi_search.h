#pragma once
// The multi-pattern search: a node's main pattern and its extra patterns, each with a one-letter
// scope (a, b, c, ... by list position, blank entries included), tried in order on every row; the
// first that matches gives the row, its captures under scoped keys ("a.1", "b.host", and the bare
// group name when free).
#include "regex_analysis/engine/match_rows.h"
#include "regex_analysis/engine/row_source.h"

#include <string>
#include <vector>

namespace qv::regex_analysis::executor {

// A pattern that does not compile becomes a warning and is skipped.
// Errors: those of reading the rows (walk_rows).
SearchOutcome search_results_multi(const std::vector<std::string>& patterns, const RowSource& rows,
                                   const RowWalkInput& input);

}  // namespace qv::regex_analysis::executor
