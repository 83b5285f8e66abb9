/*
 * Checks how plain text is read out of a regex and how such text is then searched for. The first
 * two tests hold tables of patterns with the literal required_literal should give, or the prefixes
 * read_pattern_traits should give for the alternatives; a pattern that cannot be read with
 * certainty must give nothing. The finder tests build a LiteralFinder from a needle and, in most
 * cases, a sample text, then compare its offsets with fixed ones or with the standard string
 * search. The sample may differ from the text searched and must not change what is found.
 */
#include "line_search/literal_finder.h"

#include "line_search/pattern_traits.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace qv::line_search {
namespace {

// The longest run wins: ab?cdef falls apart at the optional b, and cdef is kept. A repeated
// character stays in if it must occur once, so abc+de gives abc, while the ? after a two-byte
// letter drops both of its bytes.
TEST(RequiredLiteral, TakesOnlyWhatEveryMatchContains) {
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"status=500 duration_ms=\\d+", "status=500 duration_ms="},
      {"ab?cdef", "cdef"},
      {"abc+de", "abc"},
      {"x{0,2}yz", "yz"},
      {"(foo|bar)baz", "baz"},
      {"foo|bar", std::nullopt},
      {"(?i)error", std::nullopt},
      {"(?i:error) at", " at"},
      {"[abc]de\\.f", "de.f"},
      {"\\x41BC", std::nullopt},
      {"\\d+ ms", " ms"},
      {"\\Qa.b\\E", "a.b"},
      {"caf\xC3\xA9?x", "caf"},
      {"a.b", std::nullopt},
      {"(*UTF)abc", std::nullopt},
      {"(?<name>\\w+)=abc", "=abc"},
  };
  for (const auto& [pattern, expected] : cases) EXPECT_EQ(required_literal(pattern), expected) << pattern;
}

// A prefix stops before a repeated character even where one is required: abc+de gives ab here, but
// abc as a required literal. It also stops at an escape, so a\.b gives only a. One alternative
// without a prefix empties the whole list.
TEST(LiteralPrefixes, TakeOnlyWhatEveryMatchStartsWith) {
  using Prefixes = std::vector<std::string>;
  const std::vector<std::pair<std::string, Prefixes>> cases = {
      {"duration_ms=([0-9]+)", {"duration_ms="}},
      {"abc+de", {"ab"}},
      {"ab{2}", {"a"}},
      {"caf\xC3\xA9?x", {"caf"}},
      {"\xC3\xA9+", {}},
      {"id=(a|b)", {"id="}},
      {"(?i)error", {}},
      {"^abc", {}},
      {"a\\.b", {"a"}},
      {"plain text", {"plain text"}},
      // Each alternative of the top level starts with its own literal, or none can be told.
      {"duration_ms=[0-9]|x1", {"duration_ms=", "x1"}},
      {"foo|ba+r|(baz)", {}},
      {"foo|", {}},
      {"a[|]b|c", {"a", "c"}},
      {"a[]|]b|c", {"a", "c"}},
      {"a\\|b|c", {"a", "c"}},
      // Readings it is unsure of: a flag reaching into the next alternative, quoted text, nested
      // classes, brackets that do not pair up.
      {"ab(?i)c|def", {}},
      {"a\\Q(\\E|b\\Q)\\E", {}},
      {"a[[:alpha:](]|b", {}},
      {"a)|b", {}},
      {"a(b|c", {}},
  };
  for (const auto& [pattern, expected] : cases)
    EXPECT_EQ(read_pattern_traits(pattern).literal_prefixes, expected) << pattern;
}

TEST(LiteralFinder, FindsEveryOccurrenceWhateverTheProbes) {
  const std::string hay = "xx status=200 duration_ms=1 status=500 duration_ms=2 status=500 duration_ms=";
  // The sample is empty, present in the text, or made of a byte the needle lacks.
  for (const std::string sample : {"", "status=200", "zzzz"}) {
    const LiteralFinder finder("status=500 duration_ms=", sample);
    std::vector<std::size_t> found;
    for (std::size_t at = finder.find(hay, 0); at != std::string_view::npos; at = finder.find(hay, at + 1)) {
      found.push_back(at);
    }
    // 28 is the 3 + 11 + 14 bytes before the first occurrence; the one at 53 ends on the last byte
    // of the text.
    EXPECT_EQ(found, (std::vector<std::size_t>{28, 53})) << sample;
  }
  EXPECT_EQ(LiteralFinder("ab").find("a", 0), std::string_view::npos);
  // The search may start inside a run: the pair at 2 overlaps the one at 1.
  EXPECT_EQ(LiteralFinder("aa").find("baaa", 2), 2u);
}

// Against a plain search, at every start and end of text around the wide probe steps.
TEST(LiteralFinder, AgreesWithAPlainSearchAtEveryOffset) {
  std::string hay;
  for (int i = 0; i < 40; ++i) hay += i % 7 == 0 ? "status=500 " : "status=200 ab ";
  for (const std::string needle : {"status=500", "0 s", "ab", "b s", "xyz"}) {
    const LiteralFinder finder(needle, hay.substr(0, 64));
    for (std::size_t size = 0; size <= 200; size += 13) {
      const std::string_view text = std::string_view(hay).substr(0, size);
      // The start also reaches text.size(), where nothing is left to search.
      for (std::size_t from = 0; from <= text.size(); ++from) {
        EXPECT_EQ(finder.find(text, from), text.find(needle, from)) << needle << " in " << size << " from " << from;
      }
    }
  }
}

// The counting search finds what the plain one does and counts the line feeds it passes, over
// text long enough for the wide steps to sum their counters more than once.
TEST(LiteralFinder, CountsTheLineFeedsOnTheWayToAnOccurrence) {
  std::string hay;
  // Rounds 0, 700 and 1400 write status=500, at offsets 0, 9100 and 18200, so a search for it
  // crosses long stretches without a hit.
  for (int i = 0; hay.size() < 20000; ++i) {
    hay += i % 700 == 0 ? "status=500 " : "status=200 ";
    hay += std::string(static_cast<std::size_t>(i % 5), i % 3 == 0 ? '\n' : '.');
  }
  const auto feeds_between = [&](std::size_t from, std::size_t to) {
    return static_cast<std::uint64_t>(std::count(hay.begin() + static_cast<std::ptrdiff_t>(from),
                                                 hay.begin() + static_cast<std::ptrdiff_t>(to), '\n'));
  };
  for (const std::string needle : {"status=500", "0 \n", "s", "xyz"}) {
    const LiteralFinder finder(needle, hay.substr(0, 64));
    for (std::size_t from = 0; from <= hay.size(); from += from < 300 ? 1 : 997) {
      // A start value of 5 shows that find adds to the counter and does not reset it.
      std::uint64_t feeds = 5;
      const std::size_t at = finder.find(hay, from, feeds);
      EXPECT_EQ(at, hay.find(needle, from)) << needle << " from " << from;
      // Counting stops where the occurrence begins, so a line feed inside the needle itself is
      // left out. A miss counts up to the end of the text.
      EXPECT_EQ(feeds, 5 + feeds_between(from, at == std::string_view::npos ? hay.size() : at))
          << needle << " from " << from;
    }
  }
  for (std::size_t size = 0; size <= 200; ++size) {
    EXPECT_EQ(count_line_feeds(std::string_view(hay).substr(0, size)), feeds_between(0, size)) << size;
  }
  EXPECT_EQ(count_line_feeds(hay), feeds_between(0, hay.size()));
}

TEST(LiteralFinder, IgnoresAsciiCaseOnlyWhenAsked) {
  // Long enough for the sixteen-wide probes, with '@' and '[' beside the letters' case bit.
  const std::string hay = "@[ERROR] x ------------------- error [Error] \u00C9rror EX";
  const struct {
    std::string needle;
    AsciiCase ascii_case;
    std::vector<std::size_t> found;
  } cases[] = {
      {"error", AsciiCase::kExact, {31}},
      {"error", AsciiCase::kIgnored, {2, 31, 38}},
      {"[ERROR]", AsciiCase::kIgnored, {1, 37}},
      {"`error{", AsciiCase::kIgnored, {}},
      {"rror", AsciiCase::kIgnored, {3, 32, 39, 47}},
      {"x", AsciiCase::kIgnored, {9, 53}},
      {"x", AsciiCase::kExact, {9}},
  };
  // The hit for rror at 47 follows the two bytes of the accented letter at 45 and 46. Ignoring
  // case, error is not found there, since only ASCII letters are folded.
  for (const auto& c : cases) {
    const LiteralFinder finder(c.needle, "sample", c.ascii_case);
    std::vector<std::size_t> found;
    for (std::size_t at = finder.find(hay, 0); at != std::string_view::npos; at = finder.find(hay, at + 1)) {
      found.push_back(at);
    }
    EXPECT_EQ(found, c.found) << c.needle;
  }
  // An empty needle is found right where the search starts, even at the end of the text.
  EXPECT_EQ(LiteralFinder("").find(hay, 5), 5u);
  EXPECT_EQ(LiteralFinder("").find(hay, hay.size()), hay.size());
}

}  // namespace
}  // namespace qv::line_search
