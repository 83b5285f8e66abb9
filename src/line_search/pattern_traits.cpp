#include "line_search/pattern_traits.h"

#include "line_search/literal_finder.h"

#include <algorithm>

namespace qv::line_search {
namespace {

bool is_flag_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// At `open`, the text after "(?": whether it is a flag group that switches multi-line mode off,
// such as "(?-m)", "(?i-ms:" or PCRE2's "(?^".
bool unsets_multiline(std::string_view rest) {
  if (!rest.empty() && rest[0] == '^') return true;
  bool after_minus = false;
  for (char c : rest) {
    if (c == '-') {
      after_minus = true;
    } else if (c == 'm') {
      if (after_minus) return true;
    } else if (!is_flag_letter(c)) {
      return false;
    }
  }
  return false;
}

// Read only from patterns without any `|`: one at the top level would let matches start otherwise.
std::optional<std::string> literal_prefix(std::string_view pattern) {
  if (pattern.find('|') != std::string_view::npos) return std::nullopt;
  constexpr std::string_view kMeta = "\\^$.?*+()[]{}";
  const std::size_t plain = std::min(pattern.find_first_of(kMeta), pattern.size());
  std::string_view prefix = pattern.substr(0, plain);
  if (plain < pattern.size() && std::string_view("?*+{").find(pattern[plain]) != std::string_view::npos) {
    // The repetition takes the last character, all its bytes when it is not ASCII.
    while (!prefix.empty() && (static_cast<unsigned char>(prefix.back()) & 0xC0) == 0x80) prefix.remove_suffix(1);
    if (!prefix.empty()) prefix.remove_suffix(1);
  }
  if (prefix.empty()) return std::nullopt;
  return std::string(prefix);
}

}  // namespace

PatternTraits read_pattern_traits(std::string_view pattern) {
  PatternTraits traits;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    const char c = pattern[i];
    const std::string_view rest = pattern.substr(i + 1);
    if (c == '\\') {
      if (rest.empty()) break;
      switch (rest[0]) {
        case 'A':
        case 'z':
        case 'Z':
        case 'G':
        case 'K': traits.looks_past_line = true; break;
        default: break;
      }
      ++i;  // the escaped character is never a metacharacter
    } else if (c == '$') {
      traits.may_assert_line_end = true;
    } else if (c == '(' && !rest.empty()) {
      if (rest[0] == '*') {
        traits.looks_past_line = true;
      } else if (rest[0] == '?') {
        const std::string_view group = rest.substr(1);
        if (group.starts_with("=") || group.starts_with("!") || group.starts_with("<=") || group.starts_with("<!") ||
            unsets_multiline(group)) {
          traits.looks_past_line = true;
        }
      }
    }
  }
  traits.required_literal = required_literal(pattern);
  traits.literal_prefix = literal_prefix(pattern);
  return traits;
}

}  // namespace qv::line_search
