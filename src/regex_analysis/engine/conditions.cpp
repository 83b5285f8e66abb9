/*
 * Decides the conditions of two actions by comparing a left and a right text. apply_compare_select
 * and conditional_holds work out the sides from the sequence context, then hand them to the helper
 * for the mode: pattern, numeric, text or expression. Numbers are read into optionals first, so a
 * side that does not read makes the condition false even for "!=". The first function then
 * rewrites the value, while the second only reports.
 */
#include "regex_analysis/engine/conditions.h"

#include "expressions/bigint_expr.h"
#include "expressions/value_numbers.h"
#include "regex_analysis/engine/math_expr.h"
#include "regex_analysis/engine/regex_cache.h"
#include "text/numbers.h"
#include "text/unicode.h"

#include <cmath>
#include <compare>
#include <cstdint>
#include <limits>

namespace qv::regex_analysis::executor {
namespace {

// An absolute tolerance, whatever the size of the numbers: 0.1 + 0.2 equals 0.3, but 1e-10 also
// equals 2e-10.
constexpr double kEpsilon = 1e-9;

// Takes off every leading copy, so "0x0x1F" becomes "1F".
std::string_view strip_repeated(std::string_view text, std::string_view prefix) {
  while (text.starts_with(prefix)) text.remove_prefix(prefix.size());
  return text;
}

// A signed 64-bit integer in `radix`: an optional sign, then digits only.
std::optional<double> parse_signed(std::string_view text, unsigned radix) {
  const auto number = expressions::parse_i128_radix(text, radix);
  // Parsing in 128 bits first lets a value such as 9223372036854775808 be rejected here instead of
  // wrapping round in the cast below.
  if (!number || *number < std::numeric_limits<int64_t>::min() || *number > std::numeric_limits<int64_t>::max()) {
    return std::nullopt;
  }
  // A double holds integers exactly only up to 2^53, so 9007199254740993 reads the same as
  // 9007199254740992.
  return static_cast<double>(static_cast<int64_t>(*number));
}

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    // Folds ASCII letters only, independent of the locale.
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// A decimal float, exponents and the words for infinity and not-a-number included.
std::optional<double> parse_float(std::string_view text) {
  std::string_view word = text;
  bool negative = false;
  if (!word.empty() && (word.front() == '+' || word.front() == '-')) {
    negative = word.front() == '-';
    word.remove_prefix(1);
  }
  // The words are tested apart because the number parser below accepts finite values only.
  if (equals_ignoring_case(word, "inf") || equals_ignoring_case(word, "infinity")) {
    return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
  }
  if (equals_ignoring_case(word, "nan")) return std::numeric_limits<double>::quiet_NaN();
  // Gets the whole text, sign included; the sign was taken off only to test the words.
  return text::parse_finite_double(text);
}

// Only "==" and "!=" use the tolerance, so 1.0 against 1.0000000001 satisfies both "==" and "<".
// Not-a-number makes all six operators false, "!=" included, because that one is written as a ">="
// test.
bool compare_numbers(double l, double r, std::string_view op) {
  if (op == "<") return l < r;
  if (op == ">") return l > r;
  if (op == "==") return std::fabs(l - r) < kEpsilon;
  if (op == "!=") return std::fabs(l - r) >= kEpsilon;
  if (op == "<=") return l <= r;
  if (op == ">=") return l >= r;
  return false;
}

// An unordered value would satisfy "!=", which is why math_ordering returns none for not-a-number.
bool ordering_satisfies(std::partial_ordering order, std::string_view op) {
  if (op == "<") return order < 0;
  if (op == ">") return order > 0;
  if (op == "==") return order == 0;
  if (op == "!=") return order != 0;
  if (op == "<=") return order <= 0;
  if (op == ">=") return order >= 0;
  return false;
}

// Byte-wise text order; a text that is a prefix of the other is the smaller.
bool compare_texts(std::string_view l, std::string_view r, std::string_view op) {
  return ordering_satisfies(l <=> r, op);
}

bool pattern_finds(std::string_view pattern, std::string_view text) {
  // An empty pattern would match every text; here it matches nothing. A pattern that does not
  // compile is false as well.
  if (pattern.empty()) return false;
  const auto regex = cached_compile_regex(pattern);
  return regex && regex->is_match(text);
}

bool numeric_holds(std::string_view l, std::string_view r, const model::ActionParams& params, std::string_view op) {
  // Without a format the sides are read as whole numbers, so "1.5" makes the condition false
  // unless the format is "double".
  const std::string format = params.condition_numeric_format.value_or("decimal");
  const auto left = parse_numeric_for_condition(l, format);
  const auto right = parse_numeric_for_condition(r, format);
  return left && right && compare_numbers(*left, *right, op);
}

// The ordering of an expression's result and the condition's right side, or none when the side
// does not read (or a float comparison meets not-a-number).
std::optional<std::partial_ordering> math_ordering(const MathResult& result, std::string_view right,
                                                   std::string_view base) {
  std::string_view side = text::trim_unicode(right);
  const bool negative = side.starts_with('-');
  // The minus goes first so that a prefix behind it can be read, as in "-0x10". Blanks after the
  // sign are allowed.
  if (negative) side = text::trim_unicode(side.substr(1));
  const bool radix_base = base == "hex" || base == "binary";
  // The type of the expression's result decides how the right side is read. Big integers are
  // compared exactly, with no tolerance.
  if (const auto* big = std::get_if<text::BigInteger>(&result)) {
    auto number = radix_base ? expressions::bigint_expr::parse_capture_value(side, base)
                             : text::BigInteger::parse_digits(side, 10);
    if (!number) return std::nullopt;
    if (negative) number = number->negated();
    return *big <=> *number;
  }
  const double value = std::get<double>(result);
  std::optional<double> number;
  if (radix_base) {
    if (const auto big = expressions::bigint_expr::parse_capture_value(side, base)) number = big->to_double();
  } else {
    number = parse_float(side);
  }
  if (!number) return std::nullopt;
  const double r = negative ? -*number : *number;
  if (std::isnan(value) || std::isnan(r)) return std::nullopt;
  // Here the tolerance covers every operator: 1.0000000001 against 1 satisfies "<=" and ">=" but
  // not ">", unlike in compare_numbers.
  if (std::fabs(value - r) < kEpsilon) return std::partial_ordering::equivalent;
  return value < r ? std::partial_ordering::less : std::partial_ordering::greater;
}

bool math_holds(const model::ActionParams& params, const SequenceContext& context, const std::string& right,
                std::string_view op) {
  // The left side is the expression's result, not the action's current value. An expression that
  // fails makes the condition false whatever the operator.
  const MathResult result =
      evaluate_math_params(params, context.slots, context.user_vars, context.global_vars, context.local_vars);
  if (std::holds_alternative<MathError>(result)) return false;
  const auto order = math_ordering(result, right, params.output_base.value_or("decimal"));
  return order && ordering_satisfies(*order, op);
}

// The view points into the slot table, so it holds only while the slot is unchanged; the callers
// copy it at once.
std::string_view slot_text(const SlotTable& slots, std::string_view key) {
  const auto it = slots.find(key);
  return it == slots.end() ? std::string_view{} : std::string_view(it->second);
}

model::VariableTable effective_table(const SequenceContext& context) {
  return build_effective_var_table(context.user_vars, context.global_vars, context.local_vars);
}

}  // namespace

std::optional<double> parse_numeric_for_condition(std::string_view text, std::string_view format) {
  text = text::trim_unicode(text);
  if (format == "hex") {
    // Each prefix gets one pass in this order, so "&h0x1F" loses "&h" but keeps the "0x", whose
    // pass is already over.
    for (const std::string_view prefix : {"0x", "0X", "&h", "&H"}) text = strip_repeated(text, prefix);
    return parse_signed(text, 16);
  }
  if (format == "binary") {
    for (const std::string_view prefix : {"0b", "0B", "&b", "&B"}) text = strip_repeated(text, prefix);
    return parse_signed(text, 2);
  }
  if (format == "double") return parse_float(text);
  return parse_signed(text, 10);
}

void apply_compare_select(const model::ActionParams& params, const SequenceContext& context, std::string& value) {
  const std::string op = params.condition_operator.value_or("==");
  const std::string mode = params.condition_mode.value_or("string");
  // Both sides are copies, taken before `value` is written. Variables are substituted only in a
  // literal right side; slot texts and the left side are used as they are.
  const std::string left = params.lhs_capture_ref && !params.lhs_capture_ref->empty()
                               ? std::string(slot_text(context.slots, *params.lhs_capture_ref))
                               : value;
  const std::string right = params.condition_value_source == "capture"
                                ? std::string(slot_text(context.slots, params.rhs_capture_ref.value_or("0")))
                                : effective_table(context).substitute(params.condition_value.value_or(""));
  bool holds = false;
  if (mode == "regex") {
    holds = pattern_finds(right, left);
  } else if (mode == "numeric") {
    holds = numeric_holds(left, right, params, op);
  } else {
    // Any mode other than "regex" or "numeric" compares text, where "10" comes before "9".
    holds = compare_texts(left, right, op);
  }
  // The two outcomes differ on empty text: a condition that holds writes `find` even when it is
  // absent, which clears the value, while an empty replacement leaves the value alone.
  if (holds) {
    value = params.find.value_or("");
  } else if (params.replace_with && !params.replace_with->empty()) {
    value = *params.replace_with;
  }
}

bool conditional_holds(const model::ActionParams& params, const SequenceContext& context, const std::string& value) {
  const std::string op = params.condition_operator.value_or("==");
  const std::string mode = params.condition_mode.value_or("string");
  const model::VariableTable table = effective_table(context);
  const std::string condition_value = params.condition_value.value_or("");
  std::string right;
  // Text without '%' is taken as a bare variable name and looked up directly; with '%' it is a
  // template. An unknown name leaves the right side empty.
  if (params.condition_value_source == "variable" && condition_value.find('%') == std::string::npos) {
    if (const model::VarDescriptor* entry = table.find(condition_value)) right = entry->value;
  } else {
    right = table.substitute(condition_value);
  }
  if (mode == "math") return math_holds(params, context, right, op);
  // Unlike in apply_compare_select, variables in the value are substituted before the comparison.
  const std::string left = table.substitute(value);
  if (mode == "regex") return pattern_finds(right, left);
  if (mode == "numeric") return numeric_holds(left, right, params, op);
  // Text mode knows only equality here; "<" and the other ordering operators make the condition
  // false.
  if (op == "==") return left == right;
  if (op == "!=") return left != right;
  return false;
}

}  // namespace qv::regex_analysis::executor
