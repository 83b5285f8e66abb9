#pragma once
// Shorthand for applying one transformation to one value in tests.
#include "regex_analysis/engine/actions_apply.h"

#include <string>

// The tests spell parameters with designated initializers; g++ 12 warns about every member they
// leave out, although those are value-initialised as intended.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace qv::regex_analysis::actions {

// The new value, or "<unchanged>" when the transformation left the value as it was.
inline std::string applied(model::ActionType type, const model::ActionParams& params, std::string_view value,
                           const model::VariableTable& variables = {}) {
  const ActionOutcome outcome = apply_action(type, params, value, 0, value.size(), variables, value);
  return outcome.value.value_or("<unchanged>");
}

}  // namespace qv::regex_analysis::actions
