/*
 * Checks how a group of similar log lines becomes one suggested search, from the string helpers up
 * to the finished node. The helpers escape text and choose capture names,
 * build_token_group_pattern turns one column of values into a piece of regex, and
 * build_group_suggestion joins the pieces, then adds a summary, examples and children. The set of
 * used names is shared by the columns of one pattern, so the order of calls decides which name
 * gets a suffix.
 */
#include "regex_analysis/discovery/suggest_pattern.h"

#include <gtest/gtest.h>

namespace qv::regex_analysis::discovery {
namespace {

TEST(SuggestPatternHelpers, EscapeNamesAndPrefixes) {
  // Space, "=", "-" and "#" stay as they are here, unlike in the signature expressions, which
  // escape "=", "-" and "#".
  EXPECT_EQ(escape_literal("a.b(c)[d]{e}|^$*+?\\ =-#"), "a\\.b\\(c\\)\\[d\\]\\{e\\}\\|\\^\\$\\*\\+\\?\\\\ =-#");
  struct NameCase {
    const char* prefix;
    const char* name;
  };
  // The name is the last part after "_", "-" or whitespace, lower-cased. Other punctuation and
  // non-ASCII characters are dropped without splitting, so "req[id=" gives reqid, and a prefix
  // with nothing left gives var.
  for (const NameCase& c : {NameCase{"user_id=", "id"},
                            {"Port:", "port"},
                            {"x-Request-ID:", "id"},
                            {"req[id=", "reqid"},
                            {"==", "var"},
                            {"", "var"},
                            {"a b\tC\xC3\xA9", "c"}}) {
    EXPECT_EQ(derive_capture_name(c.prefix), c.name) << c.prefix;
  }
  // These calls build on each other through `used`: names are cleaned and lower-cased before the
  // lookup, so "NUM" collides with num and num_2 and becomes num_3.
  std::set<std::string> used;
  EXPECT_EQ(alloc_name("num", used), "num");
  EXPECT_EQ(alloc_name("num", used), "num_2");
  EXPECT_EQ(alloc_name("NUM", used), "num_3");
  EXPECT_EQ(alloc_name("__", used), "var");
  EXPECT_EQ(alloc_name("_A-b_", used), "ab");

  EXPECT_EQ(longest_common_prefix({}), "");
  EXPECT_EQ(longest_common_prefix({"abc", "abd", "ab"}), "ab");
  // "\xC3\xA9" and "\xC3\xA8" share their first byte only: the prefix stops before the character.
  EXPECT_EQ(longest_common_prefix({"x\xC3\xA9", "x\xC3\xA8"}), "x");
}

TEST(TokenGroupPattern, PicksTheFirstRuleAllValuesMeet) {
  struct Case {
    std::vector<std::string_view> values;
    const char* piece;
  };
  // Rules run from narrow to broad: whole-value kinds first, then a shared prefix followed by a
  // number, hex digits, word characters or \S*, and last a bare \S+. For "v1.2.3" and "v1.2.4" the
  // literal stops at "v1.", before the whole shared text "v1.2.", so the group can take "2.3" and
  // "2.4" complete.
  const Case cases[] = {
      {{"[12.5]", "[13.75]"}, "\\[(?P<ts>\\d+\\.\\d+)\\]"},
      {{"[1]", "[22]"}, "\\[(?P<ts>\\d+)\\]"},
      {{"0X1F", "0x2_a"}, "(?P<hex>0x[0-9a-fA-F]+)"},
      {{"1.5", "22.25"}, "(?P<num>\\d+\\.\\d+)"},
      {{"7", "12"}, "(?P<num>\\d+)"},
      {{"addr=0x1", "addr=0xff"}, "addr=(?P<addr>0x[0-9a-fA-F]+)"},
      {{"t=1.5", "t=2.25"}, "t=(?P<t>\\d+\\.\\d+)"},
      {{"id=7", "id=12"}, "id=(?P<id>\\d+)"},
      {{"v1.2.3", "v1.2.4"}, "v1\\.(?P<v1>\\d+\\.\\d+)"},
      {{"1.5s", "2.25s"}, "\\S+"},
      {{"id7f", "id8f"}, "id(?P<id>[0-9a-fA-F]+)"},
      {{"run1zz", "run2zz"}, "run(?P<run>\\w+)"},
      {{"run1-a", "run2-a"}, "run\\S*"},
      {{"a=1", "b=2"}, "\\S+"},
      {{"x\xC3\xA9"
        "1",
        "x\xC3\xA8"
        "1"},
       "\\S+"},
      {{"ab", "ab", "abc"}, "ab(?P<ab>[0-9a-fA-F]+)"},
  };
  for (const Case& c : cases) {
    // A fresh set for each case keeps the expected names free of suffixes from earlier cases.
    std::set<std::string> used;
    EXPECT_EQ(build_token_group_pattern(c.values, used), c.piece) << c.values[0];
  }
  // The name of a piece without a group stays taken.
  std::set<std::string> used;
  EXPECT_EQ(build_token_group_pattern({"run1-a", "run2-a"}, used), "run\\S*");
  EXPECT_EQ(build_token_group_pattern({"run1zz", "run2zz"}, used), "run(?P<run_2>\\w+)");
}

// Leaving `indices` empty selects every line. Otherwise they pick the group, while `lines` stays
// the whole sample, from whose size the minimum cluster size is computed.
std::optional<SuggestNode> suggest(const std::vector<std::string_view>& lines, uint32_t level = 1,
                                   uint32_t depth_limit = 4, std::vector<size_t> indices = {}) {
  if (indices.empty()) {
    for (size_t i = 0; i < lines.size(); ++i) indices.push_back(i);
  }
  const ClusterCall call{lines, "root", level, 24, depth_limit, min_cluster_size_for(lines.size())};
  return build_group_suggestion(call, "tok", indices);
}

TEST(GroupSuggestion, BuildsPatternSummaryAndExamples) {
  struct Case {
    std::vector<std::string_view> lines;
    const char* pattern;
    const char* summary;
  };
  // Columns are joined by \s+ and followed by an optional tail. The summary shows at most five
  // shared tokens and counts the varying columns, even one without a named group: "took 1.5s" and
  // "took 2.25s" give \S+ and still "+1 cap". The shortest line sets the number of columns, so the
  // "x" of "GET /a x" is left to the tail.
  const Case cases[] = {
      {{"user=guest id=7", "user=guest id=12"},
       "^user=guest\\s+id=(?P<id>\\d+)(?:\\s+(?P<tail>.+))?$",
       "user=guest [+1 cap]"},
      {{"[12.5] start", "[13.75] start"},
       "^\\[(?P<ts>\\d+\\.\\d+)\\]\\s+start(?:\\s+(?P<tail>.+))?$",
       "start [+1 cap]"},
      {{"a 1 2", "a 3 4"}, "^a\\s+(?P<num>\\d+)\\s+(?P<num_2>\\d+)(?:\\s+(?P<tail>.+))?$", "a [+2 cap]"},
      {{"took 1.5s", "took 2.25s"}, "^took\\s+\\S+(?:\\s+(?P<tail>.+))?$", "took [+1 cap]"},
      {{"1 2 3", "4 5 6"},
       "^(?P<num>\\d+)\\s+(?P<num_2>\\d+)\\s+(?P<num_3>\\d+)(?:\\s+(?P<tail>.+))?$",
       "3 token(s) [+3 cap]"},
      {{"a b c d e f g"}, "^a\\s+b\\s+c\\s+d\\s+e\\s+f\\s+g(?:\\s+(?P<tail>.+))?$", "a b c d e"},
      {{"GET /a x", "GET /a"}, "^GET\\s+/a(?:\\s+(?P<tail>.+))?$", "GET /a"},
  };
  for (const Case& c : cases) {
    const auto node = suggest(c.lines);
    ASSERT_TRUE(node) << c.lines[0];
    EXPECT_EQ(node->searchPattern, c.pattern) << c.lines[0];
    EXPECT_EQ(node->summary, c.summary) << c.lines[0];
    EXPECT_TRUE(node->patternValid);
    EXPECT_FALSE(node->patternWarn) << c.lines[0];
    EXPECT_EQ(node->sampleLines.size(), c.lines.size());
  }
}

TEST(GroupSuggestion, ReportsPatternsThatMatchNothing) {
  // Both values meet the hex rule, but its piece spells a lower-case "0x", so neither line matches
  // the finished pattern. That sets a warning and leaves no examples; the pattern itself still
  // counts as valid.
  const auto node = suggest({"x 0X1F", "x 0X2A"});
  ASSERT_TRUE(node);
  EXPECT_TRUE(node->patternValid);
  EXPECT_EQ(node->patternWarn, "Compiles, but matches none of the cluster sample lines.");
  EXPECT_TRUE(node->sampleLines.empty());
}

TEST(GroupSuggestion, NoSharedStartGivesNothing) {
  // A varying first column is no obstacle in itself, as "1 2 3" and "4 5 6" above show. "a" and
  // "7" share neither a kind of value nor a prefix, and an empty line has no first column.
  EXPECT_FALSE(suggest({"a x", "7 x"}));
  EXPECT_FALSE(suggest({"", "a"}));
  const std::vector<std::string_view> none;
  const ClusterCall call{none, "root", 1, 24, 4, 2};
  EXPECT_FALSE(build_group_suggestion(call, "tok", {}));
}

TEST(GroupSuggestion, WalksAtMost48PositionsAndKeepsTwelveExamples) {
  std::string long_line;
  for (int i = 0; i < 60; ++i) long_line += "w" + std::to_string(i % 10) + "x ";
  const auto node = suggest({long_line, long_line});
  ASSERT_TRUE(node);
  size_t literals = 0;
  // The searched text is the three characters \s+, hence the step of 3. Of the 60 tokens 48 are
  // used, which makes 47 joins.
  for (size_t at = 0; (at = node->searchPattern.find("\\s+", at)) != std::string::npos; at += 3) ++literals;
  EXPECT_EQ(literals, 48u);  // 47 joins, one before the tail

  std::vector<std::string> texts;
  for (int i = 0; i < 20; ++i) texts.push_back("n " + std::to_string(i));
  const std::vector<std::string_view> lines(texts.begin(), texts.end());
  // Only the examples are capped; clusterSize below still counts all 20 lines.
  const auto many = suggest(lines, 4, 4);
  ASSERT_TRUE(many);
  ASSERT_EQ(many->sampleLines.size(), 12u);
  EXPECT_EQ(many->sampleLines.front(), "n 0");
  EXPECT_EQ(many->sampleLines.back(), "n 11");
  EXPECT_EQ(many->clusterSize, 20u);
  EXPECT_EQ(many->clusterKey, "tok");
  EXPECT_EQ(many->depth, 4u);
  EXPECT_EQ(many->parentKey, "root");
}

TEST(GroupSuggestion, KeysGrowAndParentsComeFirst) {
  const auto a = suggest({"x 1", "x 2"});
  const auto b = suggest({"x 1", "x 2"});
  ASSERT_TRUE(a && b);
  ASSERT_TRUE(a->key.starts_with("sug-"));
  // The numbers are compared as integers because as text "sug-10" would sort before "sug-9".
  EXPECT_LT(std::stoull(a->key.substr(4)), std::stoull(b->key.substr(4)));
}

TEST(GroupSuggestion, BigGroupsBelowTheDepthLimitGetChildren) {
  // 12 lines, of which the group holds the first 8 or 7 ("k a 1", "k a 2", "k b 3", ...).
  std::vector<std::string> texts;
  for (int i = 0; i < 12; ++i) texts.push_back(std::string("k ") + (i % 2 ? "a " : "b ") + std::to_string(i));
  const std::vector<std::string_view> lines(texts.begin(), texts.end());
  const std::vector<size_t> eight = {0, 1, 2, 3, 4, 5, 6, 7};
  const std::vector<size_t> seven = {0, 1, 2, 3, 4, 5, 6};
  const std::vector<size_t> all = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
  // Eight of the twelve lines split into four "a" and four "b" lines, one child each. The three
  // calls at the end each break one condition and get no children: a group of seven is too small,
  // a group of all twelve is the whole sample, and level 4 has reached the depth limit.
  const auto parent = suggest(lines, 1, 4, eight);
  ASSERT_TRUE(parent);
  ASSERT_EQ(parent->children.size(), 2u);
  EXPECT_EQ(parent->children[0].parentKey, parent->key);
  EXPECT_EQ(parent->children[0].depth, 2u);
  // The parent takes its number before its children are built.
  EXPECT_GT(std::stoull(parent->children[0].key.substr(4)), std::stoull(parent->key.substr(4)));
  EXPECT_TRUE(suggest(lines, 1, 4, seven)->children.empty());
  EXPECT_TRUE(suggest(lines, 1, 4, all)->children.empty());
  EXPECT_TRUE(suggest(lines, 4, 4, eight)->children.empty());
}

}  // namespace
}  // namespace qv::regex_analysis::discovery
