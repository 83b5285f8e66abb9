#pragma once
// The engine-neutral matcher the line searcher drives. The built-in engine (RE2) and PCRE2 plug
// in behind it; the searcher never knows which one it has.
//
// A matcher answers two questions: does one line hold a match, and where is the first match in a
// block of whole lines. The second lets the searcher skip over non-matching lines at the speed of
// the engine's own scanning instead of paying one call per line; the searcher only relies on it
// when the matcher says a block search cannot miss a line that line-by-line matching would find.
#include "base/result.h"

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace qv::line_search {

// A half-open byte range [start, end) of a subject.
struct MatchSpan {
  std::size_t start = 0;
  std::size_t end = 0;
};

class LineMatcher {
 public:
  virtual ~LineMatcher() = default;

  // An independent matcher of the same pattern, for another thread.
  virtual std::unique_ptr<LineMatcher> fork() const = 0;

  // Whether `line` (one line without its line feed) holds a match. An error means the engine gave
  // up on this subject (a backtracking limit), not that there is no match.
  virtual qv::Result<bool> line_matches(std::string_view line) = 0;

  // The first match starting at or after `from` in `block`, a run of whole lines each ended by a
  // line feed (the last one possibly not), where `^` and `$` hold at every line's start and end.
  // Text before `from` counts as context.
  virtual qv::Result<std::optional<MatchSpan>> find_in_block(std::string_view block, std::size_t from) = 0;

  // Whether every match that line_matches finds inside a line is also found by find_in_block at
  // the same start. False when the pattern's assertions can look past a line's ends (look-around,
  // start or end of subject), which a line feed instead of the subject's edge would change.
  virtual bool block_search_sound() const = 0;

  // Whether a span that find_in_block gives is a match of the line that holds it; when not, it
  // only marks a line that may hold one, and line_matches decides.
  virtual bool block_hits_are_matches() const { return true; }

  // Whether the pattern may assert a line's end; a block search sees a line's end only at its line
  // feed, so it cannot stand in for lines whose text ends before a trailing carriage return.
  virtual bool may_assert_line_end() const = 0;

  // A literal that every match contains, when the pattern shows one: lines without it need no
  // matching at all.
  virtual const std::optional<std::string>& required_literal() const = 0;

  // Whether the required literal is a match by itself, so that a line holding it inside its text
  // matches without line_matches being asked.
  virtual bool literal_is_match() const { return false; }
};

}  // namespace qv::line_search
