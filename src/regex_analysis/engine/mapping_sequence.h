#pragma once
// Running one ordered list of transformations on one text value: a capture slot of a row, or
// the row's whole display text. Value kinds go to the transformation catalogue; the kinds that
// need the row, the variables or the run (aggregates, expressions, assignments, macros,
// selections and conditionals) are handled here.
#include "regex_analysis/engine/run_stats.h"
#include "regex_analysis/engine/slot_table.h"
#include "regex_analysis/engine/variable_refs.h"
#include "regex_analysis/model/records.h"
#include "regex_analysis/model/result_line.h"

#include <string>
#include <string_view>
#include <vector>

namespace qv::regex_analysis::executor {

// What every list run for one value shares, nested lists (macros, conditional branches)
// included: they are handed the same context.
struct SequenceContext {
  const ActionMacros& macros;
  MacroGuard& active_macros;  // macros being run, against endless recursion
  // The value before the outermost list began; what "resetToMatch" restores.
  std::string_view starting_value;
  std::vector<model::DecorationRange>& decorations;
  bool whole_line = false;  // the row's group-0 list: earlier decorations move with the text
  RunStats& stats;
  const CancelFlag& cancel;
  const VarMap& user_vars;
  VarMap& global_vars;
  VarMap& local_vars;
  VarMap& run_state;  // assigned globals and the state of running aggregates
  const SlotTable& slots;
};

// Runs the list on `value` in order; true when the cancel flag stopped it (the value keeps what
// the transformations before the stop did). No transformation fails.
bool execute_mapping_sequence(const std::vector<model::MappingAction>& actions, SequenceContext& context,
                              std::string& value);

}  // namespace qv::regex_analysis::executor
