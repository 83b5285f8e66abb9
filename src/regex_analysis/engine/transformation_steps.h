#pragma once
// The steps of apply_action, one per transformation kind, grouped by the file that holds them.
// Each answers the new value, or none when the value cannot be used.
#include "regex_analysis/model/records.h"
#include "regex_analysis/model/variable_table.h"

#include <optional>
#include <string>
#include <string_view>

namespace qv::regex_analysis::transformation::kinds {

using model::ActionParams;
using model::VariableTable;
using NewValue = std::optional<std::string>;

// A text parameter, or the kind's default when it is absent.
inline std::string_view text_or(const std::optional<std::string>& text, std::string_view fallback) {
  return text ? std::string_view(*text) : fallback;
}

// Text kinds.
NewValue prefix(const ActionParams& params, std::string_view value, const VariableTable& variables);
NewValue postfix(const ActionParams& params, std::string_view value, const VariableTable& variables);
NewValue replace(const ActionParams& params, std::string_view value, const VariableTable& variables);
NewValue insert(const ActionParams& params, std::string_view value, const VariableTable& variables);
NewValue sub_str(const ActionParams& params, std::string_view value);
NewValue trim(const ActionParams& params, std::string_view value);
NewValue pad(const ActionParams& params, std::string_view value, bool at_front);
NewValue split(const ActionParams& params, std::string_view value);
NewValue lookup(const ActionParams& params, std::string_view value);

// Numeric, base and bit kinds ("dec2Hex" to "mathEquation").
NewValue numeric(model::ActionType type, const ActionParams& params, std::string_view value);

// Time and check kinds.
NewValue cycles_to_time(const ActionParams& params, std::string_view value);
NewValue crc(const ActionParams& params, std::string_view value);
NewValue parity(const ActionParams& params, std::string_view value);

}  // namespace qv::regex_analysis::transformation::kinds
