/*
 * Runs short lists of mapping actions over one text at a time and compares the text that comes
 * out, then looks at what the run left in its SequenceHarness: aggregate state, variables,
 * decorations, stop flag, operation count. State lasts from one run call to the next, so
 * consecutive calls act as consecutive rows and their order matters.
 */
#include "regex_analysis/engine/mapping_sequence.h"

#include "transform_fixtures.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace qv::regex_analysis::executor {
namespace {

using namespace testing;

TEST(MappingSequence, EachTransformationReadsWhatThePreviousLeft) {
  SequenceHarness h;
  // The prefix goes on first, so its x is upper-cased too; the reverse order would give 0xFF.
  EXPECT_EQ(h.run({on("1", ActionType::Prefix, text_param("0x")), on("1", ActionType::ToUpper)}, "ff"), "0XFF");
  EXPECT_EQ(h.stats.action_ops, 2u);
  EXPECT_FALSE(h.last_stop);
}

struct AggregateCase {
  ActionType type;
  std::optional<std::string> format;
  std::vector<std::string> inputs;
  std::vector<std::string> outputs;
  std::string state_key;
  std::string final_state;
};

// TimeDelta gives 0 on the first row, then 150 - 100 = 50 and 160 - 150 = 10. Its state is the
// last input, while for the sum, maximum and minimum the state equals the last output.
TEST(MappingSequence, RunningAggregatesKeepTheirStateAcrossRows) {
  const std::vector<AggregateCase> cases = {
      {ActionType::TimeDelta, std::nullopt, {"100", "150", "160"}, {"0", "50", "10"}, "__agg_td__", "160"},
      {ActionType::TimeDelta, "abs", {"160", "150"}, {"0", "10"}, "__agg_td__", "150"},
      {ActionType::RunningSum, std::nullopt, {"1", "2", "3"}, {"1", "3", "6"}, "__agg_rsum__", "6"},
      {ActionType::RunningMax, std::nullopt, {"5", "3", "9"}, {"5", "5", "9"}, "__agg_rmax__", "9"},
      {ActionType::RunningMin, std::nullopt, {"5", "7", "2.5"}, {"5", "5", "2.5"}, "__agg_rmin__", "2.5"},
  };
  for (const AggregateCase& c : cases) {
    SequenceHarness h;
    ActionParams params;
    params.format = c.format;
    for (size_t i = 0; i < c.inputs.size(); ++i) {
      EXPECT_EQ(h.run({on("1", c.type, params)}, c.inputs[i]), c.outputs[i]) << c.state_key << " row " << i;
    }
    EXPECT_EQ(h.run_state.at(c.state_key), c.final_state);
    // Aggregates leave action_ops alone, unlike the prefix and upper-case pair above, which adds
    // two.
    EXPECT_EQ(h.stats.action_ops, 0u);
  }
}

TEST(MappingSequence, AggregatesShareStateByVarNameAndLeaveUnreadableValues) {
  SequenceHarness h;
  ActionParams named;
  named.var_name = "total";
  EXPECT_EQ(h.run({on("1", ActionType::RunningSum, named)}, "2"), "2");
  // The shared var_name joins two actions on different slots into one sum: 2 + 3 = 5.
  EXPECT_EQ(h.run({on("2", ActionType::RunningSum, named)}, "3"), "5");
  EXPECT_EQ(h.run_state.at("__agg_rsum_total"), "5");
  EXPECT_EQ(h.run({on("1", ActionType::RunningSum, named)}, "xyz"), "xyz");
  EXPECT_EQ(h.run_state.at("__agg_rsum_total"), "5");
  EXPECT_FALSE(h.run_state.contains("__agg_rsum__"));
}

TEST(MappingSequence, AggregateInputAndOutputBases) {
  ActionParams hex_in;
  hex_in.input_base = "hex";
  SequenceHarness h;
  EXPECT_EQ(h.run({on("1", ActionType::RunningSum, hex_in)}, "0x10"), "16");
  struct Case {
    std::optional<std::string> output_base;
    std::optional<int32_t> amount;
    std::string expected;
  };
  // An amount of 2 gives two decimal places, whereas 70000 adds none and leaves 255.
  for (const Case& c :
       std::vector<Case>{{"hex", {}, "FF"}, {"binary", {}, "11111111"}, {{}, 2, "255.00"}, {{}, 70000, "255"}}) {
    SequenceHarness sum;
    ActionParams params;
    params.output_base = c.output_base;
    params.amount = c.amount;
    EXPECT_EQ(sum.run({on("1", ActionType::RunningSum, params)}, "255"), c.expected);
  }
  SequenceHarness negative;  // not an unsigned integer: read as a signed number
  ActionParams hex_out;
  hex_out.output_base = "hex";
  // Hexadecimal output writes -1 as 128-bit two's complement, 32 digits of four bits, while the
  // stored sum stays a signed decimal.
  EXPECT_EQ(negative.run({on("1", ActionType::RunningSum, hex_out)}, "-1"), std::string(32, 'F'));
  EXPECT_EQ(negative.run_state.at("__agg_rsum__"), "-1");
}

TEST(MappingSequence, MathExpressionsReadTheSlotsAsTheListStarted) {
  SequenceHarness h;
  h.slots = {{"1", "21"}};
  // $1 is still 21 although the prefix has made the running text 921, hence 42 and not 1842.
  EXPECT_EQ(
      h.run({on("1", ActionType::Prefix, text_param("9")), on("1", ActionType::MathExpr, text_param("$1 * 2"))}, "21"),
      "42");
  EXPECT_EQ(h.stats.action_ops, 2u);
  EXPECT_EQ(h.run({on("1", ActionType::MathExpr, text_param(""))}, "keep"), "keep");
  EXPECT_TRUE(h.run({on("1", ActionType::MathExpr, text_param("1 +"))}, "x").starts_with("ERR:"));
}

TEST(MappingSequence, MacrosRunOnceAndUnknownMacrosDoNothing) {
  SequenceHarness h;
  // The macro's second action names the macro itself with spaces around it, yet the text gains a
  // single > and the run ends.
  h.macros["m"] = {"m", {on("1", ActionType::Prefix, text_param(">")), on("1", ActionType::Macro, text_param(" m "))}};
  EXPECT_EQ(h.run({on("1", ActionType::Macro, text_param("m"))}, "v"), ">v");
  EXPECT_TRUE(h.active.empty());
  EXPECT_EQ(h.run({on("1", ActionType::Macro, text_param("missing"))}, "v"), "v");
}

TEST(MappingSequence, WholeLineModeMovesEarlierDecorationsWithTheText) {
  ActionParams red;
  red.color = "#f00";
  const std::vector<model::MappingAction> list = {on("0", ActionType::ForegroundColor, red),
                                                  on("0", ActionType::Prefix, text_param("> "))};
  SequenceHarness whole;
  // The colour first covers 0 to 3, end excluded, and the two-character prefix shifts it to 2 to
  // 5.
  EXPECT_EQ(whole.run(list, "abc", true), "> abc");
  ASSERT_EQ(whole.decorations.size(), 1u);
  EXPECT_EQ(whole.decorations[0].start, 2u);
  EXPECT_EQ(whole.decorations[0].end, 5u);
  SequenceHarness slot;
  slot.run(list, "abc");
  ASSERT_EQ(slot.decorations.size(), 1u);
  EXPECT_EQ(slot.decorations[0].start, 0u);
  EXPECT_EQ(slot.decorations[0].end, 3u);
}

TEST(MappingSequence, CancelStopsBeforeTheNextTransformation) {
  SequenceHarness h;
  h.cancel = true;
  // The flag is set before the list starts, so not even the first action runs.
  EXPECT_EQ(h.run({on("1", ActionType::ToUpper)}, "abc"), "abc");
  EXPECT_TRUE(h.last_stop);
}

TEST(MappingSequence, AssignmentsAreSeenByLaterTransformations) {
  SequenceHarness h;
  ActionParams total;
  total.var_name = "total";
  // The assignment leaves the text at 5 and stores it under the full %g:total% key, which the
  // postfix then expands.
  EXPECT_EQ(
      h.run({on("1", ActionType::AssignGlobalVar, total), on("1", ActionType::Postfix, text_param("/%g:total%"))}, "5"),
      "5/5");
  EXPECT_EQ(h.global_vars.at("%g:total%"), "5");
  EXPECT_EQ(h.run_state.at("%g:total%"), "5");
  ActionParams local;
  local.var_name = "x";
  h.run({on("1", ActionType::AssignLocalVar, local)}, "7");
  EXPECT_EQ(h.local_vars.at("%l:x%"), "7");
  EXPECT_FALSE(h.global_vars.contains("%l:x%"));
}

}  // namespace
}  // namespace qv::regex_analysis::executor
