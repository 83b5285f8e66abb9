#pragma once
// Transformations and sequence contexts for the tests of the row transformation.
#include "regex_analysis/engine/mapping_sequence.h"

#include <atomic>
#include <string>
#include <utility>
#include <vector>

namespace qv::regex_analysis::executor::testing {

using model::ActionParams;
using model::ActionType;
using model::MappingAction;

// A transformation aimed at a slot key.
inline MappingAction on(std::string key, ActionType type, ActionParams params = {}) {
  MappingAction action;
  action.id = "act_1";
  action.capture_ref = std::move(key);
  action.action_type = type;
  action.params = std::move(params);
  return action;
}

inline ActionParams text_param(std::string text) {
  ActionParams params;
  params.text = std::move(text);
  return params;
}

// Everything a sequence needs, owned in one place.
struct SequenceHarness {
  ActionMacros macros;
  MacroGuard active;
  std::string starting_value;
  std::vector<model::DecorationRange> decorations;
  RunStats stats;
  CancelFlag cancel{false};
  VarMap user_vars, global_vars, local_vars, run_state;
  SlotTable slots;

  // Runs the list on `value` and gives the value after it.
  std::string run(const std::vector<MappingAction>& actions, std::string value, bool whole_line = false) {
    starting_value = value;
    SequenceContext context{macros, active,    starting_value, decorations, whole_line, stats,
                            cancel, user_vars, global_vars,    local_vars,  run_state,  slots};
    last_stop = execute_mapping_sequence(actions, context, value);
    return value;
  }
  bool last_stop = false;
};

}  // namespace qv::regex_analysis::executor::testing
