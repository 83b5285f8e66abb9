/*
 * Covers the way from stored result rows to a tree of suggested searches. sample_lines picks row
 * texts, either as a window or as a seeded random sample, build_suggest_tree clusters them within
 * limits set by the sample size, and to_json writes the result out. The command tests run the same
 * steps on a node of a real session and check the errors for an unknown session, an unknown node
 * and an empty sample.
 */
#include "regex_analysis/discovery/suggest.h"

#include "base/mapped.h"
#include "regex_analysis/discovery/session_fixture.h"
#include "regex_analysis/discovery/suggest_command.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <limits>
#include <string>
#include <vector>

namespace qv::regex_analysis::discovery {
namespace {

// Each text carries its row's index, so a sample shows directly which rows were taken and in what
// order.
std::vector<model::ResultLine> rows_of(size_t count) {
  std::vector<model::ResultLine> rows(count);
  for (size_t i = 0; i < count; ++i) rows[i].set_display_text("r" + std::to_string(i));
  return rows;
}

std::vector<std::string> texts(std::initializer_list<int> indices) {
  std::vector<std::string> out;
  for (const int i : indices) out.push_back("r" + std::to_string(i));
  return out;
}

TEST(SampleLines, WindowMode) {
  // The numbers are offset, limit and count. A count of 0 selects the window, and a limit of 0
  // means up to the end.
  EXPECT_EQ(sample_lines(rows_of(8), 5, 0, 0, std::nullopt), texts({5, 6, 7}));
  EXPECT_TRUE(sample_lines(rows_of(8), 8, 0, 0, std::nullopt).empty());
  EXPECT_TRUE(sample_lines(rows_of(8), 80, 3, 0, std::nullopt).empty());
  EXPECT_EQ(sample_lines(rows_of(10), 2, 100, 0, std::nullopt), texts({2, 3, 4, 5, 6, 7, 8, 9}));
  EXPECT_EQ(sample_lines(rows_of(10), 2, 3, 0, std::nullopt), texts({2, 3, 4}));
  // Offset 2 plus this limit is exactly 2^64, which wraps to 0 in 64 bits. The window must still
  // reach the last row, so its end cannot come from a plain addition.
  EXPECT_EQ(sample_lines(rows_of(10), 2, std::numeric_limits<uint64_t>::max() - 1, 0, std::nullopt),
            texts({2, 3, 4, 5, 6, 7, 8, 9}));
  EXPECT_TRUE(sample_lines({}, 0, 0, 0, std::nullopt).empty());
}

TEST(SampleLines, RandomModeIsReproducibleAndSorted) {
  // Asking for more rows than exist returns each row once.
  EXPECT_EQ(sample_lines(rows_of(3), 0, 0, 10, 7), texts({0, 1, 2}));
  EXPECT_TRUE(sample_lines({}, 0, 0, 5, 7).empty());
  const auto rows = rows_of(1000);
  for (const uint32_t seed : {0u, 1u, 4242u}) {
    const auto first = sample_lines(rows, 0, 0, 20, seed);
    EXPECT_EQ(first, sample_lines(rows, 900, 5, 20, seed)) << "offset and limit are ignored";
    ASSERT_EQ(first.size(), 20u);
    const auto numbers = qv::mapped(first, [](const std::string& text) { return std::stoi(text.substr(1)); });
    EXPECT_TRUE(std::is_sorted(numbers.begin(), numbers.end()));
    // The numbers are sorted, so a row drawn twice would show up as two equal neighbours.
    EXPECT_EQ(std::adjacent_find(numbers.begin(), numbers.end()), numbers.end());
  }
  EXPECT_NE(sample_lines(rows, 0, 0, 20, 1), sample_lines(rows, 0, 0, 20, 2));
  // Without a seed just the size is checked, as the choice of rows is not fixed by the call.
  EXPECT_EQ(sample_lines(rows, 0, 0, 20, std::nullopt).size(), 20u);
}

TEST(SampleLines, GeneratorSequenceForAKnownSeed) {
  // Seed 0: the first state is 0x6D2B79F5 and the first draw over 2^32 rows lands at index
  // computed step by step below; one row of four billion is too many to build, so 2^16 rows stand
  // in and the index is the draw's top 16 bits.
  uint32_t s = 0x6D2B79F5u;
  uint32_t t = (s ^ (s >> 15)) * s | 1u;
  t ^= t + ((t ^ (t >> 7)) * t | 61u);
  const uint32_t r = t ^ (t >> 14);
  const auto rows = rows_of(65536);
  // Scaling a 32-bit draw to 65536 rows is r * 2^16 / 2^32, which equals r >> 16.
  EXPECT_EQ(sample_lines(rows, 0, 0, 1, 0u), std::vector<std::string>{"r" + std::to_string(r >> 16)});
}

TEST(TreeLimits, ShrinkWithTheSample) {
  struct Case {
    size_t n;
    uint32_t depth;
    size_t branching;
  };
  // The sizes sit on both sides of each threshold. Depth drops at 2000, 10000 and 50000, but
  // branching changes at 10000 alone.
  for (const Case& c :
       {Case{1999, 4, 24}, {2000, 3, 24}, {9999, 3, 24}, {10000, 2, 16}, {49999, 2, 16}, {50000, 1, 16}}) {
    EXPECT_EQ(tree_limits_for(c.n).depth, c.depth) << c.n;
    EXPECT_EQ(tree_limits_for(c.n).branching, c.branching) << c.n;
  }
}

TEST(SuggestTree, RootNotesAndJson) {
  const auto result = build_suggest_tree({"one line"});
  EXPECT_TRUE(result.root.children.empty());
  const auto json = to_json(result);
  EXPECT_EQ(json.dump(),
            R"({"root":{"key":"root","parentKey":null,"depth":0,"summary":"Parent","searchPattern":"","clusterKey":"",)"
            R"("clusterSize":1,"sampleLines":["one line"],"children":[],"patternValid":true,"patternWarn":null},)"
            R"("notes":["Built 0 suggested search node(s).  Depth 4, up to 24 branches/level.",)"
            "\"Numeric tokens normalised before clustering: DataScale:0x1 and DataScale:0x3 \u2192 one cluster with "
            "DataScale:(?P<datascale>0x[0-9a-fA-F]+).\","
            R"("Named captures wrap variable fields. Open in Regex Designer to rename or tighten patterns."],)"
            R"("sampledLineCount":1})");
}

TEST(SuggestTree, CountsEveryLevelAndCapsTheRootSample) {
  std::vector<std::string> lines;
  lines.reserve(15000);
  // Odd numbers give "up" and even ones "down", 7500 lines each, which makes the two children.
  // 15000 lines fall in the range with depth 2 and 16 branches.
  for (int i = 0; i < 15000; ++i) lines.push_back("svc " + std::string(i % 2 ? "up " : "down ") + std::to_string(i));
  const auto result = build_suggest_tree(lines);
  EXPECT_EQ(result.sampledLineCount, 15000u);
  EXPECT_EQ(result.root.clusterSize, 15000u);
  // The root keeps at most 12000 sample lines, while both counts above report the full 15000.
  EXPECT_EQ(result.root.sampleLines.size(), 12000u);
  ASSERT_EQ(result.root.children.size(), 2u);
  EXPECT_EQ(result.notes[0], "Built 2 suggested search node(s).  Depth 2, up to 16 branches/level.");

  // At 50000 lines the depth is 1 and the first note changes its wording. The single "a c" line
  // gets no node of its own, so one node is built.
  std::vector<std::string> big(50000, "a b");
  big[0] = "a c";
  EXPECT_EQ(build_suggest_tree(big).notes[0],
            "Built 1 suggested search node(s).  Large sample (50000 lines) \u2014 depth limited to 1. "
            "Run \"Suggest searches\" on any branch to go deeper.");
}

class SuggestCommand : public ::testing::Test {
 protected:
  // The log only has to exist for a session to be created; the sampled rows come from the nodes
  // the tests add.
  testing::SessionFixture fixture{"x\n"};
};

TEST_F(SuggestCommand, SamplesTheNodeRowsInViewOrder) {
  std::vector<std::string> rows;
  rows.reserve(10);
  for (int i = 0; i < 10; ++i) rows.push_back(std::string("job ") + (i < 5 ? "ok " : "failed ") + std::to_string(i));
  const std::string node = fixture.add_node_with_rows(rows);
  auto result = ra_suggest_searches(fixture.sessions, fixture.session_id, node, 0, 0, 0, std::nullopt);
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->sampledLineCount, 10u);
  ASSERT_EQ(result->root.children.size(), 2u);
  // Both clusters have five rows. "ok" comes first as it does in the rows, although "failed" sorts
  // before it.
  EXPECT_EQ(result->root.children[0].clusterKey, "ok");
  EXPECT_EQ(result->notes[0], "Built 2 suggested search node(s).  Depth 4, up to 24 branches/level.");

  // Offset 8 of ten rows leaves the last two.
  auto window = ra_suggest_searches(fixture.sessions, fixture.session_id, node, 8, 0, 0, std::nullopt);
  ASSERT_TRUE(window);
  EXPECT_EQ(window->root.sampleLines, (std::vector<std::string>{"job failed 8", "job failed 9"}));
}

TEST_F(SuggestCommand, Errors) {
  const std::string node = fixture.add_node_with_rows({"a", "b"});
  EXPECT_EQ(ra_suggest_searches(fixture.sessions, "ra_99", node, 0, 0, 0, {}).error(), "Session 'ra_99' not found");
  EXPECT_EQ(ra_suggest_searches(fixture.sessions, fixture.session_id, "node_99", 0, 0, 0, {}).error(),
            "Node 'node_99' not found");
  const std::string no_results = "No results to analyse \u2014 run the parent search first.";
  // Offset 2 skips both rows, and an empty sample gives the same error as a node without rows, in
  // window mode here and in random mode below.
  EXPECT_EQ(ra_suggest_searches(fixture.sessions, fixture.session_id, node, 2, 0, 0, {}).error(), no_results);
  const std::string empty = fixture.add_node_with_rows({});
  EXPECT_EQ(ra_suggest_searches(fixture.sessions, fixture.session_id, empty, 0, 0, 5, 1).error(), no_results);
}

}  // namespace
}  // namespace qv::regex_analysis::discovery
