/*
 * Pins how a capture reference such as $host or $b.id.2 becomes a group number, a stored key or a
 * row's value, and which replacement tokens count as unknown. Most tests are tables of inputs and
 * expected results run against one shared pattern and one extra pattern. The prefix a. means the
 * main pattern and b. the first extra.
 */
#include "mcp/tools/capture_ref.h"

#include <gtest/gtest.h>

namespace qv::mcp::tools {
namespace {

using capture_ref::ResolvedCaptureRef;

// host is group 1 and the unnamed digits are group 2.
const std::string kPattern = R"((?P<host>\S+) took (\d+))";
const std::vector<std::string> kExtras = {R"(id=(?P<id>\d+))"};

TEST(CaptureRefTest, ResolveFollowsTheWorkedExample) {
  struct Case {
    std::string reference;
    ResolvedCaptureRef expected;
  };
  // Spaces, dollar signs, a plus and leading zeros are dropped, but a minus makes the reference
  // unknown. A plain number isn't checked against the pattern: 7 resolves although there are two
  // groups. $c.1 fails because there is only one extra pattern.
  for (const Case& c : std::vector<Case>{
           {"$host", {true, 1, std::nullopt, "host"}},
           {"host", {true, 1, std::nullopt, "host"}},
           {"$2", {true, 2, std::nullopt, "2"}},
           {"$02", {true, 2, std::nullopt, "2"}},
           {"$host.1", {true, 1, 1, "host.1"}},
           {"$a.host", {true, 1, std::nullopt, "host"}},
           {"$b.id", {true, 1, std::nullopt, "b.id"}},
           {"$c.1", {false, 0, std::nullopt, "c.1"}},
           {"$nope", {false, 0, std::nullopt, "nope"}},
           {" $$+7 ", {true, 7, std::nullopt, "7"}},
           {"$007", {true, 7, std::nullopt, "7"}},
           {"-7", {false, 0, std::nullopt, "-7"}},
           {"$$$", {false, 0, std::nullopt, ""}},
           {"$b.id.2", {true, 1, 2, "b.id.2"}},
           {"$1.2", {true, 1, 2, "1.2"}},
       }) {
    EXPECT_EQ(capture_ref::resolve(kPattern, kExtras, c.reference), c.expected) << c.reference;
  }
}

TEST(CaptureRefTest, NamedGroupsAreCountedFromThePatternText) {
  struct Case {
    std::string pattern;
    std::string name;
    std::optional<uint64_t> group;
  };
  // Only capturing groups are counted, so (?i), (?:b) and lookbehinds are skipped. Parentheses
  // inside a class or after a backslash are literal; in []()] the first bracket belongs to the
  // class. A repeated name gives its first group.
  for (const Case& c : std::vector<Case>{
           {R"((?i)(?P<lvl>\w+))", "lvl", 1},
           {R"((a)(?:b)(?<x>c))", "x", 2},
           {R"([(?P<x>])", "x", std::nullopt},
           {R"([]()](?P<x>y))", "x", 1},
           {R"(\((?P<x>y))", "x", 1},
           {R"((?<=a)(?<!b)(?P<x>c))", "x", 1},
           {R"((?P<x>a)(?P<x>b))", "x", 1},
           {R"((?P<other>a))", "x", std::nullopt},
       }) {
    EXPECT_EQ(capture_ref::named_group_number(c.pattern, c.name), c.group) << c.pattern;
  }
}

TEST(CaptureRefTest, StoredReferencesFollowTheWorkedExample) {
  struct Case {
    std::string reference;
    search::StoredCaptureRef expected;
  };
  // $host.1 and $1.1 share the key 1.1, but only the named form carries the group number. A
  // reference with a pattern prefix is kept as text with group 0.
  for (const Case& c : std::vector<Case>{
           {"$host", {"1", 1}},
           {"$host.1", {"1.1", 1}},
           {"$2", {"2", 2}},
           {"$1.1", {"1.1", 0}},
           {"$a.host", {"a.host", 0}},
           {"$nope", {"nope", 0}},
           {"$$", {"", 0}},
           {"+05", {"5", 5}},
       }) {
    EXPECT_EQ(search::resolve_capture_ref(kPattern, c.reference), c.expected) << c.reference;
  }
}

TEST(CaptureRefTest, ValueForPrefersANonEmptyScopedCapture) {
  regex_analysis::model::ResultLine::Parts row;
  // Indexed by group number, so db01 is host and 42 the digits.
  row.captures = {"", "db01", "42"};
  row.scoped_captures = {{"b.id", "7"}, {"host", ""}, {"host.1", "db02"}};
  // The scoped entry for host is empty, so the value falls back to group 1.
  EXPECT_EQ(capture_ref::value_for(kPattern, kExtras, "$a.host", row), "db01");
  EXPECT_EQ(capture_ref::value_for(kPattern, kExtras, "host", row), "db01");
  EXPECT_EQ(capture_ref::value_for(kPattern, kExtras, "$host.1", row), "db02");
  // No scoped entry exists for 2.5, so the value comes from group 2.
  EXPECT_EQ(capture_ref::value_for(kPattern, kExtras, "$2.5", row), "42");
  EXPECT_EQ(capture_ref::value_for(kPattern, kExtras, "$b.id", row), "7");
  EXPECT_EQ(capture_ref::value_for(kPattern, kExtras, "$9", row), "");
  EXPECT_EQ(capture_ref::value_for(kPattern, kExtras, "$nope", row), "");
}

TEST(CaptureRefTest, UnknownReplacementTokensAreListedOnceInOrder) {
  struct Case {
    std::string replacement;
    std::string pattern;
    std::vector<std::string> unknown;
  };
  const std::vector<std::string> none;
  // Unlike resolve, this checks numbers against the pattern, so $3 is unknown. $$ is a literal
  // dollar, and a trailing dot stays in the reported token. When the pattern can't compile, $0
  // still passes but even a group named in its text doesn't.
  for (const Case& c : std::vector<Case>{
           {"$host: $2 ms [$3] costs $$5 id=$b.id $c.1 $line.", kPattern, {"$3", "$c.1", "$line."}},
           {"", kPattern, none},
           {"plain text", kPattern, none},
           {"$$ $$$$", kPattern, none},
           {"$ and a trailing $", kPattern, none},
           {"$zz $zz", kPattern, {"$zz"}},
           {"$d.1 $a.2 $b.1.3", kPattern, {"$d.1"}},
           {"$host.2.3 $2.1", kPattern, none},
           {"$0 $1", "(unclosed", {"$1"}},
           {"$0 $x", "(unclosed(?P<x>a)", {"$x"}},
       }) {
    EXPECT_EQ(capture_ref::unknown_replacement_tokens(c.replacement, c.pattern, kExtras), c.unknown) << c.replacement;
  }
}

}  // namespace
}  // namespace qv::mcp::tools
