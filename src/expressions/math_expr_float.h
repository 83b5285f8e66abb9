#pragma once
// Floating-point expressions of "mathExpr" transformations: our own reader for the operator set
// ExtendedMathOps, whose priorities differ from the usual ones ("/" above "*", "-" above "+",
// "%" below "*") and whose reading rules and messages users see in their results.
#include "base/result.h"

#include <string_view>

namespace qv::expressions {

// The value of `text` (references already replaced by numbers), in 64-bit floating point.
// Division by zero and domain errors give infinities or not-a-number; the error is the reader's
// message (without "ERR:"), also when the text still names variables.
Result<double> eval_extended_math(std::string_view text);

}  // namespace qv::expressions
