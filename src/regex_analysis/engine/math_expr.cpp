/*
 * Evaluates an action's arithmetic expression over a row's captures and the variables, then
 * renders the outcome as the capture's new text. Floating-point mode writes each reference into
 * the expression as a parenthesised number and evaluates the finished string. Big-integer mode
 * substitutes variables in the text but hands the captures to the evaluator as parsed numbers
 * beside it. Failures travel in the same result variant as values, so rendering passes their text
 * through. Evaluation reads the input bases and rendering reads the output settings, both from the
 * action's parameters.
 */
#include "regex_analysis/engine/math_expr.h"

#include "expressions/bigint_expr.h"
#include "expressions/math_expr_float.h"
#include "expressions/math_number_text.h"
#include "expressions/value_numbers.h"
#include "text/numbers.h"
#include "text/regex.h"

#include <fmt/format.h>

#include <cmath>
#include <limits>

namespace qv::regex_analysis::executor {
namespace {

// A capture reference: a name with optional dotted parts ("addr", "a.1") or digits with an
// optional dotted digit part ("1", "2.1"); group 1 is the capture key.
const text::Regex& math_capture_re() {
  // Matching is greedy, so "$1.5" refers to the key "1.5", not to "$1" followed by ".5".
  static const text::Regex regex = *text::Regex::compile(R"(\$([a-zA-Z_]\w*(?:\.\w+)*|\d+(?:\.\d+)?))");
  return regex;
}

// One variable reference, percent signs included.
const text::Regex& math_var_re() {
  // The name needs at least one character and cannot cross a line break, so "%%" is no reference.
  static const text::Regex regex = *text::Regex::compile("%([^%\\r\\n]+)%");
  return regex;
}

// `text` with every match of `regex` replaced by replacement(captures), in one pass.
template <typename Replacement>
std::string replace_matches(const text::Regex& regex, std::string_view text, Replacement replacement) {
  // `copied` marks the end of the last match: each round appends the untouched text before a
  // match, then the replacement. Replacements are not scanned again, so a "$" inside one would
  // stay as it is.
  std::string out;
  text::MatchCursor cursor(regex, text);
  text::Captures captures;
  size_t copied = 0;
  while (cursor.next(captures)) {
    const auto start = static_cast<size_t>(captures.start(0));
    out.append(text, copied, start - copied);
    out += replacement(captures);
    copied = static_cast<size_t>(captures.end(0));
  }
  out.append(text, copied);
  return out;
}

// The parentheses keep a negative number a single operand: "2-$1" with -3 becomes "2-(-3)".
std::string parenthesised(double number) { return "(" + expressions::format_shortest(number) + ")"; }

// The base set for this key, or else the general input base. The result refers into one of the
// arguments, so both must outlive it; don't pass a temporary.
const std::string& base_of(const std::string& key, const expressions::bigint_expr::CaptureBases& bases,
                           const std::string& input_base) {
  const auto found = bases.find(key);
  return found != bases.end() ? found->second : input_base;
}

// A capture text as a float in its base; what does not read counts as 0.
double capture_number(std::string_view raw, const std::string& base) {
  // Other bases go through the integer parser first. A text it rejects still gets a try as a plain
  // float before it counts as 0.
  if (base != "dec" && base != "decimal") {
    if (const auto value = expressions::bigint_expr::parse_capture_value(raw, base)) return value->to_double();
  }
  return text::graph_parse_f64(raw).value_or(0.0);
}

// The length reported is that of the expanded expression, for instance "ERR: bigint expression too
// long (70000 bytes; cap 65536 bytes)".
MathError too_long(std::string_view what, size_t length) {
  return MathError{fmt::format("ERR: {} expression too long ({} bytes; cap {} bytes{})", what, length,
                               kMaxMathExpressionBytes, what == "math" ? " after capture/variable expansion" : "")};
}

// Captures are replaced before variables, so a "$1" between percent signs is already a
// parenthesised number when the variable is looked up. A missing capture counts as 0.
MathResult evaluate_float(const model::ActionParams& params, const SlotTable& captures,
                          const model::VariableTable& variables) {
  const auto bases = expressions::bigint_expr::parse_capture_bases(params.capture_bases.value_or(""));
  const std::string input_base = params.input_base.value_or("decimal");
  const std::string with_captures =
      replace_matches(math_capture_re(), params.text.value_or(""), [&](const text::Captures& match) {
        const std::string key(match.text_or_empty(1));
        const auto found = captures.find(key);
        const std::string_view raw = found != captures.end() ? std::string_view(found->second) : "0";
        return parenthesised(capture_number(raw, base_of(key, bases, input_base)));
      });
  const std::string expanded = replace_matches(math_var_re(), with_captures, [&](const text::Captures& match) {
    // The lookup key is the whole match, percent signs included. Unknown or non-numeric variables
    // count as 0, and the input base does not apply to them.
    const model::VarDescriptor* variable = variables.find(std::string(match.text_or_empty(0)));
    return parenthesised(text::graph_parse_f64(variable != nullptr ? variable->value : "0").value_or(0.0));
  });
  // Checked only now because a short reference can expand to a much longer number.
  if (expanded.size() > kMaxMathExpressionBytes) return too_long("math", expanded.size());
  auto value = expressions::eval_extended_math(expanded);
  if (!value.ok()) return MathError{"ERR:" + value.error()};
  return *value;
}

// Captures stay out of the text, so their digits do not count towards the length cap.
MathResult evaluate_bigint(const model::ActionParams& params, const SlotTable& captures,
                           const model::VariableTable& variables) {
  const std::string text = variables.substitute(params.text.value_or(""));
  if (text.size() > kMaxMathExpressionBytes) return too_long("bigint", text.size());
  const auto bases = expressions::bigint_expr::parse_capture_bases(params.capture_bases.value_or(""));
  const std::string input_base = params.input_base.value_or("decimal");
  expressions::bigint_expr::CaptureValues numbers;
  for (const auto& [key, value] : captures) {
    // A capture that does not parse in its base is left out of the map, unlike in floating-point
    // mode, where it becomes 0.
    if (auto number = expressions::bigint_expr::parse_capture_value(value, base_of(key, bases, input_base))) {
      numbers.emplace(key, std::move(*number));
    }
  }
  auto value = expressions::bigint_expr::eval(text, numbers);
  if (!value.ok()) return MathError{"ERR:" + value.error()};
  return std::move(value).value();
}

// ---- result texts ----

// Toward zero into the signed 128-bit range, saturating; not-a-number is 0.
expressions::Int128 saturating_i128(double value) {
  // The largest 128-bit integer, 2^127 - 1, has no exact double, so the bounds compare with 2^127
  // itself. All three checks must precede the cast, which is undefined for not-a-number and
  // out-of-range values.
  constexpr double kLimit = 170141183460469231731687303715884105728.0;  // 2^127
  if (std::isnan(value)) return 0;
  if (value >= kLimit) return std::numeric_limits<expressions::Int128>::max();
  if (value <= -kLimit) return std::numeric_limits<expressions::Int128>::min();
  return static_cast<expressions::Int128>(value);
}

std::string too_many_digits() {
  return fmt::format("ERR: more than {} digits of padding or decimal places", expressions::kMaxPaddingDigits);
}

// The output base is decided before `amount`, so decimal places have no effect on hex, binary or
// scientific output. Hex and binary drop the fraction: 2.5 is converted as 2. Binary also ignores
// the bit width. A negative `amount` means no fixed number of places.
std::string float_text(double value, const std::string& output_base, int32_t amount, int32_t bit_width) {
  if (output_base == "hex") {
    if (!expressions::padding_fits(output_base, bit_width)) return too_many_digits();
    return expressions::format_with_base(saturating_i128(value), output_base, bit_width);
  }
  if (output_base == "binary") return expressions::format_with_base(saturating_i128(value), output_base, 0);
  if (output_base == "scientific") return expressions::scientific_text(value);
  if (amount >= 0) {
    if (static_cast<size_t>(amount) > expressions::kMaxPaddingDigits) return too_many_digits();
    return expressions::format_fixed(value, static_cast<size_t>(amount));
  }
  // Integral values below 1e15 fit the 64-bit cast and print without a fraction. Infinities fail
  // the size test and not-a-number fails the equality, so neither reaches the cast.
  if (output_base != "float" && std::trunc(value) == value && std::fabs(value) < 1e15) {
    return fmt::format("{}", static_cast<int64_t>(value));  // -0 as "0"
  }
  return expressions::format_shortest(value);
}

// Output bases other than hex and binary give plain decimal digits here, "scientific" and "float"
// included.
std::string bigint_text(const text::BigInteger& value, const std::string& output_base, int32_t bit_width) {
  if (output_base != "hex" && output_base != "binary") return value.to_string();
  if (!expressions::padding_fits(output_base, bit_width)) return too_many_digits();
  const bool hex = output_base == "hex";
  std::string digits = value.abs().to_string(hex ? 16 : 2);
  // A hex digit covers four bits, rounded up: 10 bits need (10 + 3) / 4 = 3 digits. Widening to 64
  // bits first keeps the addition from overflowing.
  const int64_t width = bit_width < 1 ? 0 : hex ? (int64_t{bit_width} + 3) / 4 : bit_width;
  // The width is a minimum, so longer numbers are not cut. The sign comes on top of it: -18 in hex
  // at 16 bits gives "-0012".
  if (static_cast<int64_t>(digits.size()) < width) digits.insert(0, static_cast<size_t>(width) - digits.size(), '0');
  return (value.sign() < 0 ? "-" : "") + digits;
}

}  // namespace

MathResult evaluate_math_params(const model::ActionParams& params, const SlotTable& captures, const VarMap& user_vars,
                                const VarMap& global_vars, const VarMap& local_vars) {
  const model::VariableTable variables = build_effective_var_table(user_vars, global_vars, local_vars);
  if (params.bigint_mode.value_or(false)) return evaluate_bigint(params, captures, variables);
  return evaluate_float(params, captures, variables);
}

// Once errors and big integers have returned, only a double can remain, which the last std::get
// relies on. An absent `amount` becomes -1, meaning no fixed places.
std::string math_result_text(const MathResult& result, const model::ActionParams& params) {
  const std::string output_base = params.output_base.value_or("decimal");
  const int32_t bit_width = params.bit_width.value_or(0);
  if (const auto* failure = std::get_if<MathError>(&result)) return failure->text;
  if (const auto* integer = std::get_if<text::BigInteger>(&result))
    return bigint_text(*integer, output_base, bit_width);
  return float_text(std::get<double>(result), output_base, params.amount.value_or(-1), bit_width);
}

}  // namespace qv::regex_analysis::executor
