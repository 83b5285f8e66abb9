/*
 * Checks how a table node's rows are ordered for display: the sort key a cell gets under each
 * column type, the filters that drop rows, and the reuse of a finished order. The order tests
 * build a one-column node, put a view state on it and read table_view_order, which yields indices
 * into the stored rows, not the rows themselves. The last tests follow the caching: an order is
 * kept until the sort, the filters or the rows change, and an order computed from a job is
 * accepted only if the node still matches that job.
 */
#include "regex_analysis/model/table_view_order.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <utility>

namespace {

using namespace qv::regex_analysis::model;

// The column reads capture "1", so each row carries an empty entry at index 0 and its cell at
// index 1. No view state is set here; a caller that wants sorting or filtering adds one.
RegexNode table_node(const std::vector<std::string>& cells, std::optional<ColumnSortType> type = std::nullopt) {
  RegexNode node("node_1", "root");
  node.result_view = NodeResultView::Table;
  TableConfig table;
  TableColumnSpec column;
  column.header = "V";
  column.capture_ref = "1";
  column.sort_type = type;
  table.columns = {column};
  node.table_config = table;
  std::vector<ResultLine> rows;
  for (const auto& cell : cells) {
    ResultLine::Parts row;
    row.display_text = "row " + cell;
    row.captures = {"", cell};
    rows.push_back(row);
  }
  node.results = std::move(rows);
  return node;
}

// Turns the order back into cell texts, which works because row i was built from cells[i].
std::vector<std::string> sorted_cells(const std::vector<std::string>& cells, ColumnSortType type, bool descending) {
  RegexNode node = table_node(cells, type);
  TableViewState view;
  view.sort_column = "V";
  view.sort_descending = descending;
  node.table_config->view_state = view;
  std::vector<std::string> out;
  for (size_t i : *table_view_order(node)) out.push_back(cells[i]);
  return out;
}

using Cells = std::vector<std::string>;

// As numbers 2.5 < 9 < 10, whereas byte order would put "10" first. Descending reverses the
// numbers and the texts each within their own group, so "abc" and "" still follow the numbers.
TEST(SortKeys, OrdersByTypeWithTextsAfterNumbers) {
  const Cells decimal = {"10", "9", "abc", "", "2.5"};
  EXPECT_EQ(sorted_cells(decimal, ColumnSortType::Decimal, false), (Cells{"2.5", "9", "10", "", "abc"}));
  EXPECT_EQ(sorted_cells(decimal, ColumnSortType::Decimal, true), (Cells{"10", "9", "2.5", "abc", ""}));
  EXPECT_EQ(sorted_cells({"b", "B", "a10", "a9"}, ColumnSortType::String, false), (Cells{"B", "a10", "a9", "b"}));
  // The keys are -1, 16, 255 and 255: "0xff" and "ff" tie and keep their storage order, while "zz"
  // has no hexadecimal value and sorts as text.
  EXPECT_EQ(sorted_cells({"0xff", "&H10", "ff", "-0x1", "zz"}, ColumnSortType::Hex, false),
            (Cells{"-0x1", "&H10", "0xff", "ff", "zz"}));
  // "-&B1_0" reads as -2, with the sign before the prefix and an underscore between digits. A bare
  // "0b" has no digits, so it is text and goes last.
  EXPECT_EQ(sorted_cells({"0b11", "-&B1_0", "1", "0b"}, ColumnSortType::Binary, false),
            (Cells{"-&B1_0", "1", "0b11", "0b"}));
  EXPECT_EQ(sorted_cells({"1e3", "-2", "nan", "inf", "5"}, ColumnSortType::Float, false),
            (Cells{"-2", "5", "1e3", "inf", "nan"}));
  EXPECT_EQ(sorted_cells({"1.5E3", "-2.5e-1", "x", "12"}, ColumnSortType::Scientific, true),
            (Cells{"1.5E3", "12", "-2.5e-1", "x"}));
}

// Descending is not the ascending list reversed. Rows 0, 1 and 2 all have the key 3, so they keep
// that sequence in both directions and just the row with 1 changes sides.
TEST(SortKeys, EqualKeysKeepStorageOrderInBothDirections) {
  const Cells cells = {"3.0", "3", " 3 ", "1"};
  EXPECT_EQ(sorted_cells(cells, ColumnSortType::Decimal, false), (Cells{"1", "3.0", "3", " 3 "}));
  EXPECT_EQ(sorted_cells(cells, ColumnSortType::Decimal, true), (Cells{"3.0", "3", " 3 ", "1"}));
  // Integers alone (in 64 bits and beyond), and floats alone, beside empty and text cells.
  const Cells integers = {"3", "", "1", " 3 ", "x", "3"};
  EXPECT_EQ(sorted_cells(integers, ColumnSortType::Decimal, false), (Cells{"1", "3", " 3 ", "3", "", "x"}));
  EXPECT_EQ(sorted_cells(integers, ColumnSortType::Decimal, true), (Cells{"3", " 3 ", "3", "1", "x", ""}));
  // The first and last values are 2^64 and 2^64 - 1, which round to the same double. Compared as
  // doubles they would tie and stay in storage order, with 2^64 ahead; the expected result needs
  // exact integer comparison.
  const Cells wide = {"18446744073709551616", "", "-5", "9223372036854775807", "18446744073709551615"};
  EXPECT_EQ(sorted_cells(wide, ColumnSortType::Decimal, false),
            (Cells{"-5", "9223372036854775807", "18446744073709551615", "18446744073709551616", ""}));
  const Cells floats = {"0", "x", "-0.0", "-1", "0.0"};
  EXPECT_EQ(sorted_cells(floats, ColumnSortType::Float, false), (Cells{"-1", "0", "-0.0", "0.0", "x"}));
  EXPECT_EQ(sorted_cells(floats, ColumnSortType::Float, true), (Cells{"0", "-0.0", "0.0", "-1", "x"}));
}

TEST(SortKeys, TextsOrderByEveryByteAndTiesByStorage) {
  // The bytes 0xc3 0xa9 come after "z" only if bytes compare as unsigned. The explicit length 2
  // keeps the NUL in "a\0", which must sort after its prefix "a". Rows 1 and 5 are equal, so 1
  // precedes 5 in both directions.
  const Cells cells = {"payments-0000000002",
                       "payments-0000000001",
                       "payments-000000000",
                       "\xc3\xa9",
                       "z",
                       "payments-0000000001",
                       std::string("a\0", 2),
                       "a"};
  RegexNode node = table_node(cells, ColumnSortType::String);
  TableViewState view;
  view.sort_column = "V";
  node.table_config->view_state = view;
  EXPECT_EQ(*table_view_order(node), (std::vector<size_t>{7, 6, 2, 1, 5, 0, 4, 3}));
  node.table_config->view_state->sort_descending = true;
  EXPECT_EQ(*table_view_order(node), (std::vector<size_t>{3, 4, 0, 1, 5, 2, 6, 7}));
}

// Enough rows that the sort splits them by bytes instead of comparing them: texts that share long
// heads, that differ only past their 15th or 16th byte, that end in NUL bytes, empty ones, bytes
// above 0x7f, many duplicates; alone and behind numbers. Each direction is set against a stable
// sort by plain byte comparison.
TEST(SortKeys, ManyTextsOrderAsAStableByteSort) {
  // The fixed seed and the plain remainder, with no distribution object, give the same rows on
  // each run, so a failure can be repeated.
  std::mt19937 random(7);
  const std::vector<std::string> heads = {
      "", "a", "scheduler-00000", "scheduler-000000", "\xc3\xa9t\xc3\xa9", std::string("x\0", 2)};
  Cells texts;
  for (int i = 0; i < 5000; ++i) {
    std::string text = heads[random() % heads.size()];
    const size_t tail = random() % 4;
    // The literal is split because "\x010a" would be read as a single hex escape. Its five bytes
    // are NUL, 0x01, '0', 'a' and 0xff, and the remainder 0 to 4 never picks the terminator.
    for (size_t k = 0; k < tail; ++k)
      text.push_back(
          "\0\x01"
          "0a\xff"[random() % 5]);
    texts.push_back(text);
  }
  // Three hundred draws from 50 values guarantee ties among the numbers. Some generated texts,
  // such as "0" or "00", are numbers under the Decimal type too, so the expected order must
  // classify every cell, not just the appended ones.
  Cells numbers_then_texts = texts;
  for (int i = 0; i < 300; ++i) numbers_then_texts.push_back(std::to_string(random() % 50));
  for (const bool descending : {false, true}) {
    const auto expected = [descending](Cells cells, bool numbers_first) {
      // Descending swaps the operands instead of negating the result. Negation would call equal
      // cells less than each other, which breaks the strict ordering std::stable_sort requires.
      std::stable_sort(cells.begin(), cells.end(), [&](const std::string& a, const std::string& b) {
        if (numbers_first) {
          const auto is_number = [](const std::string& cell) {
            // all_of is true for an empty range, so without the empty check an empty cell would
            // reach std::stoi, which throws on it.
            return !cell.empty() && std::all_of(cell.begin(), cell.end(), [](char c) { return c >= '0' && c <= '9'; });
          };
          const bool a_number = is_number(a);
          const bool b_number = is_number(b);
          if (a_number != b_number) return a_number;
          if (a_number) return descending ? std::stoi(b) < std::stoi(a) : std::stoi(a) < std::stoi(b);
        }
        return descending ? b < a : a < b;
      });
      return cells;
    };
    EXPECT_EQ(sorted_cells(texts, ColumnSortType::String, descending), expected(texts, false));
    EXPECT_EQ(sorted_cells(numbers_then_texts, ColumnSortType::Decimal, descending),
              expected(numbers_then_texts, true));
  }
}

TEST(SortKeys, CellKinds) {
  EXPECT_TRUE(std::holds_alternative<std::string_view>(cell_sort_key(" 42 ", ColumnSortType::String).value));
  EXPECT_EQ(std::get<std::string_view>(cell_sort_key(" 42 ", std::nullopt).value), " 42 ");
  EXPECT_TRUE(std::get<__int128>(cell_sort_key(" 42 ", ColumnSortType::Decimal).value) == 42);
  // Beyond 128 bits a decimal integer sorts as a float.
  EXPECT_TRUE(std::holds_alternative<double>(
      cell_sort_key("999999999999999999999999999999999999999999", ColumnSortType::Decimal).value));
  EXPECT_TRUE(std::holds_alternative<std::string_view>(cell_sort_key("0x", ColumnSortType::Hex).value));
  // Signs may repeat before the prefix and multiply, so "--1" is 1 and "-+1" is -1; a space may
  // follow them, and the prefix ignores case. A sign after the prefix, or a leading underscore,
  // makes the cell no number.
  EXPECT_EQ(parse_radix_cell("- 0XFF", 16, "0x", "&h"), qv::text::BigInteger(-255));
  EXPECT_EQ(parse_radix_cell("--1", 16, "0x", "&h"), qv::text::BigInteger(1));
  EXPECT_EQ(parse_radix_cell("-+1", 16, "0x", "&h"), qv::text::BigInteger(-1));
  EXPECT_FALSE(parse_radix_cell("0x-+1", 16, "0x", "&h"));
  EXPECT_FALSE(parse_radix_cell("_1", 16, "0x", "&h"));
  // A huge hexadecimal integer against a float: compared through the nearest double.
  const CellSortKey huge = cell_sort_key("0x" + std::string(40, 'f'), ColumnSortType::Hex);
  EXPECT_EQ(compare_sort_keys(huge, CellSortKey{1e300}, false), std::weak_ordering::less);
  // With descending set, "less" means "comes first", so the larger value is the lesser one.
  EXPECT_EQ(compare_sort_keys(huge, CellSortKey{1e3}, true), std::weak_ordering::less);
  // A decimal cell against a big hexadecimal one: compared exactly as integers.
  EXPECT_EQ(compare_sort_keys(cell_sort_key("255", ColumnSortType::Decimal), huge, false), std::weak_ordering::less);
  EXPECT_EQ(compare_sort_keys(cell_sort_key("255", ColumnSortType::Decimal), cell_sort_key("0xff", ColumnSortType::Hex),
                              false),
            std::weak_ordering::equivalent);
}

TEST(ViewOrder, FiltersByValuesAndPatterns) {
  RegexNode node = table_node({"a", "b", "c", "ab"});
  TableViewState view;
  // The count the tree shows, taken before the order is built, is the order's length.
  const auto visible = [&] {
    // The lambda captures view by reference and installs it afresh, so each edit below takes
    // effect at the next call.
    node.table_config->view_state = view;
    const size_t counted = table_view_row_count(node);
    std::vector<size_t> order(*table_view_order(node));
    EXPECT_EQ(counted, order.size());
    return order;
  };
  // A value list for a column that does not exist is ignored, so "V" alone decides and keeps rows
  // 0 and 2.
  view.column_filters = {{"V", {"a", "c"}}, {"Nope", {"x"}}};
  EXPECT_EQ(visible(), (std::vector<size_t>{0, 2}));
  view.column_pattern_filters = {{"V", ColumnPatternFilter{"  "}}};  // blank: switches the value filter off
  EXPECT_EQ(visible(), (std::vector<size_t>{0, 1, 2, 3}));
  // The pattern matches anywhere in the cell, so "ab" passes as well as "b". It replaces the value
  // filter on the same column, which is still set and would have hidden both.
  view.column_pattern_filters = {{"V", ColumnPatternFilter{"b"}}};
  EXPECT_EQ(visible(), (std::vector<size_t>{1, 3}));
  // A pattern that cannot be compiled hides every row instead of being ignored.
  view.column_pattern_filters = {{"V", ColumnPatternFilter{"("}}};
  EXPECT_TRUE(visible().empty());
  view.column_pattern_filters = {{"Nope", ColumnPatternFilter{"("}}};  // names no column
  EXPECT_EQ(visible(), (std::vector<size_t>{0, 2}));
  view.column_pattern_filters.clear();
  view.column_filters = {{"Nope", {}}};  // an empty value list hides every row
  EXPECT_TRUE(visible().empty());
  view.column_filters.clear();
  // An unknown sort column leaves storage order, and the descending flag does not reverse it.
  view.sort_column = "Nope";
  view.sort_descending = true;
  EXPECT_EQ(visible(), (std::vector<size_t>{0, 1, 2, 3}));
}

TEST(ViewOrder, NonTablesAndSpilledNodesUseTheirOwnOrder) {
  RegexNode node = table_node({"b", "a"});
  node.table_config->view_state = TableViewState{};
  node.table_config->view_state->sort_column = "V";
  node.result_view = NodeResultView::Text;
  EXPECT_EQ(*table_view_order(node), (std::vector<size_t>{0, 1}));
  node.result_view = NodeResultView::Table;
  EXPECT_EQ(*table_view_order(node), (std::vector<size_t>{1, 0}));
  // Once disk results exist, their row count of 3 decides the length, not the two rows in memory,
  // and the sort on "V" is not applied. A stored view_order is then used as it stands, even when
  // it is shorter than the row count.
  node.disk_results.emplace();
  node.disk_results->row_count = 3;
  EXPECT_EQ(*table_view_order(node), (std::vector<size_t>{0, 1, 2}));
  node.disk_results->view_order = std::vector<size_t>{2, 0};
  EXPECT_EQ(*table_view_order(node), (std::vector<size_t>{2, 0}));
  EXPECT_EQ(table_view_row_count(node), 2u);
}

TEST(ViewOrder, CacheIsReusedUntilTheOrderCanChange) {
  RegexNode node = table_node({"2", "1", "3"}, ColumnSortType::Decimal);
  node.table_config->table_name = "t";
  node.table_config->view_state = TableViewState{};
  node.table_config->view_state->sort_column = "V";
  const ViewOrder first = table_view_order(node);
  EXPECT_EQ(*first, (std::vector<size_t>{1, 0, 2}));

  // Widths and the table name cannot move a row, so the very same order object must come back, not
  // just equal indices.
  node.table_config->view_state->column_widths = {120.5};
  node.table_config->table_name = "renamed";
  EXPECT_EQ(table_view_order(node), first);

  node.table_config->view_state->sort_descending = true;
  const ViewOrder descending = table_view_order(node);
  EXPECT_NE(descending, first);
  EXPECT_EQ(*descending, (std::vector<size_t>{2, 0, 1}));

  // The descending sort is still on, so the two surviving rows appear as 3, then 1.
  node.table_config->view_state->column_filters = {{"V", {"1", "3"}}};
  EXPECT_EQ(*table_view_order(node), (std::vector<size_t>{2, 1}));

  // New rows under a raised revision: rebuilt, while the old order stays valid for its holders.
  node.table_config->view_state->column_filters.clear();
  const ViewOrder stale = table_view_order(node);
  std::vector<ResultLine> changed = node.results.copy();
  changed[0].set_captures({"", "9"});
  node.results = std::move(changed);
  // The revision is what tells the cache that rows were replaced. The keys are now 9, 1 and 3,
  // which descending gives as 0, 2, 1.
  ++node.results_revision;
  EXPECT_EQ(*table_view_order(node), (std::vector<size_t>{0, 2, 1}));
  EXPECT_EQ(*stale, (std::vector<size_t>{2, 0, 1}));
}

// An order arranged from a job is cached only while the node still holds the job's rows and
// table; after any change that may reorder them it is dropped and the node arranges afresh.
TEST(ViewOrder, AnOrderArrangedAwayFromTheNodeIsKeptOnlyWhileNothingChanged) {
  const auto sorted = [] {
    RegexNode node = table_node({"2", "1", "3"}, ColumnSortType::Decimal);
    node.table_config->view_state = TableViewState{};
    node.table_config->view_state->sort_column = "V";
    return node;
  };
  RegexNode node = sorted();
  std::optional<ViewOrderJob> job = view_order_job(node);
  ASSERT_TRUE(job);
  const ViewOrder order = arrange_view_order(*job);
  EXPECT_EQ(*order, (std::vector<size_t>{1, 0, 2}));
  ASSERT_TRUE(install_view_order(node, *job, order));
  EXPECT_EQ(table_view_order(node), order);
  // With an order already cached there is nothing left to arrange, so no job is offered.
  EXPECT_FALSE(view_order_job(node));

  const std::vector<std::pair<const char*, std::function<void(RegexNode&)>>> changes = {
      {"direction", [](RegexNode& n) { n.table_config->view_state->sort_descending = true; }},
      {"filter",
       [](RegexNode& n) {
         n.table_config->view_state->column_filters = {{"V", {"1", "3"}}};
       }},
      {"text view", [](RegexNode& n) { n.result_view = NodeResultView::Text; }},
      {"new rows",
       [](RegexNode& n) {
         std::vector<ResultLine> rows = n.results.copy();
         rows[0].set_captures({"", "9"});
         n.results = std::move(rows);
         ++n.results_revision;
       }},
      {"spilled", [](RegexNode& n) { n.disk_results.emplace(); }},
  };
  for (const auto& [name, change] : changes) {
    SCOPED_TRACE(name);
    RegexNode changing = sorted();
    job = view_order_job(changing);
    ASSERT_TRUE(job);
    const ViewOrder stale = arrange_view_order(*job);
    change(changing);
    // Copied before the install attempt, so the comparison would reveal a stale order left behind
    // in the changed node.
    RegexNode fresh = changing;
    EXPECT_FALSE(install_view_order(changing, *job, stale));
    EXPECT_EQ(*table_view_order(changing), *table_view_order(fresh));
  }
}

}  // namespace
