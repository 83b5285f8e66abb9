/*
 * Checks how a node's result rows are read for paging, counting, child searches, text search and
 * the column filter list. Rows live either in the node's memory or in a spill file reached through
 * its disk_results handle, and most cases here compare the two. A table's sort and filters, or the
 * handle's own view_order, decide which rows are seen and in what order. The fixture holds one
 * tree with one table node, which the tests alter directly before asking.
 */
#include "regex_analysis/model/result_access.h"

#include "regex_analysis/model/spill_store.h"
#include "regex_analysis/model/table_search.h"
#include "regex_analysis/model/table_view_order.h"
#include "support/scoped.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

using namespace qv::regex_analysis::model;
namespace dr = qv::regex_analysis::disk_results;

// Leaves the original text empty, which the tests on completed and stored rows depend on.
ResultLine row(std::string display, std::vector<std::string> captures = {}) {
  ResultLine::Parts r;
  r.display_text = std::move(display);
  r.captures = std::move(captures);
  return r;
}

std::vector<std::string> texts(const std::vector<ResultLine>& rows) {
  std::vector<std::string> out;
  out.reserve(rows.size());
  for (const auto& r : rows) out.emplace_back(r.display_text());
  return out;
}

using Texts = std::vector<std::string>;
using Positions = std::vector<size_t>;

// A tree whose node "node_1" shows a table sorted descending by capture 1.
class ResultAccess : public ::testing::Test {
 protected:
  ResultAccess() {
    auto id = tree.add_node("root", "x", "", SearchType::Pcre2);
    node = &tree.nodes.at(*id);
    node->results = {row("b", {"", "2"}), row("c", {"", "1"}), row("a", {"", "3"})};
    node->result_view = NodeResultView::Table;
    TableConfig table;
    // Column V reads capture 1 as a number. Column T reads capture 0, which the rows leave empty
    // and which then stands for the whole display text.
    table.columns = {TableColumnSpec{"V", "1", ColumnSortType::Decimal}, TableColumnSpec{"T", "0", std::nullopt}};
    table.view_state.emplace().sort_column = "V";
    table.view_state->sort_descending = true;
    node->table_config = table;  // view order 2, 0, 1
  }

  // Writes the rows and their index into the temporary directory and returns the handle. It does
  // not touch the node: the caller attaches the handle and clears the rows in memory where the
  // test needs that.
  dr::DiskResults spill(const std::vector<ResultLine>& rows) {
    auto written = dr::write_results(rows, dir / "n.jsonl", dir / "n.jsonl.idx");
    EXPECT_TRUE(written.ok());
    return written->first;
  }

  qv::testing::ScopedTempDir dir;
  RegexTree tree;
  RegexNode* node = nullptr;
};

TEST_F(ResultAccess, PagesInMemoryRowsInViewOrderAndCompletesThem) {
  EXPECT_EQ(texts(*get_node_results(tree, "node_1", 1, 10)), (Texts{"b", "c"}));
  // A page starting at or past the end, here 3 of 3 rows, is empty and not an error.
  EXPECT_TRUE(get_node_results(tree, "node_1", 3, 10)->empty());
  EXPECT_TRUE(get_node_results(tree, "node_1", 0, 0)->empty());
  // Adding this limit to the offset 1 would wrap round to 0. The page must still hold the two rows
  // that remain.
  EXPECT_EQ(texts(*get_node_results(tree, "node_1", 1, std::numeric_limits<size_t>::max())), (Texts{"b", "c"}));
  EXPECT_EQ(*get_result_count(tree, "node_1"), 3u);

  // Paged rows are completed copies: an empty original text and an empty capture 0 are filled from
  // the display text. The stored row, index 2, must stay unfilled.
  const ResultLine first = get_node_results(tree, "node_1", 0, 1)->front();
  EXPECT_EQ(first.original_text(), "a");
  EXPECT_EQ(first.captures(), (std::vector<std::string>{"a", "3"}));
  EXPECT_TRUE(node->results[2].original_text().empty());
  EXPECT_TRUE(node->results[2].capture(0).empty());

  EXPECT_EQ(get_node_results(tree, "node_9", 0, 1).error(), "Node 'node_9' not found");
  EXPECT_EQ(get_result_count(tree, "node_9").error(), "Node 'node_9' not found");
}

TEST_F(ResultAccess, PagesSpilledRowsThroughTheHandle) {
  std::vector<ResultLine> rows;
  rows.reserve(10);
  for (int i = 0; i < 10; ++i) rows.push_back(row("r" + std::to_string(i)));
  // One row gets an original text of its own, to show that completion fills only empty ones.
  rows[9].set_original_text("kept");
  node->disk_results = spill(rows);
  node->results.clear();
  const auto page = *get_node_results(tree, "node_1", 8, 5);
  EXPECT_EQ(texts(page), (Texts{"r8", "r9"}));
  EXPECT_EQ(page[0].original_text(), "r8");
  EXPECT_EQ(page[1].original_text(), "kept");
  EXPECT_EQ(*get_result_count(tree, "node_1"), 10u);
  // The handle's order also limits the count: three positions make three results, though the file
  // holds ten rows.
  node->disk_results->view_order = std::vector<size_t>{4, 1, 7};
  EXPECT_EQ(*get_result_count(tree, "node_1"), 3u);
  EXPECT_EQ(texts(parent_results_for_child_search(*node)).size(), 10u);  // the table's view, not the handle's order

  // With the file gone, paging reports the failed open, while the child search has no error to
  // return and gives no rows.
  std::filesystem::remove(dir / "n.jsonl");
  EXPECT_EQ(get_node_results(tree, "node_1", 0, 1).error(),
            "Cannot open " + (dir / "n.jsonl").string() + ": No such file or directory (os error 2)");
  EXPECT_TRUE(parent_results_for_child_search(*node).empty());
}

TEST_F(ResultAccess, ChildSearchSeesTheVisibleRowsAsStoredWhereverTheyAre) {
  // The filter drops "b", whose V is 2. The descending sort then puts "a" (3) before "c" (1).
  node->table_config->view_state->column_filters = {{"V", {"1", "3"}}};
  const auto rows = parent_results_for_child_search(*node);
  EXPECT_EQ(texts(rows), (Texts{"a", "c"}));
  // Unlike paged rows, these are not completed, so the original text is still empty.
  EXPECT_TRUE(rows[0].original_text().empty());
  EXPECT_EQ(spilled_rows_for_child_search(*node), nullptr);

  node->disk_results = spill(node->results);
  node->results.clear();
  EXPECT_EQ(texts(parent_results_for_child_search(*node)), (Texts{"a", "c"}));
  EXPECT_EQ(spilled_rows_for_child_search(*node), nullptr);  // read whole, through the view
  // Without a view state the rows come in file order, b, c, a.
  node->table_config->view_state.reset();
  EXPECT_EQ(texts(parent_results_for_child_search(*node)), (Texts{"b", "c", "a"}));
  EXPECT_NE(spilled_rows_for_child_search(*node), nullptr);  // no view: a block at a time
}

TEST_F(ResultAccess, ChildSearchTakesRowsNoViewShapesAsTheyAre) {
  for (const NodeResultView view : {NodeResultView::Table, NodeResultView::Text}) {
    node->result_view = view;
    node->table_config->view_state.reset();
    // A cached order would hide whether the call below makes one. After clearing it,
    // view_order_job still having work to offer means that none was made.
    node->view_order_cache.clear();
    EXPECT_TRUE(parent_results_for_child_search(*node).shares_block_with(node->results));
    // No order of every position was made and cached beside the rows.
    EXPECT_TRUE(view_order_job(*node).has_value());
  }
}

TEST_F(ResultAccess, TextSearchAnswersDisplayPositions) {
  node->results = {row("x"), row("Error here"), row("fine"), row("an error")};
  node->result_view = NodeResultView::Text;
  EXPECT_EQ(result_text_search_line_indices(*node, "Error", false), (Positions{1}));
  EXPECT_EQ(result_text_search_line_indices(*node, "ERROR", true), (Positions{1, 3}));
  EXPECT_TRUE(result_text_search_line_indices(*node, "", false).empty());
  node->disk_results = spill({row("a"), row("err"), row("b"), row("err")});
  // Position 9 lies past the four rows of the file. It matches nothing but still takes up display
  // position 2, so row 1 is reported at 3.
  node->disk_results->view_order = std::vector<size_t>{3, 0, 9, 1};
  EXPECT_EQ(result_text_search_line_indices(*node, "err", false), (Positions{0, 3}));
  // This search answers for the text view alone, so the same node shown as a table gives nothing.
  node->result_view = NodeResultView::Table;
  EXPECT_TRUE(result_text_search_line_indices(*node, "err", false).empty());
}

TEST_F(ResultAccess, DistinctValuesOfAColumn) {
  // Replaces the node's rows on each call, one row per cell, with the cell as capture 1 so that
  // column V reads it.
  const auto distinct = [&](const std::vector<std::string>& cells) {
    std::vector<ResultLine> rows;
    rows.reserve(cells.size());
    for (const auto& cell : cells) rows.push_back(row("line", {"", cell}));
    node->results = std::move(rows);
    return *table_column_distinct_for_filter_ui(*node, "V");
  };
  EXPECT_EQ(distinct({"b", "a", "", "a"}), (ColumnFilterDistinctSnapshot{false, {"", "a", "b"}}));
  // Up to ten distinct values are listed. Here "a" is the eleventh, which sets the flag and ends
  // the gathering: the five values returned are the lowest of those seen, and "0" in the last row
  // is not among them.
  EXPECT_EQ(distinct({"k", "j", "i", "h", "g", "f", "e", "d", "c", "b", "a", "0"}),
            (ColumnFilterDistinctSnapshot{true, {"a", "b", "c", "d", "e"}}));
  // Eleven cells but ten distinct values, as "5" comes twice, so the list is still complete.
  const Texts ten = {"9", "8", "7", "6", "5", "4", "3", "2", "1", "0", "5"};
  EXPECT_EQ(distinct(ten), (ColumnFilterDistinctSnapshot{false, {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9"}}));
  node->table_config->view_state->column_filters = {{"V", {"0"}}};  // filters play no part
  EXPECT_EQ(distinct(ten).values.size(), 10u);

  EXPECT_EQ(table_column_distinct_for_filter_ui(*node, "Nope").error(), "Unknown column 'Nope'");
  node->table_config.reset();
  EXPECT_EQ(table_column_distinct_for_filter_ui(*node, "V").error(), "Node has no table configuration");
  // The node now lacks both the table view and its configuration. The view is checked first, so
  // its error is the one returned.
  node->result_view = NodeResultView::Text;
  EXPECT_EQ(table_column_distinct_for_filter_ui(*node, "V").error(), "Node is not in table result view");
}

TEST_F(ResultAccess, TableTextSearchCoversEveryColumnOnceInViewOrder) {
  node->results = {row("error in text", {"", "1"}), row("Error", {"", "3"}), row("ok", {"", "2"})};
  // View order: "Error" (3), "ok" (2), "error in text" (1).
  EXPECT_EQ(table_view_text_search_row_indices(*node, "ERROR", true), (Positions{0, 2}));
  EXPECT_EQ(table_view_text_search_row_indices(*node, "Error", false), (Positions{0}));
  // Found in column V of "ok", which stands second in the view.
  EXPECT_EQ(table_view_text_search_row_indices(*node, "2", false), (Positions{1}));
  EXPECT_TRUE(table_view_text_search_row_indices(*node, "", false).empty());

  // Once the rows are spilled, the positions follow the file and not the table's sort: "ok" moves
  // from 1 to 2. An empty query now matches each row, where in memory it matched none.
  node->disk_results = spill(node->results);
  EXPECT_EQ(table_view_text_search_row_indices(*node, "", false), (Positions{0, 1, 2}));
  EXPECT_EQ(table_view_text_search_row_indices(*node, "ok", false), (Positions{2}));
}

// A row's texts are looked at before its cells: what they hold outside the cells, or across a
// cell's end, finds nothing, and cells read from elsewhere or lowered on their own are found.
TEST_F(ResultAccess, TableTextSearchFindsTheCellsNotTheRowsTexts) {
  ResultLine::Parts stored_apart;  // its named values kept beside its texts
  stored_apart.display_text = "no match here";
  // The row has no captures, so column A, whose source is "1", takes this named value.
  stored_apart.scoped_captures = {{"1", "Export"}};
  const ResultLine parent = row("parent text", {"", "parent"});
  const std::string_view child_captures[] = {"", "the Export route"};  // not in the parent's text
  node->results = {
      row("PAYMENTS then", {"", "PAY", "MENTS"}),
      row("GET /api/export", {"", "GET", "200"}),
      row("\xe2\x84\xaa-id", {"", "\xe2\x84\xaa", "id"}),             // the Kelvin sign lowers to "k"
      row("\xce\x91\xce\xa3\xce\x92", {"", "\xce\x91\xce\xa3", ""}),  // a final sigma only in the cell
      stored_apart,
      ResultLine::showing_text_of(parent, child_captures, NamedValues{}),
      ResultLine{},
      row(std::string(70, '-') + "Export", {"", std::string(70, '-') + "Export", ""}),
  };
  node->table_config->columns = {TableColumnSpec{"A", "1", std::nullopt}, TableColumnSpec{"B", "2", std::nullopt}};
  // With no sort or filter, the positions found are the rows' indices, 0 to 7.
  node->table_config->view_state.reset();
  const struct {
    const char* query;
    bool case_insensitive;
    Positions found;
  } cases[] = {
      {"payments", true, {}}, {"export", true, {4, 5, 7}},     {"Export", false, {4, 5, 7}}, {"EXPORT", false, {}},
      {"K", true, {2}},       {"\xce\xb1\xcf\x82", true, {3}}, {"parent", true, {}},         {"", true, {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(table_view_text_search_row_indices(*node, c.query, c.case_insensitive), c.found) << c.query;
  }
}

}  // namespace
