/*
 * Checks three helpers for chart data: finding the text a capture reference stands for in a row,
 * thinning rows to a limit, and sorting doubles. They share no state; each test builds its input
 * and compares the answer with literal values.
 */
#include "regex_analysis/commands/chart_values.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using qv::regex_analysis::commands::graph_capture_value;
using qv::regex_analysis::commands::graph_sample;
using qv::regex_analysis::commands::sort_total_order;
using qv::regex_analysis::model::ResultLine;

TEST(GraphCaptureValue, ResolvesEveryReferenceForm) {
  ResultLine::Parts row;
  row.display_text = "GET /a 200";
  row.captures = {"", "GET", "", "200"};
  row.scoped_captures = {{"host", "h1"}, {"empty", ""}, {"a.1", "x"}, {"7", "named seven"}};
  // A lone number whose group is empty or absent falls back to the display text, as "2" and "9"
  // do, while an unknown name gives nothing. A capture named "7" wins over group 7. A bracketed
  // list takes its first entry with text, so "[empty, 1]" gives "GET", and has no fallback to the
  // display text.
  const struct {
    const char* reference;
    std::string_view expected;
  } cases[] = {
      {"$host", "h1"},
      {"host", "h1"},
      {" $$host ", "h1"},
      {"$", "GET /a 200"},
      {"0", "GET /a 200"},
      {"", "GET /a 200"},
      {"a.1", "x"},
      {"1", "GET"},
      {"$3", "200"},
      {"+3", "200"},
      {"2", "GET /a 200"},
      {"9", "GET /a 200"},
      {"abc", ""},
      {"empty", ""},
      {"-1", ""},
      {"7", "named seven"},
      {"[host, 1]", "h1"},
      {"[empty, 1]", "GET"},
      {"[x, 2, 3]", "200"},
      {"[x,y]", ""},
      {"[0]", ""},
      {"[ empty ,,9]", ""},
      {"99999999999999999999", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(graph_capture_value(row, c.reference), c.expected) << c.reference;

  // With text in group 0, "[0]" reads the group, but a plain "0" still means the display text.
  row.captures[0] = "whole";
  EXPECT_EQ(graph_capture_value(row, "[0]"), "whole");
  EXPECT_EQ(graph_capture_value(row, "0"), "GET /a 200");
}

TEST(GraphSample, SpreadsEvenlyAndKeepsTheFirstRow) {
  std::vector<ResultLine> rows(10);
  for (size_t i = 0; i < rows.size(); ++i) rows[i].set_line_number(qv::LineNumber(i));
  const auto numbers = [&](uint64_t limit) {
    std::vector<uint64_t> out;
    for (const ResultLine* row : graph_sample(rows, limit)) out.push_back(row->line_number().value);
    return out;
  };
  // Sample i is row i * 10 / 4 rounded down: 0, 2.5, 5 and 7.5 give rows 0, 2, 5 and 7.
  EXPECT_EQ(numbers(4), (std::vector<uint64_t>{0, 2, 5, 7}));
  EXPECT_EQ(numbers(1), (std::vector<uint64_t>{0}));
  // A limit of 0 means no limit, and one at or above the row count keeps all ten.
  for (uint64_t all : {0, 10, 20}) EXPECT_EQ(numbers(all).size(), 10u) << all;
  EXPECT_TRUE(graph_sample({}, 3).empty());
}

TEST(GraphValues, TotalOrderPutsNegativeNanFirstAndPositiveNanLast) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  std::vector<double> values = {3, nan, -0.0, -nan, 1, -2};
  sort_total_order(values);
  EXPECT_TRUE(std::isnan(values.front()) && std::signbit(values.front()));
  EXPECT_TRUE(std::isnan(values.back()) && !std::signbit(values.back()));
  EXPECT_EQ((std::vector<double>(values.begin() + 1, values.end() - 1)), (std::vector<double>{-2, -0.0, 1, 3}));
  // The comparison above takes -0.0 and 0.0 as equal, so the sign of the zero is checked apart.
  EXPECT_TRUE(std::signbit(values[2]));
}

}  // namespace
