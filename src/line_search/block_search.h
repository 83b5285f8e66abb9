#pragma once
// Finds the lines of one block of whole lines in memory that a LineMatcher matches. The matcher
// (or the required literal) scans whole runs of lines at once and only the lines holding a
// candidate are looked at one by one; for patterns where that could differ from matching line by
// line (see LineMatcher::block_search_sound) the block is matched line by line. The result is that
// of line-by-line matching either way.
#include "line_search/line_matcher.h"
#include "line_search/literal_finder.h"

#include <any>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv::line_search {

// Block search runs over windows of about this many bytes, so that a cancel is seen between
// windows even when one engine call is slow.
inline constexpr std::size_t kWindowBytes = std::size_t{64} << 10;

// What a line's text is: what the matcher sees and what a match reports.
enum class LineText {
  // The line's bytes without its line feed (a carriage return stays): the grep view.
  kWithoutLineFeed,
  // The line's bytes without every trailing carriage return and line feed, which must be valid
  // UTF-8: the view of the text sources.
  kWithoutLineBreaks,
};

struct MatchedLine {
  std::uint64_t number = 0;  // 0-based line index
  std::string text;          // as LineText defines it
  bool operator==(const MatchedLine&) const = default;
};

// What one search of a block finds.
struct BlockScan {
  std::uint64_t line_count = 0;
  std::vector<MatchedLine> matches;  // numbered from the block's first line
  std::any refined;
  std::optional<std::string> failure;  // the matcher gave up on line failure_line
  std::uint64_t failure_line = 0;
  bool cancelled = false;
  bool invalid_utf8 = false;
};

// Takes the lines a block search finds, in line order, straight from the block's bytes on the
// thread that searches it; what it makes of them is its own.
class MatchSink {
 public:
  virtual ~MatchSink() = default;
  // Whether the candidate `line` matches, when the sink answers that itself with the matcher's own
  // engine and pattern: the pass that confirms a match then also reads its groups for take_line.
  // None leaves the line to the matcher.
  virtual std::optional<bool> confirm(std::string_view /*line*/) { return std::nullopt; }
  // A matching line, numbered from the block's first line; `text` lives only during the call.
  virtual void take_line(std::uint64_t number, std::string_view text) = 0;
  // Whether take_line needs the lines' numbers. A sink that only counts lines says no: the search
  // then counts a run of lines once instead of up to every match, and the numbers it gives mean
  // nothing.
  virtual bool wants_line_numbers() const { return true; }
};

// `block` is a run of whole lines, each ended by a line feed (the last one possibly not).
// `literal`, when given, finds the literal every match contains; `cancel` may be null. The
// matching lines go to `sink`, or, without one, to the scan's `matches` as copies.
BlockScan search_block(std::string_view block, LineMatcher& matcher, const LiteralFinder* literal, LineText line_text,
                       const std::atomic<bool>* cancel, MatchSink* sink = nullptr);

}  // namespace qv::line_search
