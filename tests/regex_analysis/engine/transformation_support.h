#pragma once
// Shorthand for applying one transformation to one value in tests.
#include "regex_analysis/engine/transformation_apply.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// The tests spell parameters with designated initializers; g++ 12 warns about every member they
// leave out, although those are value-initialised as intended.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace qv::regex_analysis::transformation {

// The new value, or "<unchanged>" when the transformation left the value as it was.
inline std::string applied(model::ActionType type, const model::ActionParams& params, std::string_view value,
                           const model::VariableTable& variables = {}) {
  const ActionOutcome outcome = apply_action(type, params, value, 0, value.size(), variables, value);
  return outcome.value.value_or("<unchanged>");
}

// One row of a table of cases: the kind, its parameters, the value and the expected new value.
struct Case {
  model::ActionType type;
  model::ActionParams params;
  std::string value;
  std::string expected;
};

inline void expect_cases(const std::vector<Case>& cases) {
  for (const auto& c : cases) {
    EXPECT_EQ(applied(c.type, c.params, c.value), c.expected) << model::enum_name(c.type) << " of '" << c.value << "'";
  }
}

}  // namespace qv::regex_analysis::transformation
