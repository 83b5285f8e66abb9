#pragma once
// What a pattern's text tells about how far its assertions look, read conservatively: a false
// alarm only costs speed (line-by-line matching), a missed one would cost correct results.
#include <bitset>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv::line_search {

struct PatternTraits {
  // Look-around, start/end-of-subject anchors, backtracking verbs or a flag group that turns
  // multi-line mode off: assertions that a line feed would answer differently from a line's edge.
  bool looks_past_line = false;
  // A `$` anywhere (end of line, or a literal in a class: both count).
  bool may_assert_line_end = false;
  // A literal every match contains (see literal_finder.h).
  std::optional<std::string> required_literal;
  // Literals one of which every match starts with, when matched case-sensitively: for each
  // alternative of the top level, the plain characters before its first metacharacter, less the
  // last when a repetition follows it. Empty when an alternative has none, or the reading is unsure.
  std::vector<std::string> literal_prefixes;
  // For each of `literal_prefixes`, the rest of its alternative when that is a fixed run of single
  // bytes (plain characters, escaped punctuation, classes of ASCII characters alone), each entry
  // the bytes its place takes: the alternative matches where its prefix stands exactly when the
  // bytes after it are in their sets, which needs no engine to tell. None for any other rest.
  std::vector<std::optional<std::vector<std::bitset<256>>>> fixed_rests;
};

PatternTraits read_pattern_traits(std::string_view pattern);

}  // namespace qv::line_search
