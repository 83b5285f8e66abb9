#pragma once
// The one regular-expression engine of the system: RE2 (linear time, no backtracking) behind a
// small interface. Every pattern a user writes is compiled here.
//
// Dialect (see text/regex_dialect.h for the exact rewriting):
//   - named groups as `(?<name>…)` or `(?P<name>…)`; groups are numbered by opening parenthesis;
//   - `\d \s \w` and their negations are Unicode-aware, also inside bracket classes;
//   - `(?i)` case folding, `\p{…}` properties and scripts are Unicode;
//   - `\b` and `\B` are ASCII word boundaries (RE2 has no Unicode boundary);
//   - no look-around, no back-references, no class set operations (refused with an error).
// Matching is leftmost-first in UTF-8 mode; positions are byte offsets into the subject, end
// exclusive. Invalid UTF-8 in a subject never fails: such bytes simply match no character class.
//
// Threads: a Regex may be used from several threads at once, but RE2 then shares one lazily built
// automaton behind a lock and does not scale. Give each worker thread its own copy, made on that
// thread. A copy compiles the pattern afresh, unless program sharing is on (RegexProgramSharing):
// then compiling and copying take the calling thread's compiled program for the pattern, so a
// thread compiles and warms each pattern once, however many copies it makes.
//
// Typical use:
//   QV_TRY_ASSIGN(Regex re, Regex::compile(pattern));
//   Captures caps;
//   if (re.captures(line, caps)) { auto host = caps.named("host"); ... }
//   for (MatchCursor it(re, line); it.next(caps);) { ... caps.span(0) ... }
#include "base/result.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv::text {

// The engine's limits, which every pattern meets. RE2 matches in linear time, but on a matching
// line each character costs about the compiled program's size, and reading the groups of a match
// costs about its length times the number of groups. Past these limits a pattern is refused at
// compile time instead of taking gigabytes or seconds per line.
inline constexpr std::size_t kMaxGroupNesting = 250;
inline constexpr std::size_t kMaxCaptureGroups = 10'000;
// Past this many groups a search tries each place a match may start, anchored, instead of RE2's
// unanchored automaton: for a run of groups that all match where the text repeats, such as
// `(a)(a)(a)…` over "aaaa…", that automaton's states hold a thread per place tried, and building
// them costs seconds a line and more memory than its budget, after which RE2 falls back to its
// slowest engine. Anchored, a place costs at most the length it matches.
inline constexpr std::size_t kAnchoredScanGroups = 256;
inline constexpr std::size_t kMaxPatternBytes = 100'000;  // checked before parsing, which is slow on huge texts
inline constexpr std::size_t kMaxProgramSize = 200'000;   // compiled instructions
// The compiled program and its lazy automata together; Unicode classes make large programs, and
// RE2's own default (8 MiB) refuses ordinary patterns such as `\w{100}`. A ceiling, not an allocation.
inline constexpr std::int64_t kMaxMemoryBytes = std::int64_t{128} << 20;

struct RegexOptions {
  bool case_insensitive = false;
  // A search kind may narrow these.
  std::size_t max_group_nesting = kMaxGroupNesting;  // deeper patterns fail with "groups nest deeper than {} levels"
  std::int64_t max_memory_bytes = kMaxMemoryBytes;
};

// A half-open byte range [start, end) of the subject.
struct Span {
  size_t start = 0;
  size_t end = 0;
  size_t size() const { return end - start; }
  bool operator==(const Span&) const = default;
};

// The group names of one pattern, by group number; entry 0 (the whole match) and unnamed groups
// hold no name. Shared between a Regex, its copies and the Captures it fills.
using GroupNames = std::vector<std::optional<std::string>>;

// The groups of one match. Group 0 is the whole match. A group that took no part in the match
// has no span, which is distinct from a group that matched the empty text.
// Captures refer to the subject text: keep it alive while reading texts from here.
class Captures {
 public:
  // Number of groups, group 0 included (0 before the first successful match).
  size_t size() const { return spans_.size(); }
  bool matched(size_t group) const { return group < spans_.size() && spans_[group].has_value(); }
  std::optional<Span> span(size_t group) const { return group < spans_.size() ? spans_[group] : std::nullopt; }
  // Start offset of the group, or -1 when it did not take part (or does not exist).
  long long start(size_t group) const { return matched(group) ? static_cast<long long>(spans_[group]->start) : -1; }
  long long end(size_t group) const { return matched(group) ? static_cast<long long>(spans_[group]->end) : -1; }
  // The group's text, or nullopt when it did not take part.
  std::optional<std::string_view> text(size_t group) const;
  // The group's text, or "" when it did not take part.
  std::string_view text_or_empty(size_t group) const { return text(group).value_or(std::string_view{}); }
  // The text of the group called `name`; nullopt when no such group or it did not take part.
  std::optional<std::string_view> named(std::string_view name) const;
  const GroupNames& names() const;

 private:
  friend class Regex;
  std::string_view subject_;
  std::vector<std::optional<Span>> spans_;
  std::shared_ptr<const GroupNames> names_;
};

class Regex {
 public:
  // Compiles `pattern` in the dialect above. The error is the engine's description of the fault
  // (for example "missing ): (abc"); callers put their own prefix such as "Invalid regex: ".
  static Result<Regex> compile(std::string_view pattern, RegexOptions options = {});
  // Whether a refusal of `compile` came from the limits above rather than from syntax the dialect
  // lacks: a pattern refused so is one the engine would read, only too large.
  static bool is_limit_refusal(std::string_view refusal);

  // A matcher for the same pattern of its own, or with the calling thread's compiled program while
  // program sharing is on (see above).
  Regex(const Regex& other);
  Regex& operator=(const Regex& other);
  Regex(Regex&&) noexcept;
  Regex& operator=(Regex&&) noexcept;
  ~Regex();

  // The pattern as the user wrote it, and as handed to RE2.
  const std::string& pattern() const;
  const std::string& translated_pattern() const;
  const RegexOptions& options() const;

  // Number of capturing groups, group 0 not counted.
  size_t group_count() const;
  const GroupNames& group_names() const;
  // The number of the group called `name`.
  std::optional<size_t> group_index(std::string_view name) const;

  // Whether the pattern matches anywhere in `text` (the fastest test: no positions computed).
  bool is_match(std::string_view text) const;
  // The first match starting at or after byte `from`. Text before `from` still counts as context
  // for `^` and `\b`.
  std::optional<Span> find(std::string_view text, size_t from = 0) const;
  // Like find, filling every group into `out` (reused between calls to save allocations).
  // Returns false, and leaves `out` empty, when there is no match.
  bool captures(std::string_view text, Captures& out, size_t from = 0) const;

  // Like captures, for the first match that starts exactly at byte `at` (text before it still
  // counts as context).
  bool captures_at(std::string_view text, Captures& out, size_t at) const;

  // Whether a match starts exactly at byte `at` (text before it still counts as context).
  bool matches_at(std::string_view text, size_t at) const;

  // Every non-overlapping match, left to right (see MatchCursor for empty matches).
  std::vector<Span> find_all(std::string_view text) const;

 private:
  struct Impl;
  explicit Regex(std::unique_ptr<Impl> impl);
  bool captures_from(std::string_view text, Captures& out, size_t from, bool anchored) const;

  std::unique_ptr<Impl> impl_;
};

// While one of these lives anywhere in the process, each thread keeps the programs it compiles
// (its most recent few) and compiling or copying a Regex on that thread takes the kept program for
// the pattern. When the last one ends, every thread's kept programs are let go. A run of the
// analysis engine holds one for its length: its thousands of nodes and copies compile the same
// few patterns on the same few threads.
class RegexProgramSharing {
 public:
  RegexProgramSharing();
  ~RegexProgramSharing();
  RegexProgramSharing(const RegexProgramSharing&) = delete;
  RegexProgramSharing& operator=(const RegexProgramSharing&) = delete;
};

// Iterates the non-overlapping matches of a pattern in one subject, left to right. After a match
// the search continues at its end; an empty match that ends where the previous match ended is
// skipped, so `a*` over "baaa" yields [0,0) and [1,4). Keep the Regex and the text alive.
class MatchCursor {
 public:
  MatchCursor(const Regex& regex, std::string_view text) : regex_(&regex), text_(text) {}
  // The next match with all its groups; false when there is none left.
  bool next(Captures& out);
  // The next match's whole span only (cheaper than next when groups are not needed).
  std::optional<Span> next_span();

 private:
  template <typename Search>
  bool advance(Search search);

  const Regex* regex_;
  std::string_view text_;
  size_t pos_ = 0;
  std::optional<size_t> last_end_;
  bool done_ = false;
};

}  // namespace qv::text
