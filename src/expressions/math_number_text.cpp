#include "expressions/math_number_text.h"

#include <charconv>
#include <cmath>

namespace qv::expressions {
namespace {

std::string non_finite_text(double value) {
  if (std::isnan(value)) return "NaN";
  return value < 0 ? "-inf" : "inf";
}

// The shortest digits that read back as `value` in the given layout.
std::string shortest(double value, std::chars_format layout) {
  char buffer[400];  // the longest fixed form of a double has 309 digits before the point
  const auto end = std::to_chars(buffer, buffer + sizeof buffer, value, layout).ptr;
  return std::string(buffer, end);
}

// "1.2345e+03" becomes "1.2345e3", "1.2e-04" becomes "1.2e-4".
std::string shortest_exponent_form(double value) {
  std::string text = shortest(value, std::chars_format::scientific);
  const size_t e = text.find('e');
  size_t digits = e + 1;
  const bool negative = text[digits] == '-';
  ++digits;  // past the sign, which to_chars always writes
  while (digits + 1 < text.size() && text[digits] == '0') ++digits;
  return text.substr(0, e + 1) + (negative ? "-" : "") + text.substr(digits);
}

}  // namespace

std::string scientific_text(double value) {
  if (!std::isfinite(value)) return non_finite_text(value);
  return shortest_exponent_form(value);
}

std::string float_token_text(double value) {
  if (!std::isfinite(value)) return non_finite_text(value);
  const double magnitude = std::fabs(value);
  if (magnitude != 0 && (magnitude >= 1e16 || magnitude < 1e-4)) return shortest_exponent_form(value);
  std::string text = shortest(value, std::chars_format::fixed);
  if (text.find('.') == std::string::npos) text += ".0";
  return text;
}

}  // namespace qv::expressions
