#pragma once
// Trimming of values read from the environment and the command line.
#include <string_view>

namespace qv::text {

// `s` without ASCII white space (space, tab, line feed, carriage return, form feed, vertical tab)
// at either end.
inline std::string_view trim_white_space(std::string_view s) {
  const auto is_space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
  return s;
}

}  // namespace qv::text
