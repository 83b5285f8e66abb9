/*
 * Feeds apply_meta_actions a line's text with a list of Replace and Decorate actions, then
 * compares the returned text and decoration ranges. Offsets are bytes into the text, with the end
 * exclusive. Replacements change the text and move decorations that reach past their start, while
 * decorations alone leave the text as it was.
 */
#include "file_model/line_meta.h"

#include "base/mapped.h"

#include <gtest/gtest.h>

namespace qv::line_meta {
namespace {

Decorate deco(std::uint64_t s, std::uint64_t e) { return Decorate{s, e, std::nullopt, std::string("#ff0"), false}; }

std::vector<std::pair<std::uint64_t, std::uint64_t>> spans(const std::vector<LineDecorationRange>& ranges) {
  return qv::mapped(ranges, [](const LineDecorationRange& r) { return std::pair(r.start, r.end); });
}

TEST(ApplyMetaActions, NoActionsKeepsText) {
  auto [text, ranges] = apply_meta_actions("abc", {});
  EXPECT_EQ(text, "abc");
  EXPECT_TRUE(ranges.empty());
}

TEST(ApplyMetaActions, DecorateOnlyClampsEndKeepsStart) {
  auto [text, ranges] = apply_meta_actions("abc", {deco(1, 10), deco(7, 9), Decorate{0, 2, "red", std::nullopt, true}});
  EXPECT_EQ(text, "abc");
  // Ends are cut to the text's length of 3 but starts are left alone, so {7, 9} comes back as {7,
  // 3}, its start past its end. The ranges keep the order of the actions.
  EXPECT_EQ(spans(ranges), (std::vector<std::pair<std::uint64_t, std::uint64_t>>{{1, 3}, {7, 3}, {0, 2}}));
  EXPECT_EQ(ranges[2], (LineDecorationRange{0, 2, "red", std::nullopt, true}));
}

TEST(ApplyMetaActions, ReplaceEdges) {
  struct Case {
    Replace replace;
    std::string expected;
  } cases[] = {
      {{9, 12, "X"}, "abc"},    // starts past the end: skipped
      {{1, 99, "X"}, "aX"},     // end past the text: tail replaced
      {{3, 3, "XY"}, "abcXY"},  // at the end: appended
      {{2, 1, "X"}, "abc"},     // reversed: skipped
  };
  for (const Case& c : cases) EXPECT_EQ(apply_meta_actions("abc", {c.replace}).first, c.expected);
}

TEST(ApplyMetaActions, EqualStartsApplyLaterStoredFirst) {
  // B (stored second) turns "abc" into "Bbc"; A then replaces [0,2) of that.
  auto [text, ranges] = apply_meta_actions("abc", {Replace{0, 2, "A"}, Replace{0, 1, "B"}});
  // Applied in stored order the answer would be "Bc": A gives "Ac", then B replaces its first
  // byte.
  EXPECT_EQ(text, "Ac");
}

TEST(ApplyMetaActions, ShiftsDecorationsByGrowingReplacement) {
  auto [text, ranges] =
      apply_meta_actions("abcdef", {Replace{1, 3, "WXYZ"}, deco(4, 6), deco(0, 2), deco(0, 1), deco(1, 1)});
  EXPECT_EQ(text, "aWXYZdef");
  // Four bytes in place of two add 2 to offsets beyond the replacement's start at 1: {4, 6}
  // becomes {6, 8}, and the end 2 becomes 4. Offsets of 0 and 1 stay.
  EXPECT_EQ(spans(ranges), (std::vector<std::pair<std::uint64_t, std::uint64_t>>{{6, 8}, {0, 4}, {0, 1}, {1, 1}}));
}

TEST(ApplyMetaActions, SameLengthReplacementMovesNothing) {
  auto [text, ranges] = apply_meta_actions("abcdef", {Replace{1, 3, "XY"}, deco(4, 6)});
  EXPECT_EQ(text, "aXYdef");
  EXPECT_EQ(spans(ranges), (std::vector<std::pair<std::uint64_t, std::uint64_t>>{{4, 6}}));
}

TEST(ApplyMetaActions, ReplacementInsideACharacterIsSkipped) {
  // "é" is two bytes; position 1 is inside it.
  EXPECT_EQ(apply_meta_actions("\xC3\xA9x", {Replace{1, 2, "Z"}}).first, "\xC3\xA9x");
  EXPECT_EQ(apply_meta_actions("\xC3\xA9x", {Replace{0, 2, "e"}}).first, "ex");
}

}  // namespace
}  // namespace qv::line_meta
