/*
 * Guards the JSON library's parser with a cheap depth scan that builds nothing. parse_outside runs
 * nesting_within first and returns the parser's syntax errors as results instead of exceptions.
 */
#include "json/outside.h"

#include <nlohmann/json.hpp>

namespace qv::json {

bool nesting_within(std::string_view text, std::size_t limit) {
  std::size_t depth = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      // Skips the escaped character, so \" does not end the string and brackets after it stay
      // uncounted.
      if (c == '\\')
        ++i;
      else if (c == '"')
        in_string = false;
      continue;
    }
    switch (c) {
      case '"': in_string = true; break;
      case '[':
      case '{':
        if (++depth > limit) return false;
        break;
      case ']':
      case '}':
        // Stray closing brackets must not wrap the unsigned depth below zero; judging them is left
        // to the parser.
        if (depth > 0) --depth;
        break;
      default: break;
    }
  }
  return true;
}

Result<nlohmann::json> parse_outside(std::string_view text) {
  if (!nesting_within(text)) return errorf("JSON nests deeper than {} levels", kMaxNesting);
  try {
    return nlohmann::json::parse(text);
  } catch (const nlohmann::json::parse_error& failure) {
    return error(failure.what());
  }
}

}  // namespace qv::json
