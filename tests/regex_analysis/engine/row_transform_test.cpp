/*
 * Runs the row transformation end to end: an action list changes captures, then a template builds
 * the display text or, without one, the changed groups are spliced back into the line. A small
 * fixture holds the pattern, the actions and the state the call needs, and most cases push one row
 * through it and inspect the texts, captures, styles and decorations that come back. The last two
 * tests check the parsing of copy keys and the expansion of macros on their own.
 */
#include "regex_analysis/engine/row_transform.h"

#include "transform_fixtures.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace qv::regex_analysis::executor {
namespace {

using namespace testing;
using model::ResultLine;
using ::testing::ElementsAre;
using ::testing::Pair;

// A row as a one-pattern search leaves it: the line in the display text, entry 0 empty.
ResultLine searched(std::string line, std::vector<std::string> groups) {
  ResultLine::Parts row;
  row.display_text = std::move(line);
  row.captures.push_back("");
  for (auto& g : groups) row.captures.push_back(std::move(g));
  return row;
}

// Holds what one call needs, so a test sets only the parts it cares about. Stats, progress and the
// variable maps belong to the object and carry over from one run to the next; use a fresh object
// where that matters.
struct Transform {
  explicit Transform(std::string search, std::string replacement = "", std::vector<model::MappingAction> list = {})
      : pattern(std::move(search)), replace(std::move(replacement)), actions(std::move(list)) {}

  std::string pattern;
  std::string replace;
  std::vector<model::MappingAction> actions;
  ActionMacros macros;
  RunStats stats;
  CancelFlag cancel{false};
  std::vector<std::string> progress;
  VarMap user_vars, global_vars, local_vars, run_state;

  SearchRows run(std::vector<ResultLine> rows) {
    const ProgressFn report = [this](const std::string& text) { progress.push_back(text); };
    return apply_actions_then_replace(std::move(rows), pattern, replace, actions, macros, stats, cancel, report,
                                      user_vars, global_vars, local_vars, run_state);
  }
  ResultLine one(ResultLine row) {
    auto out = run({std::move(row)});
    // An EXPECT is needed here because gtest's ASSERT macros only work in functions returning
    // void.
    EXPECT_FALSE(out.cancelled);
    return out.rows.at(0);
  }
};

ActionParams amount(int32_t n) {
  ActionParams params;
  params.amount = n;
  return params;
}

TEST(RowTransform, NothingToDoLeavesRowsUntouched) {
  Transform t{"(a)"};
  const ResultLine row = searched("a", {"a"});
  EXPECT_EQ(t.one(row), row);
}

TEST(RowTransform, TemplateAloneBuildsTheDisplayText) {
  Transform t{R"((\w+)=(\d+))", "$2/$1/$0"};
  const ResultLine row = t.one(searched("a=5", {"a", "5"}));
  EXPECT_EQ(row.display_text(), "5/a/a=5");
  EXPECT_EQ(row.original_text(), "");
}

// The copies 2.1 and 2.2 follow the value of group 2, and the prefix touches the second copy
// alone: "5" + "5" + ":5" is "55:5". Spliced in after "a=", copy 2.2 covers bytes 4 to 6, where
// its colour must land.
TEST(RowTransform, CopiesFollowTheirValueWhenSplicedIntoTheLine) {
  ActionParams red;
  red.color = "#f00";
  Transform t{R"((\w+)=(\d+))",
              "",
              {on("2", ActionType::Duplicate, amount(2)), on("2.2", ActionType::Prefix, text_param(":")),
               on("2.2", ActionType::ForegroundColor, red)}};
  const ResultLine row = t.one(searched("a=5", {"a", "5"}));
  EXPECT_EQ(row.display_text(), "a=55:5");
  EXPECT_EQ(row.captures().at(2), "55:5");
  ASSERT_EQ(row.decorations().size(), 1u);
  EXPECT_EQ(row.decorations()[0].start, 4u);
  EXPECT_EQ(row.decorations()[0].end, 6u);
  EXPECT_EQ(row.capture_styles().at("2.2").fg_color, "#f00");
  EXPECT_EQ(row.scoped_captures().at("2.1"), "5");
  EXPECT_EQ(row.scoped_captures().at("2.2"), ":5");
}

// A Duplicate without an amount counts as one, so 1 + 3 gives copies 2.1 to 2.4 and "$2" shows
// five letters. An action aimed at "3.2" is enough to create that copy. Copy numbers start at 1,
// so "3.0" makes no slot and "$3.0" reads as "$3" followed by ".0".
TEST(RowTransform, DuplicateCountsAddUpAndCopyKeysGetSlots) {
  Transform t{"(a)(b)(c)",
              "$2 $3.2 $3.0",
              {on("2", ActionType::Duplicate), on("2", ActionType::Duplicate, amount(3)),
               on("3.2", ActionType::ToUpper), on("3.0", ActionType::ToUpper), on("3.s1", ActionType::ToUpper)}};
  const ResultLine row = t.one(searched("abc", {"a", "b", "c"}));
  EXPECT_EQ(row.display_text(), "bbbbb C cC.0");  // "$3" shows group 3 with its copy "3.2"
  EXPECT_TRUE(row.scoped_captures().contains("2.4"));
  EXPECT_FALSE(row.scoped_captures().contains("2.5"));
  EXPECT_FALSE(row.scoped_captures().contains("3.0"));
  EXPECT_FALSE(row.scoped_captures().contains("3.s1"));
}

TEST(RowTransform, SplitPartsAndSubParts) {
  ActionParams split;
  // The text field is the outer delimiter, the find field splits each part again, and the variable
  // name replaces the default "2.s1" style of key seen below. Parts are trimmed: the second piece
  // is " y:2" but is stored as "y:2".
  split.text = ",";
  split.var_name = "f";
  split.find = ":";
  Transform t{"(.*)", "", {on("1", ActionType::SplitCapture, split)}};
  const ResultLine row = t.one(searched("x:1, y:2", {"x:1, y:2"}));
  for (const auto& [key, value] : std::vector<std::pair<std::string, std::string>>{
           {"f1", "x:1"}, {"f2", "y:2"}, {"f1.1", "x"}, {"f1.2", "1"}, {"f2.1", "y"}, {"f2.2", "2"}}) {
    EXPECT_EQ(row.scoped_captures().at(key), value) << key;
  }

  ActionParams spaces;  // no delimiter: single spaces, empty parts still numbered
  Transform plain{
      "(x)(.*)", "", {on("2", ActionType::SplitCapture, spaces), on("2", ActionType::SplitCapture, text_param(""))}};
  // Two spaces stand between a and b, so the middle part is empty. Splitting the same group twice
  // writes the same keys again and does not add a fourth.
  const ResultLine parts = plain.one(searched("xa  b", {"x", "a  b"}));
  EXPECT_EQ(parts.scoped_captures().at("2.s1"), "a");
  EXPECT_EQ(parts.scoped_captures().at("2.s2"), "");
  EXPECT_EQ(parts.scoped_captures().at("2.s3"), "b");
  EXPECT_FALSE(parts.scoped_captures().contains("2.s4"));
}

// "$word" follows group 1 and shows its upper-case form. The "a." keys hold separate copies of the
// original value, so "a.1" stays "abc" and the prefix on "a.word" does not reach group 1.
TEST(RowTransform, AliasesAndNamesAreCopiesMadeBeforeTransformations) {
  Transform t{R"((?<word>\w+))",
              "$1 $a.1 $word $a.word",
              {on("1", ActionType::ToUpper), on("a.word", ActionType::Prefix, text_param("*"))}};
  const ResultLine row = t.one(searched("abc", {"abc"}));
  EXPECT_EQ(row.display_text(), "ABC abc ABC *abc");
  EXPECT_EQ(row.scoped_captures().at("word"), "ABC");
  EXPECT_EQ(row.scoped_captures().at("a.1"), "abc");
}

// This row has scoped captures but no positional ones, so "$1" stays as written. The upper-case
// value shows up in the display text while the stored scoped captures keep "val".
TEST(RowTransform, MultiPatternRowsReachTheDisplayTextOnly) {
  Transform t{"(x)", "$b.1 $1", {on("b.1", ActionType::ToUpper)}};
  ResultLine::Parts row;
  row.display_text = "line";
  row.scoped_captures = {{"b.0", "line"}, {"b.1", "val"}};
  const ResultLine out = t.one(row);
  EXPECT_EQ(out.display_text(), "VAL $1");
  EXPECT_EQ(out.scoped_captures(), row.scoped_captures);
}

// Numbered groups still work because their values come with the row. The name cannot be resolved,
// so "$addr" stays as written, and without a template the changed value is not spliced in, leaving
// "xy" as it was.
TEST(RowTransform, PatternTheBuiltInEngineRejects) {
  Transform t{"(?<addr>x)(?=y)", "$1 $addr", {on("1", ActionType::ToUpper)}};
  EXPECT_EQ(t.one(searched("xy", {"x"})).display_text(), "X $addr");
  t.replace.clear();
  EXPECT_EQ(t.one(searched("xy", {"x"})).display_text(), "xy");
}

// Group 2 lies inside group 1, whose own value did not change, so the line stays the same. The new
// "A" is visible only in the captures; splicing both groups would write overlapping ranges.
TEST(RowTransform, OnlyOuterGroupsAreSpliced) {
  Transform t{"((a)b)", "", {on("2", ActionType::ToUpper)}};
  const ResultLine row = t.one(searched("abc", {"ab", "a"}));
  EXPECT_EQ(row.display_text(), "abc");
  EXPECT_EQ(row.captures().at(2), "A");
}

// A decoration needs a range in the display text, and "fixed" places no group. The style is still
// kept for the capture cell, under both the number and the name of the group.
TEST(RowTransform, StylesForKeysTheTemplateDoesNotPlace) {
  ActionParams blue;
  blue.color = "#00f";
  Transform t{R"((?<num>\d+))", "fixed", {on("1", ActionType::BackgroundColor, blue)}};
  const ResultLine row = t.one(searched("12", {"12"}));
  EXPECT_TRUE(row.decorations().empty());
  EXPECT_THAT(row.capture_styles(), ElementsAre(Pair("1", model::CaptureCellStyle{std::nullopt, "#00f"}),
                                                Pair("num", model::CaptureCellStyle{std::nullopt, "#00f"})));
}

// Group changes are spliced in first, giving "a<bc", and key "0" then works on that whole line
// although it is listed last here. Its result goes to the display text and capture 0, while
// capture 1 keeps its lower-case "<b".
TEST(RowTransform, WholeLineTransformationsRunOnTheDisplayText) {
  Transform t{"(b)", "", {on("1", ActionType::Prefix, text_param("<")), on("0", ActionType::ToUpper)}};
  const ResultLine row = t.one(searched("abc", {"b"}));
  EXPECT_EQ(row.display_text(), "A<BC");
  EXPECT_EQ(row.captures().at(0), "A<BC");
  EXPECT_EQ(row.captures().at(1), "<b");
}

// A cancelled run still hands back its rows. The line is saved as the original text, but the
// template is not applied, so the display text has no "!".
TEST(RowTransform, CancelBeforeTheFirstRowOnlyFillsTheOriginalText) {
  Transform t{"(a)", "$1!"};
  t.cancel = true;
  const auto out = t.run({searched("a", {"a"})});
  EXPECT_TRUE(out.cancelled);
  EXPECT_EQ(out.rows.at(0).original_text(), "a");
  EXPECT_EQ(out.rows.at(0).display_text(), "a");
}

// The running sum carries over from row to row, and the assignment after it stores the new total,
// so the template must read the variable anew per row: 1 on the first, 2500 on the last. Progress
// is reported at rows 0, 1000 and 2000, with no closing message at 2500.
TEST(RowTransform, ProgressEveryThousandRowsAndVariablesPerRow) {
  Transform t{"(\\d+)", "%g:sum%", {on("1", ActionType::RunningSum), on("1", ActionType::AssignGlobalVar, [] {
                                      ActionParams p;
                                      p.var_name = "sum";
                                      return p;
                                    }())}};
  std::vector<ResultLine> rows(2500, searched("1", {"1"}));
  const auto out = t.run(std::move(rows));
  EXPECT_THAT(t.progress, ElementsAre("Applying actions... 0/2500", "Applying actions... 1000/2500",
                                      "Applying actions... 2000/2500"));
  EXPECT_EQ(out.rows.at(0).display_text(), "1");
  EXPECT_EQ(out.rows.at(2499).display_text(), "2500");
}

// A copy key is a group number, a dot and a copy number of at least 1. A leading plus is accepted,
// but a minus, a letter, a missing half or a third part gives no value.
TEST(DuplicateKey, Parsing) {
  using Key = std::optional<std::pair<std::uint64_t, std::uint64_t>>;
  EXPECT_EQ(parse_duplicate_key("4.1"), (Key{{4, 1}}));
  EXPECT_EQ(parse_duplicate_key("+4.2"), (Key{{4, 2}}));
  for (const char* bad : {"4.0", "4.s1", "a.1", "4.1.2", ".1", "4.", "4", "-4.1"}) {
    EXPECT_EQ(parse_duplicate_key(bad), std::nullopt) << bad;
  }
}

TEST(ExpandMacroActions, OneLevelAtTheMacrosPlace) {
  ActionMacros macros;
  // The macro contains a call to itself. Expanding one level leaves that inner call in the list as
  // an ordinary entry, so expansion ends.
  macros["m"] = {"m", {on("1", ActionType::ToUpper), on("1", ActionType::Macro, text_param("m"))}};
  // Names must match exactly: " m" with its leading space finds no macro, and that action stays in
  // place, as does the one without a name.
  const std::vector<model::MappingAction> list = {
      on("1", ActionType::Trim), on("1", ActionType::Macro, text_param("m")),
      on("1", ActionType::Macro, text_param(" m")), on("1", ActionType::Macro)};
  std::vector<ActionType> kinds;
  for (const auto& a : expand_macro_actions(list, macros)) kinds.push_back(a.action_type);
  EXPECT_THAT(kinds, ElementsAre(ActionType::Trim, ActionType::ToUpper, ActionType::Macro, ActionType::Macro,
                                 ActionType::Macro));
}

}  // namespace
}  // namespace qv::regex_analysis::executor
