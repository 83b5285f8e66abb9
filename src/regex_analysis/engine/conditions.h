#pragma once
// The conditions of "compareSelect" and "conditional": text, numeric, pattern and expression
// comparisons. They never fail: unreadable numbers, bad patterns, missing slots and missing
// variables make a condition false or a side empty.
#include "regex_analysis/engine/mapping_sequence.h"

#include <optional>
#include <string>
#include <string_view>

namespace qv::regex_analysis::executor {

// `text` trimmed and read by `format`: "hex" or "binary" (prefixes stripped) as a signed 64-bit
// integer in that base, "double" as a decimal float, anything else as a signed decimal integer.
std::optional<double> parse_numeric_for_condition(std::string_view text, std::string_view format);

// "compareSelect": `find` when the condition holds, else a non-empty `replaceWith`, else the value.
void apply_compare_select(const model::ActionParams& params, const SequenceContext& context, std::string& value);

// Whether the condition of a "conditional" holds for the value.
bool conditional_holds(const model::ActionParams& params, const SequenceContext& context, const std::string& value);

}  // namespace qv::regex_analysis::executor
