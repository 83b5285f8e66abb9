#pragma once
// Turning a node's searched rows into its result rows: each row's captures become a table of
// named slots (captures, "duplicate" copies, "splitCapture" parts, group-name and "a." aliases,
// scoped captures), every slot's transformation list runs, and the values go back into the row:
// its display text (from the replacement template, or spliced into the matched line), its
// decorations, capture styles and scoped captures.
#include "regex_analysis/engine/mapping_sequence.h"
#include "regex_analysis/engine/run_stats.h"
#include "regex_analysis/engine/variable_refs.h"
#include "regex_analysis/model/records.h"
#include "regex_analysis/model/result_line.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qv::regex_analysis::executor {

// The transformations and replacement template of a node over rows that come a block at a time,
// in order: assignments and running aggregates go on from one block to the next as over one list.
// Without a template or transformations the rows are left untouched.
class RowTransformation {
 public:
  RowTransformation(const std::string& search_pattern, const std::string& replace_pattern,
                    const std::vector<model::MappingAction>& actions, const ActionMacros& macros, RunStats& stats,
                    const CancelFlag& cancel, const ProgressFn& progress, const VarMap& user_vars, VarMap& global_vars,
                    VarMap& local_vars, VarMap& run_state);
  RowTransformation(RowTransformation&&) noexcept;
  RowTransformation& operator=(RowTransformation&&) noexcept;
  ~RowTransformation();

  // Transforms the rows in place. Once the cancel flag stopped it, the rest of this block and every
  // later block are left as they were.
  void transform(std::span<model::ResultLine> rows);
  bool cancelled() const;
  // Whether the rows are left untouched (no template, no transformations).
  bool leaves_rows_as_they_are() const { return running_ == nullptr; }

 private:
  struct Running;
  std::unique_ptr<Running> running_;  // none when there is nothing to do
};

// Transforms the rows in place and hands them back in the same order; `cancelled` when the
// cancel flag stopped the work (earlier rows finished, the rest as they were). Assignments change
// the global and local variables and the run state, which also keeps the running aggregates.
SearchRows apply_actions_then_replace(std::vector<model::ResultLine> rows, const std::string& search_pattern,
                                      const std::string& replace_pattern,
                                      const std::vector<model::MappingAction>& actions, const ActionMacros& macros,
                                      RunStats& stats, const CancelFlag& cancel, const ProgressFn& progress,
                                      const VarMap& user_vars, VarMap& global_vars, VarMap& local_vars,
                                      VarMap& run_state);

// A copy key "group.copy" ("4.1", "+4.2"): both non-negative decimal, copy at least 1.
std::optional<std::pair<std::uint64_t, std::uint64_t>> parse_duplicate_key(std::string_view key);

// Each "macro" transformation naming an existing macro replaced by the macro's list, one level
// deep; everything else stays in place.
std::vector<model::MappingAction> expand_macro_actions(const std::vector<model::MappingAction>& actions,
                                                       const ActionMacros& macros);

}  // namespace qv::regex_analysis::executor
