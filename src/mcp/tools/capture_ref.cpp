/*
 * Resolves the ways an agent can refer to a capture: by number, by group name, with a slot suffix
 * such as ".2", and with a scope letter that picks the main or an extra pattern. resolve() strips
 * the decoration and hands the rest to resolve_unscoped(), and value_in() applies the outcome to a
 * row. A separate scan checks the tokens of a replacement text against the compiled patterns.
 * resolve_capture_ref() at the end gives a form keyed by group number and knows no scope letters.
 */
#include "mcp/tools/capture_ref.h"

#include "regex_analysis/model/capture_helpers.h"
#include "text/regex.h"
#include "text/unicode.h"

#include <algorithm>
#include <charconv>
#include <set>

namespace qv::mcp::tools::capture_ref {
namespace {

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
bool all_digits(std::string_view text) { return std::all_of(text.begin(), text.end(), is_ascii_digit); }

// Decimal digits, with a leading "+" when `allow_plus`, that fit 64 bits.
std::optional<uint64_t> unsigned_number(std::string_view text, bool allow_plus) {
  if (allow_plus && text.starts_with('+')) text.remove_prefix(1);
  // Empty text would pass all_digits, so it is refused here; this also covers a lone "+".
  if (text.empty() || !all_digits(text)) return std::nullopt;
  uint64_t value = 0;
  const auto [end, failure] = std::from_chars(text.data(), text.data() + text.size(), value);
  // A number beyond 64 bits, such as 18446744073709551616, fails in from_chars and counts as no
  // number.
  if (failure != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::string_view without_leading_dollars(std::string_view reference) {
  // For text made only of dollars the search finds nothing; the min turns that into the size, so
  // substr gives empty text instead of throwing.
  return reference.substr(std::min(reference.find_first_not_of('$'), reference.size()));
}

// The position after the bracket class that opens at `at`; an unclosed class runs to the end.
size_t skip_class(std::string_view pattern, size_t at) {
  size_t i = at + 1;
  if (i < pattern.size() && pattern[i] == '^') ++i;
  // A "]" directly after "[" or "[^" is a literal member, so "[]a]" is one class and the scan
  // returns 4.
  if (i < pattern.size() && pattern[i] == ']') ++i;
  while (i < pattern.size()) {
    if (pattern[i] == '\\') {
      // An escape as the last character moves past the end; the loop condition catches that and
      // the size is returned.
      i += 2;
    } else if (pattern[i] == ']') {
      return i + 1;
    } else {
      ++i;
    }
  }
  return pattern.size();
}

// Where the name of a named group opening at `at` starts ("(?P<name>" or "(?<name>", but not the
// look-behinds "(?<=" and "(?<!"), or npos.
size_t group_name_start(std::string_view pattern, size_t at) {
  for (const std::string_view opener : {std::string_view("(?P<"), std::string_view("(?<")}) {
    const size_t name = at + opener.size();
    if (pattern.substr(at, opener.size()) == opener && name < pattern.size() && pattern[name] != '=' &&
        pattern[name] != '!') {
      return name;
    }
  }
  return std::string_view::npos;
}

// A scope letter prefix "L." with something after it.
bool has_scope(std::string_view reference) {
  // In a scoped reference the letter wins over a group of the same name: "b.1" is group 1 of scope
  // b. Slot 1 of a group named b in the main pattern has to be written "a.b.1".
  return reference.size() >= 3 && reference[0] >= 'a' && reference[0] <= 'z' && reference[1] == '.';
}

// The digits after the last "." of a reference with a non-empty base, as (base, slot).
std::optional<std::pair<std::string_view, uint64_t>> split_slot(std::string_view reference) {
  // Only the last dot splits, so "date.2.3" gives ("date.2", 3) and the caller handles what
  // remains.
  const size_t dot = reference.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  const std::optional<uint64_t> slot = unsigned_number(reference.substr(dot + 1), false);
  if (!slot) return std::nullopt;
  return std::pair{reference.substr(0, dot), *slot};
}

// What a template token can name in one pattern.
struct PatternGroups {
  std::set<std::string, std::less<>> names;
  uint64_t group_count = 1;  // with the whole match; 1 for a pattern the engine refuses

  explicit PatternGroups(std::string_view pattern) {
    auto compiled = text::Regex::compile(pattern);
    // A pattern that does not compile keeps the count of 1 and no names, so "0" is the only
    // reference it knows.
    if (!compiled.ok()) return;
    group_count = compiled->group_count() + 1;
    for (auto& [number, name] : regex_analysis::capture_helpers::CaptureSchema::for_regex(*compiled).groups) {
      names.insert(std::move(name));
    }
  }

  bool knows(std::string_view name) const {
    // With two groups the count is 3, so "2" is known and "3" is not.
    if (const std::optional<uint64_t> number = unsigned_number(name, false)) return *number < group_count;
    return names.contains(name);
  }
};

bool is_token_char(char c) {
  return is_ascii_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '.';
}

// Dots are token characters, so a full stop after a token is picked up with it; trimming turns
// "$1." back into group 1. Then the scope letter and any slots are removed, and only the group
// itself is looked up.
bool is_known_token(std::string_view token, const std::vector<PatternGroups>& patterns) {
  while (token.ends_with('.')) token.remove_suffix(1);
  if (token.empty()) return false;
  size_t scope = 0;
  if (has_scope(token)) {
    // Index 0 is the main pattern and also the default without a letter; b is index 1, the first
    // extra pattern.
    scope = static_cast<size_t>(token[0] - 'a');
    if (scope >= patterns.size()) return false;
    token.remove_prefix(2);
  }
  while (const auto slot = split_slot(token)) token = slot->first;
  return patterns[scope].knows(token);
}

}  // namespace

// Counts opening brackets in the pattern text without compiling it. In "(a)(?:b)(?<y>c)" the plain
// group is 1, "(?:" is not counted, and y gives 2.
std::optional<uint64_t> named_group_number(std::string_view pattern, std::string_view name) {
  uint64_t groups = 0;
  size_t i = 0;
  while (i < pattern.size()) {
    const char c = pattern[i];
    // An escaped character is skipped with its backslash, so "\(" opens no group and "\[" no
    // class.
    if (c == '\\') {
      i += 2;
    } else if (c == '[') {
      i = skip_class(pattern, i);
    } else if (c != '(') {
      ++i;
    } else if (i + 1 >= pattern.size() || pattern[i + 1] != '?') {
      ++groups;
      ++i;
    } else if (const size_t start = group_name_start(pattern, i); start != std::string_view::npos) {
      ++groups;
      // A name without its ">" runs to the end of the pattern, and the step after it ends the
      // scan.
      const size_t close = std::min(pattern.find('>', start), pattern.size());
      if (pattern.substr(start, close - start) == name) return groups;
      i = close + 1;
    } else {
      i += 2;  // "(?:", look-arounds, atomic groups, flags: no capture
    }
  }
  return std::nullopt;
}

ResolvedCaptureRef resolve_unscoped(std::string_view pattern, std::string_view reference) {
  if (const auto slot = split_slot(reference)) {
    ResolvedCaptureRef inner = resolve_unscoped(pattern, slot->first);
    // The outermost slot is set last and wins: "date.2.3" ends with slot 3, while the key keeps
    // all of them.
    inner.slot = slot->second;
    inner.key += "." + std::to_string(slot->second);
    return inner;
  }
  // A number counts as found without a look at the pattern; value_in() does the range check on the
  // row. The key is rewritten in plain form, so "+07" becomes "7".
  if (const std::optional<uint64_t> number = unsigned_number(reference, true)) {
    return {true, *number, std::nullopt, std::to_string(*number)};
  }
  const std::optional<uint64_t> group = named_group_number(pattern, reference);
  // An unknown name still keeps its text as the key, so a row that has a scoped capture under that
  // name can supply the value.
  return {group.has_value(), group.value_or(0), std::nullopt, std::string(reference)};
}

ResolvedCaptureRef resolve(std::string_view pattern, const std::vector<std::string>& extra_patterns,
                           std::string_view reference) {
  const std::string_view rest = without_leading_dollars(text::trim_unicode(reference));
  if (!has_scope(rest)) return resolve_unscoped(pattern, rest);
  const char scope = rest[0];
  const std::string_view inner = rest.substr(2);
  // Scope a is the main pattern and its letter is dropped, so "a.name" and "name" give the same
  // key. For the other scopes the letter stays in the key.
  if (scope == 'a') return resolve_unscoped(pattern, inner);
  const std::string prefix = {scope, '.'};
  const auto extra = static_cast<size_t>(scope - 'b');
  if (extra >= extra_patterns.size()) return {false, 0, std::nullopt, prefix + std::string(inner)};
  ResolvedCaptureRef resolved = resolve_unscoped(extra_patterns[extra], inner);
  resolved.key.insert(0, prefix);
  return resolved;
}

std::string value_for(std::string_view pattern, const std::vector<std::string>& extra_patterns,
                      std::string_view reference, const regex_analysis::model::ResultLine& row) {
  return std::string(value_in(resolve(pattern, extra_patterns, reference), row));
}

std::string_view value_in(const ResolvedCaptureRef& resolved, const regex_analysis::model::ResultLine& row) {
  const auto named = row.scoped_captures();
  // The capture stored under the key comes first. An empty one is passed over, so the numbered
  // group can still give a value.
  if (const auto scoped = named.find(resolved.key); scoped != named.end() && !scoped->second.empty()) {
    return scoped->second;
  }
  // A number is marked found even when it is too high, so without this bound "9" would read past
  // the row's captures; it gives empty text instead.
  if (resolved.found && resolved.group < row.capture_count()) return row.capture(resolved.group);
  return {};
}

// Returns the tokens with their dollar sign, each once and in order of first use: "$1 $x $x" with
// the pattern "(a)" gives just "$x".
std::vector<std::string> unknown_replacement_tokens(std::string_view replacement, std::string_view pattern,
                                                    const std::vector<std::string>& extra_patterns) {
  std::vector<PatternGroups> patterns;
  patterns.emplace_back(pattern);
  for (const std::string& extra : extra_patterns) patterns.emplace_back(extra);

  std::vector<std::string> unknown;
  size_t i = 0;
  // Stops one short of the end, since a single dollar as the last character starts no token.
  while (i + 1 < replacement.size()) {
    if (replacement[i] != '$') {
      ++i;
      continue;
    }
    // A doubled dollar is stepped over as a pair, so "$$1" contains no token.
    if (replacement[i + 1] == '$') {
      i += 2;
      continue;
    }
    const size_t start = i + 1;
    size_t end = start;
    while (end < replacement.size() && is_token_char(replacement[end])) ++end;
    // A dollar before any other character, as in "$-", is plain text.
    if (end == start) {
      ++i;
      continue;
    }
    const std::string_view token = replacement.substr(start, end - start);
    std::string written = "$" + std::string(token);
    if (!is_known_token(token, patterns) && std::find(unknown.begin(), unknown.end(), written) == unknown.end()) {
      unknown.push_back(std::move(written));
    }
    i = end;
  }
  return unknown;
}

}  // namespace qv::mcp::tools::capture_ref

namespace qv::mcp::tools::search {

// Names are turned into numbers in the key: with the pattern "(a)(?<y>b)", "y" gives key "2" and
// group 2, and "y.3" gives key "2.3" and group 2.
StoredCaptureRef resolve_capture_ref(std::string_view pattern, std::string_view reference) {
  using capture_ref::named_group_number;
  const std::string_view rest = capture_ref::without_leading_dollars(reference);
  if (rest.empty()) return {};
  if (const size_t dot = rest.rfind('.'); dot != std::string_view::npos) {
    const std::string_view base = rest.substr(0, dot);
    const std::string_view slot = rest.substr(dot + 1);
    if (!base.empty() && !capture_ref::all_digits(base) && capture_ref::all_digits(slot)) {
      const StoredCaptureRef inner = resolve_capture_ref(pattern, base);
      // Group 0 means the base was not resolved. The slot is then not split off, and "z.3" with no
      // group z ends as key "z.3" and group 0.
      if (inner.group != 0) return {inner.key + "." + std::string(slot), inner.group};
    }
  }
  if (const std::optional<uint64_t> number = capture_ref::unsigned_number(rest, true)) {
    return {std::to_string(*number), *number};
  }
  if (const std::optional<uint64_t> group = named_group_number(pattern, rest)) return {std::to_string(*group), *group};
  // Group 0 stands for the whole match as well as for an unknown name; the key tells them apart,
  // being "0" for the former and the reference text for the latter.
  return {std::string(rest), 0};
}

}  // namespace qv::mcp::tools::search
