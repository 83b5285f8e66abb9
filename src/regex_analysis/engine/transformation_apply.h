#pragma once
// The single entry that applies one value transformation to one capture value of a row. Pure: it
// reads the row's variable table, changes nothing, keeps no state, and never fails; a value it
// cannot use leaves the capture as it was.
#include "regex_analysis/model/records.h"
#include "regex_analysis/model/result_line.h"
#include "regex_analysis/model/variable_table.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace qv::regex_analysis::transformation {

struct ActionOutcome {
  std::optional<std::string> value;  // none: the value stays as it was
  std::optional<model::DecorationRange> decoration;
  bool operator==(const ActionOutcome&) const = default;
};

// Applies a transformation of a value kind. `span_start`..`span_end` is the byte range a colour
// decoration covers; `starting_value` is what "resetToMatch" restores. The kinds that steer a
// whole sequence or keep state across rows (running aggregates, expressions, variables,
// duplication, macros, conditionals) belong to the sequence runner and answer nothing here.
ActionOutcome apply_action(model::ActionType type, const model::ActionParams& params, std::string_view value,
                           size_t span_start, size_t span_end, const model::VariableTable& variables,
                           std::string_view starting_value);

}  // namespace qv::regex_analysis::transformation
