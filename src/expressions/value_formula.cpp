/*
 * Evaluates a formula by recursive descent, computing values while reading and building no tree.
 * `eval_simple_math` trims the text and starts `parse_expr`, which goes down through `parse_term`
 * and `parse_power` to `parse_unary`, each level binding tighter than the one before. The steps
 * share one cursor, `pos`, and an empty optional from a step ends the whole evaluation.
 * Parentheses and function arguments lead back to `parse_expr` one `depth` level deeper.
 */
#include "expressions/value_formula.h"

#include "text/numbers.h"
#include "text/unicode.h"

#include <array>
#include <cmath>

namespace qv::expressions {
namespace {

// Tried in this order, so "log2" and "log10" win over "log".
constexpr std::array<std::string_view, 8> kFunctionNames = {"sqrt",  "abs",  "floor", "ceil",
                                                            "round", "log2", "log10", "log"};

void skip_spaces(std::string_view text, size_t& pos) {
  while (pos < text.size() && text[pos] == ' ') ++pos;
}

// Only `text` is folded, so `lower_word` must already be lower case.
bool starts_with_ignoring_ascii_case(std::string_view text, std::string_view lower_word) {
  if (text.size() < lower_word.size()) return false;
  for (size_t i = 0; i < lower_word.size(); ++i) {
    const char c = text[i];
    if ((c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c) != lower_word[i]) return false;
  }
  return true;
}

// The function name at `pos` when "(" follows it directly.
std::optional<std::string_view> function_call_at(std::string_view text, size_t pos) {
  const std::string_view rest = text.substr(pos);
  for (std::string_view name : kFunctionNames) {
    // The "(" must touch the name: "SQRT(4)" is a call, "sqrt (4)" is not and ends up in
    // `parse_number`.
    if (starts_with_ignoring_ascii_case(rest, name) && rest.size() > name.size() && rest[name.size()] == '(') {
      return name;
    }
  }
  return std::nullopt;
}

// "(" expression ")" with `pos` at the "(".
std::optional<double> parse_parenthesised(std::string_view text, size_t& pos, size_t depth) {
  ++pos;
  const auto inner = parse_expr(text, pos, depth + 1);
  if (!inner) return std::nullopt;
  skip_spaces(text, pos);
  if (pos >= text.size() || text[pos] != ')') return std::nullopt;
  ++pos;
  return inner;
}

// Exponents are not read: "1e5" stops after the 1, and `eval_simple_math` then rejects the
// leftover "e5".
std::optional<double> parse_number(std::string_view text, size_t& pos) {
  if (pos < text.size() && text[pos] == '+') ++pos;
  const size_t begin = pos;
  while (pos < text.size() && ((text[pos] >= '0' && text[pos] <= '9') || text[pos] == '.')) ++pos;
  return text::parse_finite_double(text.substr(begin, pos - begin));
}

}  // namespace

std::optional<double> apply_func(std::string_view name, double x) {
  if (name == "sqrt") return std::sqrt(x);
  if (name == "abs") return std::fabs(x);
  if (name == "floor") return std::floor(x);
  if (name == "ceil") return std::ceil(x);
  if (name == "round") return std::round(x);
  if (name == "log2") return std::log2(x);
  if (name == "log10") return std::log10(x);
  if (name == "log") return std::log(x);
  return std::nullopt;
}

// The loop makes equal operators group from the left: "8-3-2" is (8-3)-2 = 3.
std::optional<double> parse_expr(std::string_view text, size_t& pos, size_t depth) {
  auto value = parse_term(text, pos, depth);
  while (value) {
    skip_spaces(text, pos);
    if (pos >= text.size() || (text[pos] != '+' && text[pos] != '-')) break;
    const char op = text[pos++];
    const auto right = parse_term(text, pos, depth);
    if (!right) return std::nullopt;
    value = op == '+' ? *value + *right : *value - *right;
  }
  return value;
}

std::optional<double> parse_term(std::string_view text, size_t& pos, size_t depth) {
  auto value = parse_power(text, pos, depth);
  while (value) {
    skip_spaces(text, pos);
    if (pos >= text.size() || (text[pos] != '*' && text[pos] != '/' && text[pos] != '%')) break;
    const char op = text[pos++];
    const auto right = parse_power(text, pos, depth);
    if (!right) return std::nullopt;
    if (op == '*') {
      value = *value * *right;
    } else {
      // Checked before dividing, so a zero divisor gives no value instead of an infinity or
      // not-a-number.
      if (*right == 0) return std::nullopt;
      // `fmod` keeps the sign of the left operand: "-7 % 3" is -1.
      value = op == '/' ? *value / *right : std::fmod(*value, *right);
    }
  }
  return value;
}

// The base comes from `parse_unary`, so a minus sign binds tighter than the power: "-2^2" is 4.
std::optional<double> parse_power(std::string_view text, size_t& pos, size_t depth) {
  const auto base = parse_unary(text, pos, depth);
  if (!base) return std::nullopt;
  skip_spaces(text, pos);
  if (pos >= text.size() || text[pos] != '^') return base;
  ++pos;
  // Recursing for the exponent groups from the right: "2^3^2" is 2^9 = 512. The depth grows
  // because a long chain of "^" also uses stack.
  const auto exponent = parse_power(text, pos, depth + 1);
  if (!exponent) return std::nullopt;
  return std::pow(*base, *exponent);
}

std::optional<double> parse_unary(std::string_view text, size_t& pos, size_t depth) {
  skip_spaces(text, pos);
  // Every recursive path passes through here, so this one test bounds them all.
  if (pos >= text.size() || depth > kMaxFormulaDepth) return std::nullopt;
  if (text[pos] == '-') {
    ++pos;
    const auto operand = parse_unary(text, pos, depth + 1);
    if (!operand) return std::nullopt;
    return -*operand;
  }
  if (const auto name = function_call_at(text, pos)) {
    pos += name->size();
    const auto argument = parse_parenthesised(text, pos, depth);
    if (!argument) return std::nullopt;
    // A domain error is still a value: "sqrt(-1)" yields not-a-number, not an empty result.
    return apply_func(*name, *argument);
  }
  if (text[pos] == '(') return parse_parenthesised(text, pos, depth);
  return parse_number(text, pos);
}

std::optional<double> eval_simple_math(std::string_view text) {
  text = text::trim_unicode(text);
  if (text.empty()) return std::nullopt;
  size_t pos = 0;
  const auto value = parse_expr(text, pos);
  if (!value) return std::nullopt;
  skip_spaces(text, pos);
  // Catches what the grammar could not use, such as the 3 in "2 3" or a surplus ")".
  if (pos != text.size()) return std::nullopt;
  return value;
}

}  // namespace qv::expressions
