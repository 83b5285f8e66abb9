#pragma once
// The ASCII character and number shapes that tokenizing, normalising and pattern building share.
#include <algorithm>
#include <string_view>

namespace qv::regex_analysis::discovery::chars {

// Space, tab, line feed, form feed and carriage return (not vertical tab).
inline bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }
inline bool is_digit(char c) { return c >= '0' && c <= '9'; }
inline bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
inline bool is_hex_digit(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
inline bool is_hex_or_underscore(char c) { return is_hex_digit(c) || c == '_'; }

inline bool all_of(std::string_view text, bool (*pred)(char)) { return std::all_of(text.begin(), text.end(), pred); }
// One or more digits.
inline bool is_digits(std::string_view text) { return !text.empty() && all_of(text, is_digit); }
// Digits, ".", digits, split at the first ".".
inline bool is_decimal(std::string_view text) {
  const size_t dot = text.find('.');
  return dot != std::string_view::npos && is_digits(text.substr(0, dot)) && is_digits(text.substr(dot + 1));
}
// "0x" or "0X" and one or more hex digits or "_".
inline bool is_hex_number(std::string_view text) {
  return text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X') &&
         all_of(text.substr(2), is_hex_or_underscore);
}
// "[", then text that `inner` accepts, then "]".
inline bool is_bracketed(std::string_view text, bool (*inner)(std::string_view)) {
  return text.size() >= 2 && text.front() == '[' && text.back() == ']' && inner(text.substr(1, text.size() - 2));
}

}  // namespace qv::regex_analysis::discovery::chars
