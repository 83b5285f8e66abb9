/*
 * Formats doubles in plain, exponent, token and fixed-decimal styles. Except for the fixed style,
 * a finite value is first split into sign, shortest digits and decimal point position, and a
 * layout helper then assembles the text. Each public function handles non-finite values before
 * anything else, because the split works only on finite ones.
 */
#include "regex_analysis/engine/math_number_text.h"

#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string_view>

namespace qv::regex_analysis::executor {
namespace {

// value = 0.d1d2d3... * 10^(point), with the shortest round-trip digits (no trailing zeros).
struct ShortestDigits {
  // For example, 1234.5 has digits "12345" and point 4, while 0.05 has digits "5" and point -1.
  bool negative = false;
  std::string digits;
  int point = 0;  // position of the decimal point relative to the first digit
};

// Needs a finite value, since it cuts the text at the "e" of the exponent.
ShortestDigits shortest_digits(double value) {
  char buffer[64];
  const auto end = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific).ptr;
  std::string_view text(buffer, static_cast<size_t>(end - buffer));
  ShortestDigits result;
  if (text.front() == '-') {
    result.negative = true;
    text.remove_prefix(1);
  }
  const size_t e = text.find('e');
  for (char c : text.substr(0, e)) {
    if (c != '.') result.digits += c;
  }
  while (result.digits.size() > 1 && result.digits.back() == '0') result.digits.pop_back();
  int exponent = 0;
  std::string_view exponent_text = text.substr(e + 1);
  // std::from_chars accepts a minus but no plus; with the plus left in, the exponent would stay 0.
  if (exponent_text.front() == '+') exponent_text.remove_prefix(1);
  std::from_chars(exponent_text.data(), exponent_text.data() + exponent_text.size(), exponent);
  // Scientific form has one digit before the point and this form has none, hence one more:
  // "1.2345e+03" gives 4.
  result.point = exponent + 1;
  return result;
}

std::string non_finite_text(double value) {
  if (std::isnan(value)) return "NaN";
  return value < 0 ? "-inf" : "inf";
}

// The point falls before, after or within the digits: "5" with point -1 gives "0.05", "12" with
// point 4 gives "1200", "125" with point 2 gives "12.5". Negative zero keeps its sign.
std::string plain_from(const ShortestDigits& d) {
  std::string out = d.negative ? "-" : "";
  const int count = static_cast<int>(d.digits.size());
  if (d.digits == "0") return out + "0";
  if (d.point <= 0) {
    out += "0.";
    out.append(static_cast<size_t>(-d.point), '0');
    out += d.digits;
  } else if (d.point >= count) {
    out += d.digits;
    out.append(static_cast<size_t>(d.point - count), '0');
  } else {
    out.append(d.digits, 0, static_cast<size_t>(d.point));
    out += '.';
    out.append(d.digits, static_cast<size_t>(d.point));
  }
  return out;
}

std::string exponent_from(const ShortestDigits& d) {
  std::string out = d.negative ? "-" : "";
  out += d.digits[0];
  if (d.digits.size() > 1) {
    out += '.';
    out.append(d.digits, 1);
  }
  const int exponent = d.digits == "0" ? 0 : d.point - 1;
  return out + "e" + std::to_string(exponent);
}

}  // namespace

std::string plain_decimal(double value) {
  if (!std::isfinite(value)) return non_finite_text(value);
  return plain_from(shortest_digits(value));
}

std::string scientific_text(double value) {
  if (!std::isfinite(value)) return non_finite_text(value);
  return exponent_from(shortest_digits(value));
}

std::string float_token_text(double value) {
  if (!std::isfinite(value)) return non_finite_text(value);
  const ShortestDigits d = shortest_digits(value);
  const double magnitude = std::fabs(value);
  // Zero is excluded because it lies below 1e-4 yet should read "0.0".
  if (magnitude != 0 && (magnitude >= 1e16 || magnitude < 1e-4)) return exponent_from(d);
  std::string out = plain_from(d);
  if (out.find('.') == std::string::npos) out += ".0";
  return out;
}

// Rounds the stored binary value, not its shortest digits: 2.675 is held slightly below that, so
// two decimals give "2.67". `decimals` must not be negative, as fmt throws on a negative
// precision.
std::string fixed_decimals(double value, int decimals) {
  if (!std::isfinite(value)) return non_finite_text(value);
  return fmt::format("{:.{}f}", value, decimals);
}

}  // namespace qv::regex_analysis::executor
