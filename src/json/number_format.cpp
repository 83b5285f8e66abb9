/*
 * Writes doubles as JSON numbers by taking the shortest scientific form apart and laying its
 * digits out again. widen_float_for_json prepares a float for format_double, so that the digits
 * come from single precision.
 */
#include "json/number_format.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string_view>

namespace qv::json {

std::string format_double(double value) {
  if (!std::isfinite(value)) return "null";
  if (value == 0) return std::signbit(value) ? "-0.0" : "0.0";
  char buffer[64];
  // Scientific form gives the shortest digits and the exponent: d[.ddd]e[+-]xx.
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  std::string_view sci(buffer, static_cast<size_t>(end - buffer));
  std::string out;
  if (sci.front() == '-') {
    out += '-';
    sci.remove_prefix(1);
  }
  const size_t e_pos = sci.find('e');
  std::string digits;
  for (const char c : sci.substr(0, e_pos)) {
    if (c != '.') digits += c;
  }
  // atoi takes the sign and leading zeros: "+02" gives 2 and "-07" gives -7.
  const int exponent = std::atoi(std::string(sci.substr(e_pos + 1)).c_str());
  const int length = static_cast<int>(digits.size());
  // For 1234.5 the text is 1.2345e+03, so digits is 12345, exponent 3 and point 4.
  const int point = exponent + 1;  // position of the decimal point after the first `point` digits

  // Whole numbers: 100 has digits 1 and point 3, so two zeros are added for 100.0. 1e15 has point
  // 16 and is written out; 1e16 has point 17 and keeps its exponent.
  if (point >= length && point <= 16) {
    out += digits;
    out.append(static_cast<size_t>(point - length), '0');
    out += ".0";
  } else if (point > 0 && point <= 16) {
    out += digits.substr(0, static_cast<size_t>(point));
    out += '.';
    out += digits.substr(static_cast<size_t>(point));
  } else if (point > -5 && point <= 0) {
    // 0.001 has point -2, so two zeros precede the 1. The smallest power of ten written this way
    // is 0.00001 (point -4); 1e-6 goes to the exponent form.
    out += "0.";
    out.append(static_cast<size_t>(-point), '0');
    out += digits;
  } else {
    out += digits[0];
    if (length > 1) {
      out += '.';
      out += digits.substr(1);
    }
    out += 'e';
    out += std::to_string(point - 1);
  }
  return out;
}

double widen_float_for_json(float value) {
  if (!std::isfinite(value)) return value;
  char buffer[32];
  // The float overload gives the shortest text for single precision; reading that text back as a
  // double yields the wanted value.
  const auto written = std::to_chars(buffer, buffer + sizeof buffer, value);
  double wide = value;
  std::from_chars(buffer, written.ptr, wide);  // locale-independent, unlike strtod
  return wide;
}

}  // namespace qv::json
