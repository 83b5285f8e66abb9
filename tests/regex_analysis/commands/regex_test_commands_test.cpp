/*
 * Checks the commands behind trying out a pattern: matching a sample, filling a replacement
 * template, listing capture names and finding the matching lines. The two testing commands answer
 * a plain value in which a bad pattern is an error field, while the other two return a result that
 * can fail. Offsets count bytes of the sample after its lines were joined, so the expected numbers
 * depend on UTF-8 lengths. An empty pattern is no error in any of them and matches nothing.
 */
#include "regex_analysis/commands/regex_test_commands.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace qv::regex_analysis::commands {
namespace {

using ::testing::ElementsAre;

TEST(RegexTest, SampleLinesAreJoinedBySpacesAndOffsetsCountBytes) {
  const auto result = ra_test_regex("b (\\d+)", "é a\r\nb 42");
  ASSERT_TRUE(result.matched);
  // "é a b 42": é takes two bytes, the CR is gone and the LF became the space before "b".
  EXPECT_EQ(result.full_match_start, 5u);
  EXPECT_EQ(result.full_match_end, 9u);
  EXPECT_THAT(result.captures,
              ElementsAre(CaptureInfo{0, 5, 9, "b 42", std::nullopt}, CaptureInfo{1, 7, 9, "42", std::nullopt}));
  // A character outside the basic plane takes four bytes, the euro sign three.
  const auto replaced = ra_test_replacement("(\\w+)$", "$1", "\xF0\x9F\x98\x80 €uro");
  // Four bytes, a space and the euro sign's three come before "uro", so it starts at 8. The euro
  // sign is no word character and stays outside the match.
  ASSERT_TRUE(replaced.matched);
  EXPECT_THAT(replaced.captures,
              ElementsAre(CaptureInfo{0, 8, 11, "uro", std::nullopt}, CaptureInfo{1, 8, 11, "uro", std::nullopt}));
}

TEST(RegexTest, GroupsThatTookNoPartAreLeftOutAndNamesAreReported) {
  const auto result = ra_test_regex("(x)?(?<num>\\d)", "7");
  ASSERT_TRUE(result.matched);
  // Group 1 took no part and is left out, but group 2 keeps its own number, so a position in this
  // list is not a group number.
  EXPECT_THAT(result.captures, ElementsAre(CaptureInfo{0, 0, 1, "7", std::nullopt}, CaptureInfo{2, 0, 1, "7", "num"}));
  // Parsing both sides makes the comparison blind to key order; the first key is checked apart
  // below.
  EXPECT_EQ(nlohmann::json::parse(to_json(result).dump()),
            nlohmann::json::parse(R"({"matched":true,"fullMatchStart":0,"fullMatchEnd":1,"captures":[
              {"group":0,"start":0,"end":1,"text":"7","name":null},
              {"group":2,"start":0,"end":1,"text":"7","name":"num"}],"error":null})"));
  EXPECT_EQ(to_json(result).begin().key(), "matched");
}

TEST(RegexTest, EmptyPatternNoMatchAndBadPatternAnswerWithoutFailing) {
  // The last pattern nests 100,000 groups: it has to come back as an error and must not exhaust
  // the stack.
  for (const auto& [pattern, has_error] :
       std::vector<std::pair<std::string, bool>>{{"", false},
                                                 {"zzz", false},
                                                 {"(a", true},
                                                 {std::string(100'000, '(') + "a" + std::string(100'000, ')'), true}}) {
    const auto test = ra_test_regex(pattern, "abc");
    EXPECT_FALSE(test.matched) << pattern;
    EXPECT_TRUE(test.captures.empty());
    EXPECT_EQ(test.full_match_end, 0u);
    EXPECT_EQ(test.error.has_value(), has_error) << pattern.substr(0, 20);
    const auto replacement = ra_test_replacement(pattern, "$1", "abc");
    EXPECT_FALSE(replacement.matched);
    EXPECT_EQ(replacement.replaced_text, "");
    EXPECT_EQ(replacement.error.has_value(), has_error) << pattern;
  }
  // The replacement answer has no match offsets of its own; group 0 in its captures gives them
  // after a match.
  EXPECT_EQ(to_json(ra_test_replacement("", "", "")).dump(),
            R"({"matched":false,"captures":[],"replacedText":"","error":null})");
}

TEST(ReplacementTest, AnswersTheFilledTemplateAlone) {
  const auto result =
      ra_test_replacement("(?<k>\\w+)=(\\d+)(z)?", "[$2|$k|$3|$0|$9]", "long text before a=5 and after");
  ASSERT_TRUE(result.matched);
  // Group 3 took no part and becomes empty text, while "$9" names no group and stays as typed. The
  // sample around "a=5" is not part of the answer.
  EXPECT_EQ(result.replaced_text, "[5|a||a=5|$9]");
  EXPECT_EQ(result.captures.size(), 3u);
  EXPECT_FALSE(result.error);
}

TEST(CaptureNames, OneEntryPerGroupWithGroupZeroFirst) {
  EXPECT_EQ(ra_get_capture_names("(a)(?<second>b)").value().dump(), R"([null,null,"second"])");
  EXPECT_EQ(ra_get_capture_names("abc").value().dump(), "[null]");
  // An empty pattern lists no groups at all, not even group zero.
  EXPECT_EQ(ra_get_capture_names("").value().dump(), "[]");
  EXPECT_FALSE(ra_get_capture_names("(a").ok());
}

TEST(MatchLineIndices, TestsEachLineAsGiven) {
  // The carriage return is still on the line when it is matched, so only "foo\r" and "bo\r" fit.
  // Indices count from 0.
  EXPECT_THAT(ra_match_line_indices("o\\r$", {"foo\r", "foo", "bar", "bo\r"}).value(), ElementsAre(0u, 3u));
  EXPECT_TRUE(ra_match_line_indices("", {"x"}).value().empty());
  const auto bad = ra_match_line_indices("[", {"x"});
  ASSERT_FALSE(bad.ok());
  // Both commands give the same words for the same bad pattern.
  EXPECT_EQ(bad.error(), ra_test_regex("[", "").error.value());
}

}  // namespace
}  // namespace qv::regex_analysis::commands
