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

// The plain characters an alternative without a `|` of its own at its top level starts with.
std::optional<std::string> literal_prefix(std::string_view alternative) {
  constexpr std::string_view kMeta = "\\^$.?*+()[]{}|";
  const std::size_t plain = std::min(alternative.find_first_of(kMeta), alternative.size());
  std::string_view prefix = alternative.substr(0, plain);
  if (plain < alternative.size() && std::string_view("?*+{").find(alternative[plain]) != std::string_view::npos) {
    // The repetition takes the last character, all its bytes when it is not ASCII.
    while (!prefix.empty() && (static_cast<unsigned char>(prefix.back()) & 0xC0) == 0x80) prefix.remove_suffix(1);
    if (!prefix.empty()) prefix.remove_suffix(1);
  }
  if (prefix.empty()) return std::nullopt;
  return std::string(prefix);
}

// Whether the text after "(?" is a flag group without a body, such as "i)" or "-s)": its flags
// hold to the end of the enclosing group, across the `|` that follow.
bool sets_flags_onwards(std::string_view rest) {
  const std::size_t end = rest.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ-");
  return end != std::string_view::npos && end > 0 && rest[end] == ')';
}

// The alternatives of the top level, split at each `|` outside escapes, groups and classes; none
// where that reading is unsure (quoted text, a class holding `[`, brackets that do not pair up, a
// flag group that reaches into later alternatives).
std::optional<std::vector<std::string_view>> top_level_alternatives(std::string_view pattern) {
  std::vector<std::string_view> alternatives;
  std::size_t depth = 0;
  std::size_t start = 0;
  bool flags_onwards = false;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    const char c = pattern[i];
    if (c == '\\') {
      // Quoted text (`\Q…\E`) may hold any bracket.
      if (++i < pattern.size() && pattern[i] == 'Q') return std::nullopt;
    } else if (c == '[') {
      // A `]` right after the opening (or its `^`) is a member, not the end.
      std::size_t j = i + 1;
      if (j < pattern.size() && pattern[j] == '^') ++j;
      if (j < pattern.size() && pattern[j] == ']') ++j;
      for (; j < pattern.size() && pattern[j] != ']'; ++j) {
        if (pattern[j] == '[') return std::nullopt;
        if (pattern[j] == '\\') ++j;
      }
      if (j >= pattern.size()) return std::nullopt;
      i = j;
    } else if (c == '(') {
      if (pattern.substr(i + 1).starts_with("?") && sets_flags_onwards(pattern.substr(i + 2))) flags_onwards = true;
      ++depth;
    } else if (c == ')') {
      if (depth == 0) return std::nullopt;
      --depth;
    } else if (c == '|' && depth == 0) {
      alternatives.push_back(pattern.substr(start, i - start));
      start = i + 1;
    }
  }
  if (depth != 0) return std::nullopt;
  alternatives.push_back(pattern.substr(start));
  if (alternatives.size() > 1 && flags_onwards) return std::nullopt;
  return alternatives;
}

std::vector<std::string> literal_prefixes(std::string_view pattern) {
  const auto alternatives = top_level_alternatives(pattern);
  if (!alternatives) return {};
  std::vector<std::string> prefixes;
  for (std::string_view alternative : *alternatives) {
    std::optional<std::string> prefix = literal_prefix(alternative);
    if (!prefix) return {};
    prefixes.push_back(std::move(*prefix));
  }
  return prefixes;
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
  traits.literal_prefixes = literal_prefixes(pattern);
  return traits;
}

}  // namespace qv::line_search
