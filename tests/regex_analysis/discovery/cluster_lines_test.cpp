/*
 * Checks how log lines are split into suggested nodes. Numbers inside tokens become placeholders
 * so that lines differing just in values fall together, and one token position is then chosen
 * whose values become the cluster keys. Groups below a minimum size, which grows with the line
 * count, are left out unless no group reaches it. Groups that end up with equal patterns are
 * joined, and a branching limit caps the list.
 */
#include "regex_analysis/discovery/cluster_lines.h"

#include "base/mapped.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qv::regex_analysis::discovery {
namespace {

TEST(NormaliseToken, ReplacesNumbersByPlaceholders) {
  struct Case {
    const char* token;
    const char* normalised;
  };
  // Hex is tried before float and float before int, so 0x1f is one {HEX} and 1.2.3 is a float, a
  // dot and an int. The last token is written as two literals because a hex escape would otherwise
  // take in the 7.
  const Case cases[] = {
      {"[3.5]", "[{FLOAT}]"},
      {"[42]", "[{INT}]"},
      {"0X1_F", "{HEX}"},
      {"12.5", "{FLOAT}"},
      {"007", "{INT}"},
      {"ver1.2.3", "ver{FLOAT}.{INT}"},
      {".5", ".{INT}"},
      {"id=0x1f", "id={HEX}"},
      {"took=1.25ms", "took={FLOAT}ms"},
      {"[12:34:56]", "[{INT}:{INT}:{INT}]"},
      {"0x", "{INT}x"},
      {"plain", "plain"},
      {"[]", "[]"},
      {"a1b22", "a{INT}b{INT}"},
      {"\xC3\xA9"
       "7",
       "\xC3\xA9{INT}"},
  };
  for (const Case& c : cases) EXPECT_EQ(normalise_token(c.token), c.normalised) << c.token;
}

TEST(MinClusterSize, GrowsWithTheLineCount) {
  EXPECT_EQ(min_cluster_size_for(1), 1u);
  EXPECT_EQ(min_cluster_size_for(2), 2u);
  // The values fit one per 800 lines, rounded down, between 2 and 120: 2399 lines still give 2,
  // 2400 give 3 and 96000 reach the cap. A single line is the exception with 1.
  EXPECT_EQ(min_cluster_size_for(2399), 2u);
  EXPECT_EQ(min_cluster_size_for(2400), 3u);
  EXPECT_EQ(min_cluster_size_for(96000), 120u);
  EXPECT_EQ(min_cluster_size_for(1000000), 120u);
}

std::vector<SuggestNode> cluster(const std::vector<std::string>& texts, size_t branching = 24) {
  // The views point into texts, which the caller keeps alive for the whole call.
  const std::vector<std::string_view> lines(texts.begin(), texts.end());
  return cluster_lines_to_nodes(lines, "root", 1, branching, 4);
}

std::vector<std::string> keys_of(const std::vector<SuggestNode>& nodes) {
  return qv::mapped(nodes, &SuggestNode::clusterKey);
}

TEST(ClusterLines, NothingToSplit) {
  EXPECT_TRUE(cluster({}).empty());
  EXPECT_TRUE(cluster({"", "  \t", " "}).empty());
  EXPECT_TRUE(cluster({"one line only"}).empty());
  // The second token is {INT} in all three lines, so no position tells them apart.
  EXPECT_TRUE(cluster({"a 1", "a 22", "a 333"}).empty());
  std::string shared;
  // Builds 32 equal tokens, so x and y differ first at the 33rd, which is too far along to split
  // on.
  for (int i = 0; i < 32; ++i) shared += "t" + std::string(1, static_cast<char>('a' + i % 26)) + " ";
  EXPECT_TRUE(cluster({shared + "x", shared + "y"}).empty());
}

TEST(ClusterLines, SplitsAtTheBestPositionAfterTheSharedStart) {
  // The status codes all normalise to {INT}, which leaves the path as the place to split. Three
  // lines need groups of 2, and since no path occurs twice, the single lines are kept.
  const auto nodes = cluster({"GET /a 200", "GET /b 404", "GET /c 200"});
  EXPECT_EQ(keys_of(nodes), (std::vector<std::string>{"/a", "/b", "/c"}));
  // A one-line group is all literal.
  EXPECT_EQ(nodes[0].searchPattern, "^GET\\s+/a\\s+200(?:\\s+(?P<tail>.+))?$");
  EXPECT_EQ(nodes[0].clusterSize, 1u);
  EXPECT_EQ(nodes[0].depth, 1u);
  EXPECT_EQ(nodes[0].parentKey, "root");
}

TEST(ClusterLines, ShortLinesGroupUnderTheSentinel) {
  // The split is at the second token, which two of the lines lack; they are gathered under the
  // sentinel key.
  const auto nodes = cluster({"job start", "job start", "job", "job"});
  EXPECT_EQ(keys_of(nodes), (std::vector<std::string>{"start", "__SHORT__"}));
  // The group of short lines walks only what they have.
  EXPECT_EQ(nodes[1].searchPattern, "^job(?:\\s+(?P<tail>.+))?$");
}

TEST(ClusterLines, SingletonGroupsOnlyWhenNothingElseQualifies) {
  // "a" and "b" are big groups; the singleton "c" is left out.
  const auto nodes = cluster({"k a 1", "k a 2", "k b 3", "k b 4", "k c 5"});
  EXPECT_EQ(keys_of(nodes), (std::vector<std::string>{"a", "b"}));
}

TEST(ClusterLines, LaterPositionCanWinAndEqualPatternsAreJoined) {
  // Position 1 holds only singles; position 2 splits the lines into two big groups and wins. Both
  // groups stop their walk at position 1, so their patterns are equal and they become one.
  const auto nodes = cluster({"x a INFO", "x b INFO", "x c WARN", "x d WARN", "x e INFO", "x f WARN"});
  ASSERT_EQ(nodes.size(), 1u);
  EXPECT_EQ(nodes[0].clusterKey, "INFO");
  EXPECT_EQ(nodes[0].searchPattern, "^x(?:\\s+(?P<tail>.+))?$");
  EXPECT_EQ(nodes[0].clusterSize, 6u);
  // Samples follow the order of the joined groups, INFO before WARN, not the order of the input.
  EXPECT_EQ(nodes[0].sampleLines,
            (std::vector<std::string>{"x a INFO", "x b INFO", "x e INFO", "x c WARN", "x d WARN", "x f WARN"}));

  std::vector<std::string> texts;
  texts.reserve(20);
  for (int i = 0; i < 20; ++i)
    texts.push_back("x " + std::string(1, static_cast<char>('a' + i)) + (i < 10 ? " INFO" : " WARN"));
  const auto joined = cluster(texts);
  ASSERT_EQ(joined.size(), 1u);
  EXPECT_EQ(joined[0].clusterSize, 20u);
  // Samples stop at 12: the ten INFO lines come first, so index 10 is the first WARN line, made
  // with i = 10 and hence the letter k.
  ASSERT_EQ(joined[0].sampleLines.size(), 12u);
  EXPECT_EQ(joined[0].sampleLines[10], "x k WARN");
}

TEST(ClusterLines, BranchingLimitCutsTheList) {
  std::vector<std::string> texts;
  for (int g = 0; g < 20; ++g) {
    // Two lines per key meet the minimum size for 40 lines, so the branching limit alone decides
    // how many of the 20 groups remain.
    for (int i = 0; i < 2; ++i) texts.push_back("ev " + std::string(1, static_cast<char>('a' + g)) + "z");
  }
  EXPECT_EQ(cluster(texts, 16).size(), 16u);
  EXPECT_EQ(cluster(texts, 24).size(), 20u);
}

}  // namespace
}  // namespace qv::regex_analysis::discovery
