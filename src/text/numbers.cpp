/*
 * Reads numbers from text, giving none when any part of it does not belong to the number. The
 * integer readers accumulate digit by digit and test the limit before each step, so nothing
 * overflows. The floating-point readers share parse_decimal_double, which checks the grammar
 * itself before strtod converts. On top of it parse_finite_double refuses overflow, parse_double
 * adds the words for infinity and NaN, and graph_parse_f64 trims the text and falls back to
 * hexadecimal integers.
 */
#include "text/numbers.h"

#include "text/unicode.h"

#include <locale.h>
#include <stdlib.h>

#include <cmath>
#include <string>

namespace qv::text {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Length of the run of digits at `pos`.
size_t digits_at(std::string_view text, size_t pos) {
  size_t end = pos;
  while (end < text.size() && is_digit(text[end])) ++end;
  return end - pos;
}

}  // namespace

std::optional<uint64_t> parse_u64_decimal(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  uint64_t value = 0;
  for (char c : text) {
    if (!is_digit(c)) return std::nullopt;
    const uint64_t digit = static_cast<uint64_t>(c - '0');
    // Tests whether value * 10 + digit would pass the maximum, without computing it. For
    // 18446744073709551615 the last digit 5 still passes; a final 6 lowers the limit by one and is
    // refused.
    if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

std::optional<__int128> parse_i128_decimal(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  // Accumulate towards the sign so that the most negative value reads too.
  constexpr __int128 max = static_cast<__int128>(~static_cast<unsigned __int128>(0) >> 1);
  constexpr __int128 min = -max - 1;
  __int128 value = 0;
  for (char c : text) {
    if (!is_digit(c)) return std::nullopt;
    const int digit = c - '0';
    if (negative) {
      // Division truncates toward zero, which makes the test exact for negative limits. With an
      // 8-bit range, -12 followed by 8 meets the limit (-128 + 8) / 10 = -12 and passes; followed
      // by 9 the limit is -11 and it is refused.
      if (value < (min + digit) / 10) return std::nullopt;
      value = value * 10 - digit;
    } else {
      if (value > (max - digit) / 10) return std::nullopt;
      value = value * 10 + digit;
    }
  }
  return value;
}

namespace {

// Only the text is folded, so lower_word must be given in lower case. Bytes outside A to Z must
// match exactly.
bool equals_ignoring_ascii_case(std::string_view text, std::string_view lower_word) {
  if (text.size() != lower_word.size()) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if ((c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c) != lower_word[i]) return false;
  }
  return true;
}

// The decimal syntax shared by both readers; the value may be infinite when it overflows.
std::optional<double> parse_decimal_double(std::string_view text) {
  size_t pos = 0;
  if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) ++pos;
  const size_t integer_digits = digits_at(text, pos);
  pos += integer_digits;
  size_t fraction_digits = 0;
  if (pos < text.size() && text[pos] == '.') {
    ++pos;
    fraction_digits = digits_at(text, pos);
    pos += fraction_digits;
  }
  // Either side of the point may lack digits, but not both: "5." and ".5" are read, "." is not.
  if (integer_digits + fraction_digits == 0) return std::nullopt;
  if (pos < text.size() && (text[pos] == 'e' || text[pos] == 'E')) {
    ++pos;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) ++pos;
    const size_t exponent_digits = digits_at(text, pos);
    // An exponent mark without digits spoils the whole text, so "1e" is refused and not read as 1.
    if (exponent_digits == 0) return std::nullopt;
    pos += exponent_digits;
  }
  // "0x10" stops at the x and is refused here, so strtod never gets to apply its own hexadecimal
  // syntax.
  if (pos != text.size()) return std::nullopt;
  // The grammar is checked; strtod does the correctly rounded conversion, in the C locale so
  // that the user's locale (decimal comma) cannot change the reading.
  static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  // strtod reads up to a terminating zero, which a string_view need not have, hence the copy.
  const std::string terminated(text);
  return strtod_l(terminated.c_str(), nullptr, c_locale);
}

int hex_digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// One optional sign, then hexadecimal digits; the value must fit in a signed 64-bit integer.
std::optional<int64_t> parse_i64_hex(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  // Accumulate towards the sign so that the most negative value reads too.
  int64_t value = 0;
  for (char c : text) {
    const int digit = hex_digit_value(c);
    if (digit < 0) return std::nullopt;
    if (negative) {
      if (value < (INT64_MIN + digit) / 16) return std::nullopt;
      value = value * 16 - digit;
    } else {
      // 8000000000000000 (2^63) is refused here, while the same digits after a minus sign are read
      // by the branch above.
      if (value > (INT64_MAX - digit) / 16) return std::nullopt;
      value = value * 16 + digit;
    }
  }
  return value;
}

}  // namespace

std::optional<double> parse_finite_double(std::string_view text) {
  const auto value = parse_decimal_double(text);
  // "1e999" overflows to infinity and is refused; "1e-999" underflows to a finite value and is
  // kept.
  if (!value || !std::isfinite(*value)) return std::nullopt;
  return value;
}

std::optional<double> parse_double(std::string_view text) {
  std::string_view word = text;
  const bool negative = !word.empty() && word.front() == '-';
  if (!word.empty() && (word.front() == '+' || word.front() == '-')) word.remove_prefix(1);
  if (equals_ignoring_ascii_case(word, "inf") || equals_ignoring_ascii_case(word, "infinity")) {
    return negative ? -HUGE_VAL : HUGE_VAL;
  }
  if (equals_ignoring_ascii_case(word, "nan")) return negative ? -NAN : NAN;
  // Passes the full text, not the word, because the decimal reader handles the sign itself.
  return parse_decimal_double(text);
}

std::optional<double> graph_parse_f64(std::string_view text) {
  text = trim_unicode(text);
  // Decimal comes first, so "10" is ten and "1e5" is 100000; only text that fails here, such as
  // "ff", is read as hexadecimal (255).
  if (std::optional<double> value = parse_double(text)) return value;
  while (text.starts_with("0x")) text.remove_prefix(2);
  while (text.starts_with("0X")) text.remove_prefix(2);
  // The cast rounds to the nearest double when the integer needs more than 53 bits.
  if (std::optional<int64_t> value = parse_i64_hex(text)) return static_cast<double>(*value);
  return std::nullopt;
}

}  // namespace qv::text
