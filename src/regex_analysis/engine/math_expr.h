#pragma once
// "mathExpr" transformations: an expression over a row's captures ("$1", "$name", "$a.1") and
// variables ("%g:total%"), evaluated in 64-bit floating point or, in big-integer mode, exactly.
#include "regex_analysis/engine/slot_table.h"
#include "regex_analysis/engine/variable_refs.h"
#include "regex_analysis/model/records.h"
#include "text/big_integer.h"

#include <string>
#include <variant>

namespace qv::regex_analysis::executor {

// A failed evaluation; the text starts with "ERR:" and becomes the capture's value.
struct MathError {
  std::string text;
  bool operator==(const MathError&) const = default;
};

using MathResult = std::variant<double, text::BigInteger, MathError>;

// Bound on an expression after its references are expanded.
inline constexpr size_t kMaxMathExpressionBytes = 65'536;

// Evaluates the `text` of the parameters with the row's captures and the variables (user, then
// global, then local values). Every problem is a MathError.
MathResult evaluate_math_params(const model::ActionParams& params, const SlotTable& captures, const VarMap& user_vars,
                                const VarMap& global_vars, const VarMap& local_vars);

// The capture's new text for a result, by `outputBase`, `amount` and `bitWidth`.
std::string math_result_text(const MathResult& result, const model::ActionParams& params);

}  // namespace qv::regex_analysis::executor
