/*
 * Checks how placeholders in a replacement template are filled in and which ranges of the output
 * are recorded for them. Each case calls a small wrapper that supplies empty tables by default,
 * then compares the filled text, the map from key to ranges, or both. A placeholder can draw on
 * numbered captures, the slot table, group names or composed values, and one that resolves to
 * nothing stays in the text as written.
 */
#include "regex_analysis/engine/replacement_template.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace qv::regex_analysis::executor {
namespace {

using Ranges = std::vector<text::Span>;

FilledTemplate fill(std::string_view tmpl, const std::vector<std::string>& captures, const SlotTable& slots = {},
                    const Compositions& compositions = {}, const text::GroupNames& names = {},
                    std::string_view fallback = "line") {
  return substitute_with_positions(tmpl, captures, names, compositions, slots, fallback);
}

// "$name" and "$9" have no source here, so they stay in the text and get no entry in the position
// map. They still take up room: "$name" fills bytes 6 to 11, which puts X at 12.
TEST(ReplacementTemplate, ResolvesEachFormAndLeavesTheRestAsWritten) {
  const auto out = fill("[$1] $2.1 $name $b.x $9 $ end$", {"a=b", "a", "b"}, {{"2.1", "b"}, {"b.x", "X"}});
  EXPECT_EQ(out.text, "[a] b $name X $9 $ end$");
  EXPECT_EQ(out.positions, (PositionsMap{{"1", {{1, 2}}}, {"2.1", {{4, 5}}}, {"b.x", {{12, 13}}}}));
}

TEST(ReplacementTemplate, TextOnlyCases) {
  struct Case {
    std::string_view tmpl;
    std::vector<std::string> captures;
    SlotTable slots;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"$4.1", {"m", "1", "2", "3", "four"}, {}, "four.1"},              // missing copy slot: group then literal
      {"$3.s1", {"m", "1", "2", "three"}, {{"3.s1", "x"}}, "three.s1"},  // split keys are not reachable
      {"$part1", {"m"}, {{"part1", "p"}}, "p"},
      {"$$1", {"m", "one"}, {}, "$one"},
      {"$", {"m"}, {}, "$"},
      {"$1$", {"m", "one"}, {}, "one$"},
      {"$0", {"", "x"}, {}, "line"},  // empty whole match: the fallback
      {"$0", {"whole"}, {}, "whole"},
      {"$0 $1", {}, {}, "$0 $1"},               // no positional captures at all
      {"$b.1 $1", {}, {{"b.1", "B"}}, "B $1"},  // multi-pattern row
      {"$b.1.", {}, {{"b.1", "B"}}, "B."},      // trailing dots are not part of the key
      {"$a.1.2", {}, {{"a.1.2", "S"}}, "S"},
      {"$b.q", {}, {{"b", "bee"}}, "bee.q"},  // scoped miss falls back to the letter as a name
      {"$99999999999999999999 ${1} $ 1 $é", {"m", "x"}, {}, "$99999999999999999999 ${1} $ 1 $é"},
      {"$04", {"m", "1", "2", "3", "four"}, {}, "four"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(fill(c.tmpl, c.captures, c.slots).text, c.expected) << c.tmpl;
  }
}

TEST(ReplacementTemplate, CompositionShowsValueThenCopiesWithTheirOwnRanges) {
  // The composed text stands in for the plain capture "5". Its part ranges are relative to that
  // text, so the "<" in front moves each by one: 2.2 goes from 2..4 to 3..5.
  const Compositions compositions = {{2, {"55:5", {{"2", 0, 1}, {"2.1", 1, 2}, {"2.2", 2, 4}}}}};
  const auto out = fill("<$2>", {"a=5", "a", "5"}, {}, compositions);
  EXPECT_EQ(out.text, "<55:5>");
  EXPECT_EQ(out.positions, (PositionsMap{{"2", {{1, 2}}}, {"2.1", {{2, 3}}}, {"2.2", {{3, 5}}}}));
}

TEST(ReplacementTemplate, NamedGroupsUseTheGroupElseASlotOfThatName) {
  // The list is indexed by group number, so entry 0 is the unnamed whole match. Ranges of a named
  // group are filed under its number, as "1" and not "key".
  const text::GroupNames names = {std::nullopt, std::string("key"), std::string("val")};
  const Compositions compositions = {{2, {"V", {{"2", 0, 1}}}}};
  const auto out = fill("$key=$val $missing", {"k=v", "k", "v"}, {{"missing", "slot"}}, compositions, names);
  EXPECT_EQ(out.text, "k=V slot");
  EXPECT_EQ(out.positions, (PositionsMap{{"1", {{0, 1}}}, {"2", {{2, 3}}}, {"missing", {{4, 8}}}}));
  // A name whose group the row does not have goes to the slot table.
  EXPECT_EQ(fill("$val", {"k"}, {{"val", "s"}}, {}, names).text, "s");
}

TEST(ReplacementTemplate, PositionsCountBytesAndRepeatedKeysGetEveryRange) {
  // "é" takes two bytes in UTF-8, so the first "xy" starts at 2, not 1.
  const auto out = fill("é$1 $1", {"m", "xy"});
  EXPECT_EQ(out.text, "éxy xy");
  EXPECT_EQ(out.positions.at("1"), (Ranges{{2, 4}, {5, 7}}));
  // The leading zero is dropped from the recorded key too.
  EXPECT_EQ(fill("$04", {"m", "1", "2", "3", "four"}).positions.count("4"), 1u);
}

}  // namespace
}  // namespace qv::regex_analysis::executor
