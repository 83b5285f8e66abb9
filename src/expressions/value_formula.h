#pragma once
// A small floating-point formula language for "mathEquation": + - * / % ^, parentheses, and the
// functions sqrt abs floor ceil round log2 log10 log. No variables: the caller writes the value
// into the formula text first.
#include <cstddef>
#include <optional>
#include <string_view>

namespace qv::expressions {

// The value of the trimmed formula; none for an empty text, a syntax error, anything but spaces
// after the formula, or a division or remainder by zero.
std::optional<double> eval_simple_math(std::string_view text);

// The function of the formula language with that exact lower-case name, applied to `x`.
std::optional<double> apply_func(std::string_view name, double x);

// Formulas may hold capture text, so nesting (parentheses, signs, powers) is bounded: deeper
// formulas fail instead of exhausting the stack.
inline constexpr size_t kMaxFormulaDepth = 256;

// The recursive-descent steps: each reads from `pos` on, advances it past what it read; `depth`
// counts the nesting so far.
std::optional<double> parse_expr(std::string_view text, size_t& pos, size_t depth = 0);
std::optional<double> parse_term(std::string_view text, size_t& pos, size_t depth = 0);
std::optional<double> parse_power(std::string_view text, size_t& pos, size_t depth = 0);
std::optional<double> parse_unary(std::string_view text, size_t& pos, size_t depth = 0);

}  // namespace qv::expressions
