/*
 * Tests how conditions are evaluated and what the two actions built on them do with the answer.
 * CompareSelect swaps the value for one of two texts, while Conditional runs one of two lists of
 * actions on it. Both take a left side, an operator and a right side, which may come from the
 * value, a capture slot, a variable or an expression, depending on the action and mode. A side
 * that cannot be read as the mode requires makes the condition false.
 */
#include "regex_analysis/engine/conditions.h"

#include "transform_fixtures.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>

namespace qv::regex_analysis::executor {
namespace {

using namespace testing;

TEST(ParseNumericForCondition, ReadsEachFormat) {
  struct Case {
    std::string text;
    std::string format;
    std::optional<double> expected;
  };
  // Prefixes are stripped repeatedly and a sign may follow them, so "0x0x-a" is -10. Whole numbers
  // must fit in 64 signed bits: 2^63 is refused, but -2^63 is the lowest value that fits.
  const std::vector<Case> cases = {
      {" 0x1F ", "hex", 31},
      {"&H10", "hex", 16},
      {"0x0x-a", "hex", -10},
      {"1F", "decimal", std::nullopt},
      {"3.5", "decimal", std::nullopt},
      {"-42", "decimal", -42},
      {"0b101", "binary", 5},
      {"&B11", "binary", 3},
      {"1e3", "double", 1000},
      {"-inf", "double", -INFINITY},
      {"x", "double", std::nullopt},
      {"9223372036854775808", "decimal", std::nullopt},
      {"-9223372036854775808", "decimal", -9223372036854775808.0},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_numeric_for_condition(c.text, c.format), c.expected) << c.text;
  // NaN differs from itself, so it cannot be checked by equality in the table.
  EXPECT_TRUE(std::isnan(*parse_numeric_for_condition("NaN", "double")));
}

// Leaving the mode or operator unset lets a test reach the defaults, which are text comparison and
// equality.
ActionParams condition(std::optional<std::string> mode, std::optional<std::string> op, std::string value) {
  ActionParams params;
  params.condition_mode = std::move(mode);
  params.condition_operator = std::move(op);
  params.condition_value = std::move(value);
  return params;
}

std::string select(SequenceHarness& h, ActionParams params, std::string value) {
  return h.run({on("1", ActionType::CompareSelect, std::move(params))}, std::move(value));
}

TEST(CompareSelect, ReplacesOnlyTheValuesItMatches) {
  SequenceHarness h;
  // `find` holds the text for a match and `replace_with` the text for a miss. The comparison is by
  // text, so "00" does not match "0".
  ActionParams zero = condition(std::nullopt, std::nullopt, "0");
  zero.find = "zero";
  EXPECT_EQ(select(h, zero, "0"), "zero");
  EXPECT_EQ(select(h, zero, "00"), "00");
  // An empty miss text leaves the value alone and does not blank it.
  zero.replace_with = "";
  EXPECT_EQ(select(h, zero, "00"), "00");
  zero.replace_with = "other";
  EXPECT_EQ(select(h, zero, "00"), "other");
  // The harness adds up over its runs, and a run that changes nothing counts as well.
  EXPECT_EQ(h.stats.action_ops, 4u);
}

TEST(CompareSelect, SidesFromSlots) {
  SequenceHarness h;
  h.slots = {{"0", "whole"}, {"2", "W"}, {"3", "W"}};
  ActionParams by_slot = condition(std::nullopt, std::nullopt, "W");
  // The slot is only compared; the result still replaces the action's own value, "own".
  by_slot.lhs_capture_ref = "2";
  by_slot.find = "hit";
  EXPECT_EQ(select(h, by_slot, "own"), "hit");
  by_slot.lhs_capture_ref = "$2";  // a leading "$" finds no slot: an empty side
  EXPECT_EQ(select(h, by_slot, "own"), "own");
  ActionParams both = condition(std::nullopt, std::nullopt, "");
  // The right side now comes from a slot, and the left side is the value itself, "W".
  both.condition_value_source = "capture";
  both.rhs_capture_ref = "3";
  both.find = "same";
  EXPECT_EQ(select(h, both, "W"), "same");
  both.rhs_capture_ref.reset();  // slot "0"
  EXPECT_EQ(select(h, both, "whole"), "same");
}

TEST(CompareSelect, ConditionModesAndOperators) {
  struct Case {
    std::optional<std::string> mode;
    std::string op;
    std::optional<std::string> format;
    std::string left;
    std::string right;
    bool holds;
  };
  // In hex mode both sides are read as hex: "30" is 48, so 0x1F, which is 31, is not greater. For
  // doubles "==" allows a small difference but "<=" does not, hence the two opposite results for
  // 0.30000000000000004 and 0.3. Without a mode "10" comes before "9" as text. In regex mode "!="
  // does not negate, and an empty or broken pattern is never a match.
  const std::vector<Case> cases = {
      {"numeric", ">", "hex", "0x1F", "1E", true},
      {"numeric", "==", "hex", "&H10", "0x10", true},
      {"numeric", ">", "hex", "0x1F", "30", false},
      {"numeric", ">", std::nullopt, "1F", "0", false},
      {"numeric", "==", "double", "0.30000000000000004", "0.3", true},
      {"numeric", "<=", "double", "0.30000000000000004", "0.3", false},
      {"numeric", "~", std::nullopt, "1", "1", false},
      {std::nullopt, "<", {}, "10", "9", true},
      {std::nullopt, "<", {}, "abc", "abd", true},
      {std::nullopt, "<=", {}, "abc", "abc", true},
      {std::nullopt, ">", {}, "ab", "abc", false},
      {"math", "!=", {}, "a", "b", true},
      {"regex", "==", {}, "error 42", "\\d+", true},
      {"regex", "!=", {}, "error", "\\d+", false},
      {"regex", "==", {}, "(", "(", false},
      {"regex", "==", {}, "x", "", false},
  };
  for (const Case& c : cases) {
    SequenceHarness h;
    ActionParams params = condition(c.mode, c.op, c.right);
    params.condition_numeric_format = c.format;
    // With both texts set, the result shows which way the condition went.
    params.find = "yes";
    params.replace_with = "no";
    EXPECT_EQ(select(h, params, c.left), c.holds ? "yes" : "no") << c.left << ' ' << c.op << ' ' << c.right;
  }
}

TEST(Conditional, RunsTheChosenBranch) {
  const auto conditional = [](std::optional<std::string> mode, std::string op, std::string value) {
    ActionParams params = condition(std::move(mode), std::move(op), std::move(value));
    // Both lists are filled in, but the else flag stays unset, so a test has to enable it to see
    // "F:".
    params.true_actions = std::vector{on("1", ActionType::Prefix, text_param("T:"))};
    params.false_actions = std::vector{on("1", ActionType::Prefix, text_param("F:"))};
    return params;
  };
  SequenceHarness h;
  EXPECT_EQ(h.run({on("1", ActionType::Conditional, conditional({}, "==", "v"))}, "v"), "T:v");
  EXPECT_EQ(h.stats.action_ops, 2u);  // the conditional and the branch's prefix
  // No else branch unless it is enabled.
  EXPECT_EQ(h.run({on("1", ActionType::Conditional, conditional({}, "==", "w"))}, "v"), "v");
  ActionParams with_else = conditional({}, "==", "w");
  with_else.condition_else_enabled = true;
  EXPECT_EQ(h.run({on("1", ActionType::Conditional, with_else)}, "v"), "F:v");
  // Text mode knows only equality.
  EXPECT_EQ(h.run({on("1", ActionType::Conditional, conditional({}, "<", "w"))}, "v"), "v");
  // This holds for numbers only; as text "9" comes after "10".
  EXPECT_EQ(h.run({on("1", ActionType::Conditional, conditional("numeric", "<", "10"))}, "9"), "T:9");
  // Both sides are the same text, but a pattern that does not compile makes the condition false
  // and not a text comparison.
  EXPECT_EQ(h.run({on("1", ActionType::Conditional, conditional("regex", "==", "("))}, "("), "(");
}

TEST(Conditional, RightSideFromAVariable) {
  SequenceHarness h;
  h.user_vars["%g:limit%"] = "5";
  // The variable is replaced in the right side even though no value source is set.
  ActionParams params = condition(std::nullopt, "==", "%g:limit%");
  params.true_actions = std::vector{on("1", ActionType::Postfix, text_param("!"))};
  EXPECT_EQ(h.run({on("1", ActionType::Conditional, params)}, "5"), "5!");
  params.condition_value_source = "variable";
  EXPECT_EQ(h.run({on("1", ActionType::Conditional, params)}, "5"), "5!");
  ActionParams by_name = params;
  by_name.condition_value = "limit";  // no "%": the table entry of exactly that key, none here
  EXPECT_EQ(h.run({on("1", ActionType::Conditional, by_name)}, ""), "!");
  // The left side is substituted too.
  EXPECT_EQ(h.run({on("1", ActionType::Conditional, params)}, "%g:limit%"), "%g:limit%!");
}

}  // namespace
}  // namespace qv::regex_analysis::executor

namespace qv::regex_analysis::executor {
namespace {

using namespace testing;

TEST(Conditional, MathModeComparesTheExpressionWithTheRightSide) {
  struct Case {
    std::string expression;
    std::string op;
    std::string right;
    std::optional<std::string> output_base;
    bool holds;
  };
  // Slot 2 is 16, so "$2 % 8" is 0. The right side is read in the output base: with hex, "10" is
  // 16, which equals "$2" but not "$2 + 1", which is 17. Spaces around and after the minus sign
  // are accepted. A right side that is no number, a malformed expression or an unknown operator
  // makes the condition false, even with "!=".
  const std::vector<Case> cases = {
      {"$2 % 8", "==", "0", {}, true}, {"$2 % 8", "!=", "0", {}, false},  {"$2 + 1", "==", "10", "hex", false},
      {"$2", "==", "10", "hex", true}, {"$2", ">=", " - 3 ", {}, true},   {"0 - 3", "==", "-3", {}, true},
      {"$2", "<", "x", {}, false},     {"1 / 0 +", "!=", "0", {}, false}, {"$2", "~", "16", {}, false},
  };
  for (const Case& c : cases) {
    SequenceHarness h;
    h.slots = {{"2", "16"}};
    ActionParams params = condition("math", c.op, c.right);
    params.text = c.expression;
    params.output_base = c.output_base;
    params.true_actions = std::vector{on("1", ActionType::Postfix, text_param("!"))};
    EXPECT_EQ(h.run({on("1", ActionType::Conditional, params)}, "v"), c.holds ? "v!" : "v")
        << c.expression << ' ' << c.op << ' ' << c.right;
  }
  // The counterpart with 12 in the slot: 12 % 8 is 4, so the condition fails and the value stays
  // as it was.
  SequenceHarness twelve;
  twelve.slots = {{"2", "12"}};
  ActionParams params = condition("math", "==", "0");
  params.text = "$2 % 8";
  params.true_actions = std::vector{on("1", ActionType::Postfix, text_param("!"))};
  EXPECT_EQ(twelve.run({on("1", ActionType::Conditional, params)}, "v"), "v");
}

}  // namespace
}  // namespace qv::regex_analysis::executor
