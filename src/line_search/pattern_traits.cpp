#include "line_search/pattern_traits.h"

#include "line_search/literal_finder.h"

#include <algorithm>
#include <cctype>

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

using ByteSet = std::bitset<256>;

bool is_ascii_punctuation(char c) { return c > ' ' && c < 0x7F && !std::isalnum(static_cast<unsigned char>(c)); }

// The byte a class member at `i` stands for (a plain ASCII character or escaped punctuation),
// with `i` moved past it; none for anything else.
std::optional<unsigned char> class_member(std::string_view body, std::size_t& i) {
  char c = body[i];
  if (c == '\\') {
    if (i + 1 >= body.size() || !is_ascii_punctuation(body[i + 1])) return std::nullopt;
    c = body[++i];
  } else if (static_cast<unsigned char>(c) >= 0x80 || c == '[') {
    // A character of several bytes is no single byte; `[` may open a POSIX class.
    return std::nullopt;
  }
  ++i;
  return static_cast<unsigned char>(c);
}

// The bytes of a class body (between `[` and its `]`) of ASCII characters and ranges alone.
std::optional<ByteSet> class_bytes(std::string_view body) {
  if (body.empty() || body[0] == '^') return std::nullopt;
  ByteSet bytes;
  for (std::size_t i = 0; i < body.size();) {
    const auto low = class_member(body, i);
    if (!low) return std::nullopt;
    auto high = low;
    if (i + 1 < body.size() && body[i] == '-') {
      ++i;
      high = class_member(body, i);
      if (!high || *high < *low) return std::nullopt;
    }
    for (unsigned b = *low; b <= *high; ++b) bytes.set(b);
  }
  return bytes;
}

// The byte sets of `rest` when it is a fixed run of single bytes, read conservatively: any
// syntax beyond plain characters, escaped punctuation and plain ASCII classes gives none.
std::optional<std::vector<ByteSet>> fixed_rest(std::string_view rest) {
  constexpr std::string_view kMeta = "^$.?*+()[]{}|";
  std::vector<ByteSet> places;
  for (std::size_t i = 0; i < rest.size(); ++i) {
    const char c = rest[i];
    ByteSet& place = places.emplace_back();
    if (c == '\\') {
      if (i + 1 >= rest.size() || !is_ascii_punctuation(rest[i + 1])) return std::nullopt;
      place.set(static_cast<unsigned char>(rest[++i]));
    } else if (c == '[') {
      // A `]` right after the opening is a member.
      std::size_t end = i + 1;
      if (end < rest.size() && rest[end] == ']') ++end;
      for (; end < rest.size() && rest[end] != ']'; ++end) {
        if (rest[end] == '\\') ++end;
      }
      if (end >= rest.size()) return std::nullopt;
      auto bytes = class_bytes(rest.substr(i + 1, end - i - 1));
      if (!bytes) return std::nullopt;
      place = *bytes;
      i = end;
    } else if (kMeta.find(c) != std::string_view::npos) {
      return std::nullopt;
    } else {
      place.set(static_cast<unsigned char>(c));
    }
  }
  return places;
}

// Each alternative's literal prefix and what follows it when that is fixed; none when an
// alternative has no prefix.
void read_alternative_starts(std::string_view pattern, PatternTraits& traits) {
  const auto alternatives = top_level_alternatives(pattern);
  if (!alternatives) return;
  for (std::string_view alternative : *alternatives) {
    std::optional<std::string> prefix = literal_prefix(alternative);
    if (!prefix) {
      traits.literal_prefixes.clear();
      traits.fixed_rests.clear();
      return;
    }
    traits.fixed_rests.push_back(fixed_rest(alternative.substr(prefix->size())));
    traits.literal_prefixes.push_back(std::move(*prefix));
  }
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
  read_alternative_starts(pattern, traits);
  return traits;
}

}  // namespace qv::line_search
