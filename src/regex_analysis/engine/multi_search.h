#pragma once
// The multi-pattern search: a node's main pattern and its extra patterns, each with a one-letter
// scope (a, b, c, ... by list position, blank entries included), tried in order on every row; the
// first that matches gives the row, its captures under scoped keys ("a.1", "b.host", and the bare
// group name when free).
#include "regex_analysis/engine/run_stats.h"
#include "regex_analysis/model/result_line.h"

#include <cstdint>
#include <string>
#include <vector>

namespace qv::regex_analysis::executor {

// Never an error: a pattern that does not compile becomes a warning and is skipped.
SearchOutcome search_results_multi(const std::vector<std::string>& patterns, const std::vector<model::ResultLine>& rows,
                                   RunStats& stats, const CancelFlag& cancel, const ProgressFn& progress,
                                   std::uint64_t cap);

}  // namespace qv::regex_analysis::executor
