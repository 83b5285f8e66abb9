#pragma once
// What a pattern's text tells about how far its assertions look, read conservatively: a false
// alarm only costs speed (line-by-line matching), a missed one would cost correct results.
#include <optional>
#include <string>
#include <string_view>

namespace qv::line_search {

struct PatternTraits {
  // Look-around, start/end-of-subject anchors, backtracking verbs or a flag group that turns
  // multi-line mode off: assertions that a line feed would answer differently from a line's edge.
  bool looks_past_line = false;
  // A `$` anywhere (end of line, or a literal in a class: both count).
  bool may_assert_line_end = false;
  // A literal every match contains (see literal_finder.h).
  std::optional<std::string> required_literal;
  // A literal every match starts with, when matched case-sensitively: the plain characters before
  // the first metacharacter of a pattern without `|`, less the last when a repetition follows it.
  std::optional<std::string> literal_prefix;
};

PatternTraits read_pattern_traits(std::string_view pattern);

}  // namespace qv::line_search
