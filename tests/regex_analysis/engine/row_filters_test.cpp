/*
 * Covers the steps that narrow or widen a list of result rows: a line number range, a window
 * between two patterns, and neighbouring context lines, plus the longest text found per capture.
 * Rows are built in memory and mostly compared by their line numbers, in output order and with
 * repeats kept.
 */
#include "regex_analysis/engine/row_filters.h"

#include "test_rows.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace qv::regex_analysis::executor {
namespace {

using model::ResultLine;

std::vector<std::uint64_t> lines_of(const std::vector<ResultLine>& rows) {
  std::vector<std::uint64_t> out;
  for (const auto& r : rows) out.push_back(r.line_number().value);
  return out;
}

// The rows run from 95 to 205 in steps of 5. A missing bound leaves that side open, so an upper
// bound of 100 alone keeps 95 and 100.
TEST(RangeFilter, BoundsAreInclusiveAndReversedKeepsNothing) {
  std::vector<ResultLine> rows;
  for (std::uint64_t i = 95; i < 210; i += 5) rows.push_back(row(i, "x"));
  EXPECT_EQ(lines_of(apply_range_filter(rows, {100, 120}).value()),
            (std::vector<std::uint64_t>{100, 105, 110, 115, 120}));
  EXPECT_EQ(apply_range_filter(rows, {std::nullopt, 100})->size(), 2u);
  EXPECT_EQ(apply_range_filter(rows, {})->size(), rows.size());
  EXPECT_TRUE(apply_range_filter(rows, {200, 100})->empty());
}

TEST(WindowFilter, FirstStartToFirstEndAfterIt) {
  std::vector<ResultLine> rows;
  for (std::uint64_t i = 0; i < 12; ++i) {
    // The END at 2 comes before the first BEGIN at 3 and must not close the window; the one at 6
    // does. The BEGIN at 9 must not open a second window.
    rows.push_back(row(i, i == 3 || i == 9 ? "BEGIN" : i == 2 || i == 6 ? "END" : "mid"));
  }
  RunStats stats;
  const auto window = [&](std::string start, std::string end, std::optional<std::uint32_t> before = std::nullopt,
                          std::optional<std::uint32_t> after = std::nullopt) {
    return lines_of(
        apply_window_filter(rows, model::NodeWindow{std::move(start), std::move(end), before, after}, stats));
  };
  EXPECT_EQ(window("BEGIN", "END"), (std::vector<std::uint64_t>{3, 4, 5, 6}));
  // Asking for more rows than exist stops at the list's edge: 5 before row 3 gives 0, and 100
  // after row 6 gives 11, hence nine rows below.
  EXPECT_EQ(window("BEGIN", "END", 5), (std::vector<std::uint64_t>{0, 1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(window("BEGIN", "END", std::nullopt, 100).size(), 9u);
  EXPECT_TRUE(window("NOWHERE", "END").empty());
  // A blank start token turns the filter off, whereas a valid one that matches nothing keeps no
  // rows.
  EXPECT_EQ(window("   ", "END").size(), rows.size());
  EXPECT_TRUE(stats.warnings.empty());

  // The two tokens fail differently. A bad start pattern keeps all 12 rows, while a bad end
  // pattern still starts at 3 and runs to the last row. Both warnings collect in the shared stats,
  // which had to be empty until here.
  EXPECT_EQ(window("(", "END").size(), rows.size());
  EXPECT_EQ(window("BEGIN", "(").size(), 9u);
  ASSERT_EQ(stats.warnings.size(), 2u);
  EXPECT_THAT(stats.warnings[0],
              ::testing::MatchesRegex("Window start_token regex '\\(' is invalid \\(.+\\)\\. The window filter was "
                                      "skipped — every row was kept\\."));
  EXPECT_THAT(stats.warnings[1], ::testing::EndsWith("). The window now extends to the end of the parent's results."));
}

TEST(ContextExpansion, NeighboursAreRepeatedPerResult) {
  std::vector<ResultLine> candidates;
  for (std::uint64_t i = 5; i < 20; ++i) candidates.push_back(row(i, "line " + std::to_string(i)));
  const std::vector<ResultLine> results = {row(10, "R10", {"", "a"}), row(11, "R11"), row(42, "R42")};
  const auto expanded = apply_context_expansion(results, candidates, {1, 1, false, ""});
  EXPECT_EQ(lines_of(expanded), (std::vector<std::uint64_t>{9, 10, 11, 10, 11, 12, 42}));
  EXPECT_EQ(expanded[1].display_text(), "R10");
  EXPECT_EQ(expanded[2].display_text(), "line 11");
  EXPECT_EQ(expanded[2].original_text(), "line 11");
  EXPECT_TRUE(expanded[2].capture_count() == 0);

  // Joining gives one row per result, which keeps its own captures. A separator left blank joins
  // with a space.
  const auto joined = apply_context_expansion(results, candidates, {1, 1, true, ""});
  ASSERT_EQ(joined.size(), 3u);
  EXPECT_EQ(joined[0].display_text(), "line 9 R10 line 11");
  EXPECT_EQ(joined[0].original_text(), joined[0].display_text());
  EXPECT_EQ(joined[0].captures(), results[0].captures());
  EXPECT_EQ(joined[2].display_text(), "R42");
  EXPECT_EQ(apply_context_expansion(results, candidates, {2, 0, true, " | "})[0].display_text(),
            "line 8 | line 9 | R10");
}

// Length counts characters, not bytes: "éé" is four bytes but loses to "abc". On a tie the first
// text stays, so "xyz" does not replace "abc". A row with scoped captures adds those and not its
// positional ones, or the long text in the named row would win key "1".
TEST(CaptureSummary, LongestTextPerKey) {
  ResultLine named = row(3, "t");
  named.set_scoped_captures({{"host", "a"}});
  named.set_captures({"", "ignored-because-named"});
  const auto widest = compute_capture_max_text(
      {row(0, "whole", {"", "ab"}), row(1, "w", {"", "abc"}), row(2, "w2", {"", "xyz", ""}), named,
       row(4, "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9", {"", "\xC3\xA9\xC3\xA9"})});
  EXPECT_EQ(widest, (std::map<std::string, std::string>{
                        {"0", "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"}, {"1", "abc"}, {"host", "a"}}));
}

}  // namespace
}  // namespace qv::regex_analysis::executor
