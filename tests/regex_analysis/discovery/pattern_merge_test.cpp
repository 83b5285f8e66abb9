/*
 * Checks how several discovered patterns become one broader pattern. Merging first walks the
 * tokens of the examples side by side, keeping equal tokens as literals and turning compatible
 * differences into named groups, and stops where they no longer agree. If that yields too little,
 * the same is tried with the stored part keys, and after that the merge is refused. Two commands
 * wrap this for JSON input: one merges a selection, the other merges neighbours that share an
 * anchor word.
 */
#include "regex_analysis/discovery/pattern_merge.h"

#include "regex_analysis/discovery/discover_patterns.h"
#include "regex_analysis/discovery/pattern_commands.h"
#include "text/regex.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace qv::regex_analysis::discovery {
namespace {

// Keys are derived from the example itself, so both stages of the merge see the same structure.
MergeInput input_of(const std::string& example, uint64_t count = 1) {
  return {sig_part_keys(tokens_to_signature(tokenize(example))), count, example};
}

std::optional<PatternResult> merge_examples(const std::vector<std::string>& examples) {
  std::vector<MergeInput> inputs;
  inputs.reserve(examples.size());
  for (const auto& example : examples) inputs.push_back(input_of(example));
  return merge_patterns(inputs);
}

TEST(MergePatterns, WalksTheExampleTokens) {
  struct Case {
    std::vector<std::string> examples;
    const char* regex;
  };
  // Equal tokens stay literal, even numbers: v 1 1 and v 2 1 keep the final 1. A word against an
  // identifier widens to an identifier group, but an int against a float, or two different slash
  // paths, ends the walk, and the blank before that point is dropped. A group name used twice gets
  // a number, as val2 does. The closing .* covers whatever follows the shared start.
  const Case cases[] = {
      {{"user 12 logged in", "user 345 logged in"}, "^user\\s+(?P<n>\\d+)\\s+logged\\s+in.*"},
      {{"GET /a HTTP/1.1 200", "GET /b HTTP/1.1 404"}, "^GET.*"},
      {{"x 1", "x 1.5"}, "^x.*"},
      {{"id abc", "id a_1"}, "^id\\s+(?P<id>[A-Za-z_]\\w*).*"},
      {{"12 a", "34 b"}, "^(?P<n>\\d+)\\s+(?P<id>[A-Za-z_]\\w*).*"},
      {{"v 1 1", "v 2 1"}, "^v\\s+(?P<n>\\d+)\\s+1.*"},
      {{"k 0x1 de ad a.b 1.5", "k 0x2 be ef c.d 2.5"},
       "^k\\s+(?P<val>0[xX][0-9A-Fa-f]+)\\s+(?P<payload>(?:[0-9A-Fa-f]{2}\\s*)+)\\s+(?P<path>[A-Za-z_]\\w*(?:\\.[A-Za-"
       "z_]\\w*)*)\\s+(?P<val2>\\d+(?:\\.\\d+)?).*"},
      {{" a 1", " a 2", " a 3"}, "^\\s+a\\s+(?P<n>\\d+).*"},
  };
  for (const Case& c : cases) {
    const auto merged = merge_examples(c.examples);
    ASSERT_TRUE(merged) << c.examples[0];
    EXPECT_EQ(merged->regex, c.regex) << c.examples[0];
  }
  const auto merged = merge_examples({"user 12 logged in", "user 345 logged in"});
  EXPECT_EQ(merged->sigParts, (std::vector<std::string>{"L:user", "S", "V:int", "S", "L:logged", "S", "L:in"}));
  EXPECT_EQ(merged->example, "user 12 logged in");
  EXPECT_TRUE(merged->isMerged);
  EXPECT_EQ(merged->confidence, 1.0f);
}

TEST(MergePatterns, FallsBackToThePartKeysThenGivesUp) {
  // One shared variable with nothing beside it is too little to make a pattern, and so is a single
  // input.
  EXPECT_FALSE(merge_examples({"12", "34"}));
  EXPECT_FALSE(merge_examples({"a 1"}));
  // The examples differ in their first token; the keys share "ERROR: ".
  std::vector<MergeInput> inputs = {{{"L:ERROR", "L::", "S", "V:int", "bad key"}, 5, "[x] first"},
                                    {{"L:ERROR", "L::", "S", "V:hex"}, 7, "(y) second"},
                                    {{"V:nope", "L:ERROR", "L::", "S", "V:int"}, 9, "third"}};
  // Unreadable keys are skipped, which lines the third input up with the others. Int against hex
  // then ends the walk, the blank before it is dropped, and the counts add up to 5 + 7 + 9 = 21.
  const auto merged = merge_patterns(inputs);
  ASSERT_TRUE(merged);
  EXPECT_EQ(merged->regex, "^ERROR:.*");
  EXPECT_EQ(merged->sigParts, (std::vector<std::string>{"L:ERROR", "L::"}));
  EXPECT_EQ(merged->count, 21u);
  EXPECT_EQ(merged->example, "[x] first");
}

// Stack frames and padded columns: a merged pattern matches every line of the patterns it merges,
// whether their lines are indented, start at the margin, or both.
TEST(MergePatterns, MatchesTheIndentedLinesOfItsInputs) {
  const std::vector<std::string> lines = {"    at frame 1 in io",   "    at frame 2 in io", "    at call run line 3",
                                          "    at call run line 4", "  WARN disk 5 full",   "  WARN disk 6 full",
                                          "WARN cpu 7 hot",         "WARN cpu 8 hot",       "INFO up 9",
                                          "\tINFO up 10",           "INFO down 11",         "INFO down 12"};
  const auto discovered = discover_patterns(lines, 50000, 2, 200);
  ASSERT_EQ(discovered.size(), 6u);
  // An expression that does not compile counts as no match, so it fails the checks below.
  const auto matches = [](const std::string& regex, const std::string& line) {
    auto compiled = text::Regex::compile(regex);
    return compiled && compiled.value().is_match(line);
  };
  const auto lines_of = [&](const PatternResult& pattern) {
    std::vector<std::string> out;
    std::copy_if(lines.begin(), lines.end(), std::back_inserter(out),
                 [&](const std::string& line) { return matches(pattern.regex, line); });
    return out;
  };

  const auto automatic = auto_merge_patterns(discovered);
  // Six patterns become three, one each for the anchors at, WARN and INFO.
  ASSERT_EQ(automatic.size(), 3u);
  for (const std::string& line : lines) {
    EXPECT_TRUE(std::any_of(automatic.begin(), automatic.end(), [&](const PatternResult& merged) {
      return matches(merged.regex, line);
    })) << line;
  }

  // The dialog's selection of the two patterns of one keyword: their keys, counts, examples and
  // expressions ("INFO up" has an example at the margin, though one of its lines is indented).
  for (size_t first = 0; first < discovered.size(); ++first) {
    for (size_t second = first + 1; second < discovered.size(); ++second) {
      // Outer blanks are not in the parts, so the first part is the keyword even for indented
      // lines.
      if (discovered[first].sigParts.front() != discovered[second].sigParts.front()) continue;
      std::vector<nlohmann::json> selected;
      for (const PatternResult& pattern : {discovered[first], discovered[second]}) {
        selected.push_back({{"sigParts", pattern.sigParts},
                            {"count", pattern.count},
                            {"example", pattern.example},
                            {"regex", pattern.regex}});
      }
      const auto merged = ra_merge_patterns(selected);
      ASSERT_TRUE(merged) << merged.error();
      for (const PatternResult& pattern : {discovered[first], discovered[second]}) {
        // Makes sure that there are lines to test; with an empty list the loop below would pass
        // without checking a thing.
        ASSERT_EQ(lines_of(pattern).size(), 2u) << pattern.regex;
        for (const std::string& line : lines_of(pattern))
          EXPECT_TRUE(matches(merged->regex, line)) << merged->regex << " / " << line;
      }
    }
  }
}

TEST(MergeCommand, ReadsLooseInputAndExplainsFailure) {
  const std::string failure =
      "The selected patterns share no common structure in their example lines \u2014 try selecting patterns whose "
      "example lines start with the same tokens (e.g. same keyword, identifier, or punctuation sequence)";
  // Parses an array into the list of loose JSON values that the command takes, so inputs may lack
  // fields or have the wrong types.
  const auto parse = [](const char* text) { return nlohmann::json::parse(text).get<std::vector<nlohmann::json>>(); };
  EXPECT_EQ(ra_merge_patterns(parse(R"([{"example": "a 1", "count": 2}])")).error(), failure);
  EXPECT_EQ(ra_merge_patterns(parse(R"([{"example": "12"}, {"example": "34"}])")).error(), failure);

  // A non-object gives an input without example or keys, so nothing is shared.
  EXPECT_EQ(ra_merge_patterns(parse(R"([7, {"example": "a 1"}])")).error(), failure);

  // The 5 among the keys is ignored, and counts that are not whole numbers from zero up add
  // nothing: 2.0 and -3 leave the total at 2.
  auto merged = ra_merge_patterns(
      parse(R"([{"example": "a 1", "count": 2, "sigParts": ["L:a", 5]}, {"example": "a 2", "count": 2.0},
               {"example": "a 3", "count": -3}])"));
  ASSERT_TRUE(merged) << merged.error();
  EXPECT_EQ(to_json(*merged).dump(), R"({"regex":"^a\\s+(?P<n>\\d+).*","example":"a 1","count":2,"confidence":1.0,)"
                                     R"("sigParts":["L:a","S","V:int"],"isMerged":true})");
}

// Indented examples keep the demanded blanks unless an input's expression says some of its lines
// start at the margin.
TEST(MergeCommand, LeadingBlanksFollowTheInputsLines) {
  // Varies just the first input's expression. A failed merge returns its error text, which then
  // shows up in the failed assertion.
  const auto merged_regex = [](const char* first_regex) {
    const nlohmann::json first = {{"example", "  at a 1"}, {"regex", first_regex}};
    const nlohmann::json second = {{"example", "  at b 2"}, {"regex", "^\\s+at\\s+b\\s+(?P<n>\\d+)$"}};
    const auto merged = ra_merge_patterns({first, second});
    return merged ? merged->regex : merged.error();
  };
  EXPECT_THAT(merged_regex("^\\s+at\\s+a\\s+(?P<n>\\d+)$"), ::testing::StartsWith("^\\s+at\\s+(?P<id>"));
  EXPECT_THAT(merged_regex("^\\s*at\\s+a\\s+(?P<n>\\d+)$"), ::testing::StartsWith("^\\s*at\\s+(?P<id>"));
}

TEST(MergeCommand, SecondStageUsesThePartKeys) {
  const auto parse = [](const char* text) { return nlohmann::json::parse(text).get<std::vector<nlohmann::json>>(); };
  // The examples open with different brackets and share nothing, so the pattern can come just from
  // the equal part keys.
  auto merged = ra_merge_patterns(parse(R"([{"example": "[a", "sigParts": ["L:x", "S", "V:int"]},
                                            {"example": "(b", "sigParts": ["L:x", "S", "V:int"]}])"));
  ASSERT_TRUE(merged) << merged.error();
  EXPECT_EQ(merged->regex, "^x\\s+(?P<n>\\d+).*");
}

PatternResult discovered(const std::string& example, uint64_t count = 1) {
  PatternResult pattern;
  pattern.example = example;
  pattern.sigParts = sig_part_keys(tokens_to_signature(tokenize(example)));
  // The expression is the raw example behind a caret, without escaping, so it says nothing about
  // blanks at the start of its lines.
  pattern.regex = "^" + example;
  pattern.count = count;
  return pattern;
}

TEST(AutoMerge, MergesNeighboursWithTheSameAnchor) {
  auto merged =
      auto_merge_patterns({discovered("ERROR a 1", 2), discovered("ERROR b 2", 3), discovered("ERROR c 3", 4)});
  ASSERT_EQ(merged.size(), 1u);
  EXPECT_EQ(merged[0].count, 9u);
  // Three neighbours fold into one: the differing letters become an identifier group, the numbers
  // an int group, and the count is 2 + 3 + 4.
  EXPECT_EQ(merged[0].regex, "^ERROR\\s+(?P<id>[A-Za-z_]\\w*)\\s+(?P<n>\\d+).*");

  // The WARN pattern stands between the two ERROR patterns, and merging does not reach across it.
  auto blocked = auto_merge_patterns({discovered("ERROR a"), discovered("WARN b"), discovered("ERROR c")});
  EXPECT_EQ(blocked.size(), 3u);

  // One-letter and punctuation keys are no anchors; the anchor's position must agree too.
  auto no_anchor = auto_merge_patterns({discovered("I x 1"), discovered("I y 2")});
  EXPECT_EQ(no_anchor.size(), 2u);
  // ERROR is the first part of one input and the third of the other, behind a bracket and a blank.
  auto moved = auto_merge_patterns({discovered("ERROR x"), discovered("[ ERROR y")});
  EXPECT_EQ(moved.size(), 2u);
  // The bracket and the letters x and y are passed over, and ERROR is the fifth part in both, so
  // these two merge.
  auto skipped = auto_merge_patterns({discovered("[ x ERROR 1"), discovered("[ y ERROR 2")});
  EXPECT_EQ(skipped.size(), 1u);

  EXPECT_TRUE(auto_merge_patterns({}).empty());
}

TEST(AutoMergeCommand, ReadsPatternResultsAndDropsUnreadableOnes) {
  const auto patterns = nlohmann::json::parse(R"([
    {"regex": "^solo", "example": "solo 1", "sigParts": ["L:solo", "S", "V:int"], "key": "row-1"},
    {"example": "no regex"},
    "text",
    {"regex": "^x", "confidence": 0.25, "count": 4, "isMerged": true}
  ])")
                            .get<std::vector<nlohmann::json>>();
  // The entry without an expression and the plain string are dropped, and the extra key field is
  // ignored. Absent fields get defaults: count 0, confidence 1.0 and not merged. The two that
  // remain share no anchor, so they come back unmerged with their own values kept.
  const auto answer = to_json(ra_auto_merge_patterns(patterns));
  EXPECT_EQ(
      answer.dump(),
      R"([{"regex":"^solo","example":"solo 1","count":0,"confidence":1.0,"sigParts":["L:solo","S","V:int"],"isMerged":false},)"
      R"({"regex":"^x","example":"","count":4,"confidence":0.25,"sigParts":[],"isMerged":true}])");
}

}  // namespace
}  // namespace qv::regex_analysis::discovery
