/*
 * Checks pattern discovery from plain lines up to the command that reads them from a session.
 * Lines with the same signature, meaning the same literals and kinds of variable, are counted
 * together and give one expression, with the first such line as example. Confidence is the share
 * of example lines that the finished expression really matches. The command picks its source by
 * node: the root reads the file, another node reads its result rows from memory or from spilled
 * files.
 */
#include "regex_analysis/discovery/discover_patterns.h"

#include "regex_analysis/discovery/pattern_commands.h"
#include "regex_analysis/discovery/session_fixture.h"
#include "regex_analysis/model/spill_store.h"
#include "support/scoped.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace qv::regex_analysis::discovery {
namespace {

std::vector<std::string> repeated(const std::string& prefix, size_t count) {
  std::vector<std::string> lines;
  for (size_t i = 0; i < count; ++i) lines.push_back(prefix + std::to_string(i));
  return lines;
}

TEST(DiscoverPatterns, ClustersBySignatureWithCountExampleAndConfidence) {
  // The 25 lines differ just in their number and share one signature. The line ending in CR LF
  // joins the other disk line, and the empty line is skipped.
  std::vector<std::string> lines = repeated("user logged in ", 25);
  lines.push_back("disk full");
  lines.push_back("disk full\r\n");
  lines.push_back("");
  // The arguments after the lines are the line limit, the minimum count and the maximum number of
  // results.
  const auto found = discover_patterns(lines, 50000, 2, 200);
  ASSERT_EQ(found.size(), 2u);
  // Two lines rank before 25 because results are sorted by their literal prefix first, and disk
  // comes before user.
  EXPECT_EQ(found[0].regex, "^disk\\s+full$");
  EXPECT_EQ(found[0].count, 2u);
  EXPECT_EQ(found[0].example, "disk full");
  EXPECT_EQ(found[1].regex, "^user\\s+logged\\s+in\\s+(?P<n>\\d+)$");
  EXPECT_EQ(found[1].count, 25u);
  EXPECT_EQ(found[1].example, "user logged in 0");
  EXPECT_EQ(found[1].confidence, 1.0f);
  EXPECT_EQ(found[1].sigParts, (std::vector<std::string>{"L:user", "S", "L:logged", "S", "L:in", "S", "V:int"}));
  EXPECT_FALSE(found[1].isMerged);
}

// Indented lines and lines with trailing blanks keep their pattern matching them, as stack
// frames and padded columns do in real logs.
TEST(DiscoverPatterns, PatternsMatchLinesWithLeadingOrTrailingBlanks) {
  std::vector<std::string> lines = repeated("    at frame ", 5);
  for (const std::string& line : repeated("job done ", 5)) lines.push_back(line + " \t");
  // Outer blanks are not part of the signature, so this line joins the five with trailing blanks.
  // The expression must then end in optional blanks to match all six.
  lines.push_back("job done 9");
  const auto found = discover_patterns(lines, 50000, 2, 200);
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].regex, "^\\s*at\\s+frame\\s+(?P<n>\\d+)$");
  EXPECT_EQ(found[1].regex, "^job\\s+done\\s+(?P<n>\\d+)\\s*$");
  for (const PatternResult& pattern : found) EXPECT_EQ(pattern.confidence, 1.0f) << pattern.regex;
}

// A line of many numbers, as a metrics dump has, gives a pattern of as many groups that matches it.
TEST(DiscoverPatterns, WideLinesKeepTheirConfidence) {
  std::string wide = "stats";
  for (int i = 0; i < 150; ++i) wide += " " + std::to_string(i);
  const auto found = discover_patterns({wide, wide}, 50000, 2, 200);
  ASSERT_EQ(found.size(), 1u);
  // Full confidence shows that the expression with its 150 number groups compiles and matches both
  // lines.
  EXPECT_EQ(found[0].confidence, 1.0f) << found[0].regex;
}

TEST(DiscoverPatterns, ConfidenceCountsExamplesTheExpressionMatches) {
  // "x_9::y" is one identifier token, but the identifier group of the expression stops at "::".
  std::vector<std::string> lines = {"k x_9::y", "k x_9::y", "k ab_1", "k ab_2"};
  const auto found = discover_patterns(lines, 50000, 1, 200);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].count, 4u);
  // All four lines share the signature, but the two with :: do not match the expression, which
  // leaves 2 of 4.
  EXPECT_FLOAT_EQ(found[0].confidence, 0.5f);
  EXPECT_EQ(nlohmann::ordered_json(to_json(found[0]))["confidence"].dump(), "0.5");
}

TEST(DiscoverPatterns, LimitsThresholdsAndSkippedLines) {
  const std::vector<std::string> numbers = {"1", "22 33", "0x1f"};
  // A signature without any literal is dropped, even with a minimum count of 0.
  EXPECT_TRUE(discover_patterns(numbers, 50000, 0, 200).empty());

  // Two signatures with two lines each: a minimum of 3 removes both, and a result limit of 1 keeps
  // one.
  const std::vector<std::string> pairs = {"a 1", "a 2", "b", "b"};
  EXPECT_TRUE(discover_patterns(pairs, 50000, 3, 200).empty());
  EXPECT_EQ(discover_patterns(pairs, 50000, 0, 200).size(), 2u);
  EXPECT_TRUE(discover_patterns(pairs, 50000, 1, 0).empty());
  EXPECT_EQ(discover_patterns(pairs, 50000, 1, 1).size(), 1u);
  EXPECT_TRUE(discover_patterns(pairs, 0, 0, 200).empty());

  // Skipped lines (empty, too long) do not count towards max_lines; dropped ones (no literal) do.
  const std::vector<std::string> mixed = {"", std::string(4001, 'a'), "7", "x", std::string(4000, 'b')};
  // With a limit of 2, the 7 and the x use it up, so the last line is not reached. A limit of 3
  // lets it in, as 4000 characters are still allowed and 4001 are not.
  const auto found = discover_patterns(mixed, 2, 1, 200);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].example, "x");
  EXPECT_EQ(discover_patterns(mixed, 3, 1, 200).size(), 2u);
}

TEST(DiscoverPatterns, RanksByPrefixKeyThenScore) {
  // x1 mixes letters and digits, so it is an identifier and counts as a variable. Its lines
  // therefore have an empty prefix, just like those that start with a number.
  std::vector<std::string> lines = {"b 1", "a 1", "a 2", "7 x", "7 y", "x1 q 5", "x1 q 6", "x1 q 7", "b 2"};
  lines.push_back("a 3");
  const auto found = discover_patterns(lines, 50000, 1, 200);
  std::vector<std::string> examples;
  examples.reserve(found.size());
  for (const auto& pattern : found) examples.push_back(pattern.example);
  // Empty prefix keys first, by score: "x1 q ..." (3 lines) before "7 x", "7 y" (2 lines).
  EXPECT_EQ(examples, (std::vector<std::string>{"x1 q 5", "7 x", "7 y", "a 1", "b 1"}));
}

TEST(DiscoverPatterns, CountsStopAtMaxLines) {
  const auto found = discover_patterns(repeated("req ", 60000), 50000, 3, 200);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].count, 50000u);
}

class DiscoverCommand : public ::testing::Test {
 protected:
  // Three lines of each shape, so the counts show how far a limited read went.
  testing::SessionFixture fixture{"GET /a 200\nGET /b 404\nGET /c 200\nstart 1\nstart 2\nstart 3\n"};

  // The minimum size comes before the line limit here, but after it in the command. An empty
  // optional leaves the choice to the command's own default.
  Result<std::vector<PatternResult>> discover(const std::string& node, std::optional<uint64_t> min_size = 1,
                                              std::optional<uint64_t> max_lines = std::nullopt) {
    return ra_discover_patterns(fixture.sessions, fixture.files, fixture.session_id, node, max_lines, min_size,
                                std::nullopt);
  }
};

TEST_F(DiscoverCommand, WholeFileReadsTheFirstMaxLines) {
  auto all = discover("root", std::nullopt);
  ASSERT_TRUE(all) << all.error();
  ASSERT_EQ(all->size(), 2u);
  EXPECT_EQ((*all)[0].count, 3u);
  EXPECT_EQ((*all)[1].example, "start 1");

  // The first four lines are three GET lines and one start line, so the second pattern counts 1.
  auto first_four = discover("root", 1, 4);
  ASSERT_TRUE(first_four);
  ASSERT_EQ(first_four->size(), 2u);
  EXPECT_EQ((*first_four)[1].count, 1u);
}

TEST_F(DiscoverCommand, NodeRowsInMemoryAndSpilled) {
  const std::string node = fixture.add_node_with_rows({"id 1", "id 2"});
  auto found = discover(node);
  ASSERT_TRUE(found) << found.error();
  ASSERT_EQ(found->size(), 1u);
  EXPECT_EQ((*found)[0].count, 2u);

  // A node with neither rows in memory nor spilled results is an error, not an empty answer.
  const std::string empty = fixture.add_node_with_rows({});
  EXPECT_EQ(discover(empty).error(), "No results on this node \u2014 run a search first, then Discover Patterns.");

  qv::testing::ScopedTempDir dir;
  std::vector<model::ResultLine> rows(3);
  for (size_t i = 0; i < rows.size(); ++i) rows[i].set_display_text("spilled " + std::to_string(i));
  auto written = disk_results::write_results(rows, dir / "rows.jsonl", dir / "rows.idx");
  ASSERT_TRUE(written) << written.error();
  // The node still has no rows in memory, so the three lines counted next can come just from the
  // spilled files.
  fixture.tree().find_node(empty)->disk_results = written->first;
  found = discover(empty);
  ASSERT_TRUE(found) << found.error();
  ASSERT_EQ(found->size(), 1u);
  EXPECT_EQ((*found)[0].count, 3u);

  // A spill that exists but holds no rows means the search ran and found nothing, so the answer is
  // an empty list rather than the error above.
  auto no_rows = disk_results::write_results({}, dir / "none.jsonl", dir / "none.idx");
  ASSERT_TRUE(no_rows);
  fixture.tree().find_node(empty)->disk_results = no_rows->first;
  EXPECT_TRUE(discover(empty).value().empty());

  // With the row file gone, the stored description still points at it, and the failed read must be
  // reported instead of passing as no results.
  std::filesystem::remove(dir / "rows.jsonl");
  fixture.tree().find_node(empty)->disk_results = written->first;
  EXPECT_TRUE(discover(empty).error().starts_with("Failed to load spilled results: Cannot open "))
      << discover(empty).error();
}

TEST_F(DiscoverCommand, Errors) {
  EXPECT_EQ(ra_discover_patterns(fixture.sessions, fixture.files, "ra_9", "root", {}, {}, {}).error(),
            "Session 'ra_9' not found");
  EXPECT_EQ(discover("node_77").error(), "Node 'node_77' not found");
  (*fixture.files.lock())->remove("f1");
  // Session and node are still valid here, so the lookup gets as far as the file buffer that was
  // just removed.
  EXPECT_EQ(discover("root").error(), "File buffer not found for 'f1'");
}

TEST(DiscoverCommandFile, EmptyFileGivesNoPatterns) {
  testing::SessionFixture fixture("");
  auto found = ra_discover_patterns(fixture.sessions, fixture.files, fixture.session_id, "root", {}, {}, {});
  ASSERT_TRUE(found) << found.error();
  // For the root, no lines is a normal answer, unlike for a node without results.
  EXPECT_TRUE(found->empty());
}

TEST(DiscoverCommandFile, ReadsAcrossChunks) {
  std::string log;
  for (int i = 0; i < 12000; ++i) log += "line " + std::to_string(i) + "\n";
  testing::SessionFixture fixture(log);
  // The file goes on for 1000 lines past the limit, so reading too far would show up as a count
  // above 11000.
  auto found = ra_discover_patterns(fixture.sessions, fixture.files, fixture.session_id, "root", 11000, {}, {});
  ASSERT_TRUE(found) << found.error();
  ASSERT_EQ(found->size(), 1u);
  EXPECT_EQ((*found)[0].count, 11000u);
}

}  // namespace
}  // namespace qv::regex_analysis::discovery
