/*
 * Checks the commands behind a node's table view: sorting, filtering, column widths, cell search,
 * distinct values and the extent of numbered columns. A command stores its view state in the
 * node's table config, and pages, counts and searches then follow that state. Rows in memory stay
 * in place and are shown through an arranged order, while a sort on spilled rows rewrites their
 * files. Several tests therefore run the same steps on both forms. One test uses threads to show
 * that sorting does not hold the session lock.
 */
#include "regex_analysis/commands/table_view_commands.h"

#include "regex_analysis/commands/session_commands.h"
#include "regex_analysis/model/result_access.h"
#include "regex_analysis/model/spill_store.h"
#include "support/scoped.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>

namespace {

using namespace qv::regex_analysis;
using namespace qv::regex_analysis::commands;
using model::ResultLine;
using model::TableViewState;
using qv::regex_analysis::SessionRegistry;
using Texts = std::vector<std::string>;

ResultLine row(std::string display, std::string value) {
  ResultLine::Parts r;
  r.display_text = std::move(display);
  // Capture 0 is left empty; column "T" with its key "0" still shows the display text.
  r.captures = {"", std::move(value)};
  return r;
}

// A session "ra_1" whose node shows a table with a decimal column "N" (capture 1) and a text
// column "T" (the whole row).
class TableViewCommands : public ::testing::Test {
 protected:
  TableViewCommands() {
    // The id is fixed here because the tests pass "ra_1" literally.
    EXPECT_EQ(state.lock().value()->create_session("file_1"), "ra_1");
    node_id = tree().add_node("root", "x", "", model::SearchType::Pcre2).value();
    node().result_view = model::NodeResultView::Table;
    model::TableConfig table;
    table.columns = {model::TableColumnSpec{"N", "1", model::ColumnSortType::Decimal},
                     model::TableColumnSpec{"T", "0", std::nullopt}};
    node().table_config = table;
    // The values cover the sort's cases: 10 against 2 tells numeric from text order, the pairs of
    // equal cells show whether their earlier order is kept, and "x" is not a number.
    node().results = {row("ten", "10"), row("x one", "x"), row("two", "2"), row("x two", "x"), row("also two", "2")};
  }
  model::RegexTree& tree() { return state.lock().value()->get_session_mut("ra_1")->tree; }
  model::RegexNode& node() { return *tree().find_node(node_id); }
  // Gives the optional itself, so a test can set a view state directly and see it removed. The
  // node must have a table config.
  std::optional<TableViewState>& stored() { return node().table_config->view_state; }

  // Moves the rows from memory to files, in their stored order and not in the order of the view. A
  // failed ASSERT in here returns from this helper only, not from the test that called it.
  void spill() {
    auto written = disk_results::write_results(node().results, dir / "n.jsonl", dir / "n.jsonl.idx");
    ASSERT_TRUE(written.ok()) << written.error();
    node().disk_results = written->first;
    // Without this the rows would still be in memory as well, and a test could not tell which copy
    // it reads.
    node().results.clear();
  }
  Texts page_texts() {
    // The limit of 100 is well above the five rows, so one page holds the whole view.
    const auto page = model::get_node_results(tree(), node_id, 0, 100);
    EXPECT_TRUE(page.ok()) << page.error();
    Texts out;
    for (const ResultLine& r : page.value()) out.emplace_back(r.display_text());
    return out;
  }
  static TableViewState sorted_by(std::string column, bool descending) {
    TableViewState view;
    view.sort_column = std::move(column);
    view.sort_descending = descending;
    return view;
  }

  qv::testing::ScopedTempDir dir;
  SessionRegistry state;
  std::string node_id;
};

TEST_F(TableViewCommands, EmptyStateRemovesTheViewUnlessWidthsAreStored) {
  stored() = sorted_by("N", false);
  ASSERT_TRUE(ra_update_table_view_state("ra_1", node_id, TableViewState{}, state).ok());
  EXPECT_FALSE(stored());

  // The node has no view state at this point, so storing widths creates one.
  ASSERT_TRUE(ra_set_table_column_widths("ra_1", node_id, {120.5, 80}, state).ok());
  ASSERT_TRUE(ra_update_table_view_state("ra_1", node_id, sorted_by("N", true), state).ok());
  ASSERT_TRUE(stored());
  // The sort state passed in carries no widths; those stored earlier must survive the update.
  EXPECT_EQ(stored()->column_widths, (std::vector<double>{120.5, 80}));
  // Descending by N gives 10, 2, 2 and then the two "x" rows: cells that are not numbers stay last
  // in this direction too, and equal cells keep their earlier order.
  EXPECT_EQ(page_texts(), (Texts{"ten", "two", "also two", "x one", "x two"}));

  ASSERT_TRUE(ra_update_table_view_state("ra_1", node_id, TableViewState{}, state).ok());
  // Sort and filters are gone, but the state remains because it still holds the widths. Emptying
  // those as well removes it.
  ASSERT_TRUE(stored());
  EXPECT_FALSE(stored()->sort_column);
  ASSERT_TRUE(ra_set_table_column_widths("ra_1", node_id, {}, state).ok());
  EXPECT_FALSE(stored());
}

TEST_F(TableViewCommands, SortingASpilledNodeRewritesItsFiles) {
  spill();
  ASSERT_TRUE(ra_set_table_column_widths("ra_1", node_id, {5}, state).ok());
  ASSERT_TRUE(ra_update_table_view_state("ra_1", node_id, sorted_by("N", false), state).ok());
  // 2 before 10, non-numbers after every number, equal cells in their earlier order.
  EXPECT_EQ(page_texts(), (Texts{"two", "also two", "ten", "x one", "x two"}));
  EXPECT_EQ(stored()->column_widths, (std::vector<double>{5}));
  EXPECT_EQ(node().disk_results->row_count, 5u);

  ASSERT_TRUE(ra_update_table_view_state("ra_1", node_id, sorted_by("N", true), state).ok());
  EXPECT_EQ(page_texts(), (Texts{"ten", "two", "also two", "x one", "x two"}));

  // Clearing the sort keeps the order the files now have; an unknown column rewrites them as they are.
  ASSERT_TRUE(ra_update_table_view_state("ra_1", node_id, TableViewState{}, state).ok());
  ASSERT_TRUE(ra_update_table_view_state("ra_1", node_id, sorted_by("nope", false), state).ok());
  EXPECT_EQ(page_texts(), (Texts{"ten", "two", "also two", "x one", "x two"}));
  // The column name is stored as given even though the table has no such column.
  EXPECT_EQ(stored()->sort_column, "nope");
}

// A spilled table shows, counts and exports the rows its filters keep, as the same table in memory.
TEST_F(TableViewCommands, FiltersHideSpilledRowsAsRowsInMemory) {
  TableViewState kept_twos;
  // The value list on N drops "ten", and the pattern on T then drops "x one", leaving three of the
  // five rows.
  kept_twos.column_filters = {{"N", {"2", "x"}}};
  kept_twos.column_pattern_filters = {{"T", model::ColumnPatternFilter{"two"}}};
  TableViewState sorted_twos = kept_twos;
  sorted_twos.sort_column = "N";
  sorted_twos.sort_descending = true;
  // Memory has to come first, since spill() clears the rows there.
  for (const bool spilled : {false, true}) {
    SCOPED_TRACE(spilled ? "spilled" : "in memory");
    if (spilled) spill();
    ASSERT_TRUE(ra_update_table_view_state("ra_1", node_id, kept_twos, state).ok());
    // In the second pass this also shows that the sort made in memory did not move the stored
    // rows: the files were written from them and are still in the original order.
    EXPECT_EQ(page_texts(), (Texts{"two", "x two", "also two"}));
    EXPECT_EQ(model::get_result_count(tree(), node_id).value(), 3u);

    ASSERT_TRUE(ra_update_table_view_state("ra_1", node_id, sorted_twos, state).ok());
    // Both filters still apply; sorted descending by N, the two rows with 2 come before the one
    // with x.
    EXPECT_EQ(page_texts(), (Texts{"two", "also two", "x two"}));

    ASSERT_TRUE(ra_update_table_view_state("ra_1", node_id, TableViewState{}, state).ok());
    EXPECT_EQ(model::get_result_count(tree(), node_id).value(), 5u);
    if (spilled) {
      EXPECT_EQ(page_texts(), (Texts{"ten", "two", "also two", "x one", "x two"}));  // the files keep the sort
      // With the filters gone the files hold the whole view in order, so no separate list of row
      // positions is needed.
      EXPECT_FALSE(node().disk_results->view_order);
    }
  }
}

// The sort changes what a child of the table reads: the child is stale until it runs again.
TEST_F(TableViewCommands, ASortMakesTheChildrenStale) {
  const std::string child = tree().add_node(node_id, "two", "", model::SearchType::Pcre2).value();
  for (const bool spilled : {false, true}) {
    SCOPED_TRACE(spilled ? "spilled" : "in memory");
    if (spilled) spill();
    // Both states are set back in each round, so the Stale found below comes from this round's
    // sort.
    node().state = model::NodeState::Success;
    tree().find_node(child)->state = model::NodeState::Success;
    // The direction differs between the rounds, ascending in memory and descending when spilled,
    // so the second call is a real change as well.
    ASSERT_TRUE(ra_update_table_view_state("ra_1", node_id, sorted_by("N", spilled), state).ok());
    EXPECT_EQ(tree().find_node(child)->state, model::NodeState::Stale);
    // The node's own result is still valid; just the order in which it is read has changed.
    EXPECT_EQ(node().state, model::NodeState::Success);
  }
}

// A sort is arranged with the session unlocked: the tree is answered while it runs, and a view
// state stored meanwhile is the one the page shows, not the order arranged for the state before.
TEST_F(TableViewCommands, ASortRunsWithTheSessionUnlockedAndDropsAStaleOrder) {
  using namespace std::chrono_literals;
  ASSERT_TRUE(ra_update_table_view_state("ra_1", node_id, sorted_by("N", false), state).ok());
  // The two promises fix the order of events: "arranging" reports that the sort has begun, and
  // "release" lets it finish.
  std::promise<void> arranging;
  std::promise<void> release;
  const std::shared_future<void> released = release.get_future().share();
  std::atomic<int> arranged{0};
  const ArrangeViewOrder first_waits = [&](const model::ViewOrderJob& job) {
    // Just the first call reports and waits. A promise can be set once, and the second arrangement
    // must run through.
    if (arranged++ == 0) {
      arranging.set_value();
      released.wait();
    }
    return model::arrange_view_order(job);
  };
  auto page = std::async(std::launch::async, [&] {
    return with_view_order(
        state, "ra_1", node_id,
        [&](session::SessionEntry& entry) { return model::get_node_results(entry.tree, node_id, 0, 100); },
        first_waits);
  });
  // Nothing below may start before the sort is under way, or the test would prove nothing about
  // the lock.
  ASSERT_EQ(arranging.get_future().wait_for(30s), std::future_status::ready);
  // Runs on a thread of its own so that the wait can time out; called directly, it would hang if
  // the sort held the lock.
  auto tree_fetch = std::async(std::launch::async, [&] { return ra_get_tree(state, "ra_1"); });
  const bool answered = tree_fetch.wait_for(30s) == std::future_status::ready;
  // Skipped when the tree did not answer: the update needs the same lock and would block here,
  // before the release below is reached.
  const qv::Status flipped =
      answered ? ra_update_table_view_state("ra_1", node_id, sorted_by("N", true), state) : qv::Status{};
  // Comes before the checks that can end the test. The destructor of a future from std::async
  // waits for its thread, and that thread waits for this release.
  release.set_value();
  ASSERT_TRUE(answered) << "the tree waited for the sort";
  EXPECT_TRUE(tree_fetch.get().ok());
  ASSERT_TRUE(flipped.ok()) << flipped.error();

  const auto rows = page.get();
  ASSERT_TRUE(rows.ok()) << rows.error();
  Texts texts;
  for (const ResultLine& r : rows.value()) texts.emplace_back(r.display_text());
  EXPECT_EQ(texts, (Texts{"ten", "two", "also two", "x one", "x two"}));
  // The first order was made for the ascending state and dropped when the state changed; the
  // second was made for the descending one.
  EXPECT_EQ(arranged, 2);
  EXPECT_EQ(page_texts(), texts);
}

TEST_F(TableViewCommands, SpilledSortFailuresChangeNothing) {
  spill();
  // A copy, taken before the failure, to compare the node's handle with afterwards.
  const auto handle = node().disk_results;
  std::filesystem::remove(dir / "n.jsonl");
  const qv::Status missing = ra_update_table_view_state("ra_1", node_id, sorted_by("N", false), state);
  ASSERT_FALSE(missing.ok());
  // Only the start is compared, as the reason after the colon comes from the system.
  EXPECT_EQ(missing.error().rfind("Cannot open " + (dir / "n.jsonl").string() + ": ", 0), 0u) << missing.error();
  // The state is not stored when the files cannot be rewritten, so view and files do not drift
  // apart.
  EXPECT_FALSE(stored());
  EXPECT_EQ(node().disk_results, handle);

  node().table_config.reset();
  EXPECT_EQ(ra_update_table_view_state("ra_1", node_id, sorted_by("N", false), state).error(),
            "Node has no table config");
}

TEST_F(TableViewCommands, ViewStateErrors) {
  // Session and node are both unknown here, and the session is reported first.
  EXPECT_EQ(ra_update_table_view_state("ra_9", "node_9", {}, state).error(), "Session 'ra_9' not found");
  EXPECT_EQ(ra_update_table_view_state("ra_1", "node_9", {}, state).error(), "Node 'node_9' not found");
  EXPECT_EQ(ra_set_table_column_widths("ra_1", "node_9", {}, state).error(), "Node 'node_9' not found");
  node().result_view = model::NodeResultView::Text;
  EXPECT_EQ(ra_update_table_view_state("ra_1", node_id, {}, state).error(), "Node is not in table result view");
  EXPECT_TRUE(ra_set_table_column_widths("ra_1", node_id, {1}, state).ok());  // widths skip the view check
  node().table_config.reset();
  EXPECT_EQ(ra_set_table_column_widths("ra_1", node_id, {}, state).error(), "Node has no table configuration");
}

TEST_F(TableViewCommands, CellSearchAndDistinctValues) {
  using Positions = std::vector<uint64_t>;
  ASSERT_TRUE(ra_update_table_view_state("ra_1", node_id, sorted_by("N", false), state).ok());
  // Ascending by N the view reads two, also two, ten, x one, x two, so the matches are at 0, 1 and
  // 4. These are places in the view, not in the stored rows.
  EXPECT_EQ(*ra_table_view_text_search("ra_1", node_id, "TWO", std::nullopt, state), (Positions{0, 1, 4}));
  // Case is ignored when the flag is left out; with false it counts, and "TWO" matches nothing.
  EXPECT_EQ(*ra_table_view_text_search("ra_1", node_id, "TWO", false, state), (Positions{}));
  EXPECT_EQ(*ra_table_view_text_search("ra_1", node_id, "", std::nullopt, state), (Positions{}));
  EXPECT_EQ(ra_table_view_text_search("ra_1", "node_9", "x", std::nullopt, state).error(), "Node 'node_9' not found");

  const auto distinct = ra_get_table_column_distinct_values("ra_1", node_id, "N", state);
  ASSERT_TRUE(distinct.ok()) << distinct.error();
  // Each value appears once, in text order: "10" comes before "2" although the column sorts as
  // decimal.
  EXPECT_EQ(distinct->values, (Texts{"10", "2", "x"}));
  EXPECT_FALSE(distinct->high_cardinality);
  // Column names are matched with their case, so "n" is not "N".
  EXPECT_EQ(ra_get_table_column_distinct_values("ra_1", node_id, "n", state).error(), "Unknown column 'n'");
  EXPECT_EQ(ra_get_table_column_distinct_values("ra_1", "node_9", "N", state).error(), "Node 'node_9' not found");
}

TEST_F(TableViewCommands, CellSearchAndDistinctValuesReadSpilledRowsInTheirViewOrder) {
  using Positions = std::vector<uint64_t>;
  ASSERT_TRUE(ra_update_table_view_state("ra_1", node_id, sorted_by("N", false), state).ok());
  const Positions in_memory = *ra_table_view_text_search("ra_1", node_id, "TWO", std::nullopt, state);
  spill();
  // The same sort is given again because spill() wrote the rows in their stored order; this call
  // arranges the files.
  ASSERT_TRUE(ra_update_table_view_state("ra_1", node_id, sorted_by("N", false), state).ok());
  EXPECT_EQ(*ra_table_view_text_search("ra_1", node_id, "TWO", std::nullopt, state), in_memory);
  EXPECT_EQ(ra_get_table_column_distinct_values("ra_1", node_id, "N", state)->values, (Texts{"10", "2", "x"}));
  // Row 9 is not in the files: its position stays free, and an empty query finds every row read.
  node().disk_results->view_order = std::vector<size_t>{4, 9, 0};
  // The sorted files hold "x two" at row 4 and "two" at row 0. They take places 0 and 2 of the
  // order 4, 9, 0, and place 1 belongs to the missing row.
  EXPECT_EQ(*ra_table_view_text_search("ra_1", node_id, "T", std::nullopt, state), (Positions{0, 2}));
  EXPECT_EQ(*ra_table_view_text_search("ra_1", node_id, "", std::nullopt, state), (Positions{0, 2}));
}

TEST_F(TableViewCommands, RangeColumnEnd) {
  // Builds a row from names alone; the values stay empty because only the presence of a key
  // counts.
  const auto scoped = [](const std::vector<std::string>& keys) {
    ResultLine::Parts r;
    for (auto& key : keys) r.scoped_captures[key] = "";
    return r;
  };
  const std::vector<ResultLine> rows = {scoped({"cpu1_u", "cpu2_s", "cpu3_u"}), ResultLine{},
                                        scoped({"cpu1_u", "cpu2_u", "cpu3_u", "cpu4_s", "cpu5_u"})};
  const std::vector<std::string> suffixes = {"_u", "_s"};
  // The last row has 1 to 5 without a gap, number 4 under "_s" and the others under "_u". One of
  // the suffixes is enough for a number to count.
  EXPECT_EQ(range_column_max_n(rows, "cpu", suffixes, 50), 5u);
  // The limit passed in cuts the result from 5 to 4.
  EXPECT_EQ(range_column_max_n(rows, "cpu", suffixes, 4), 4u);
  EXPECT_EQ(range_column_max_n(rows, "cpu", {}, 50), 0u);
  // Number 3 is missing, so the count stops at 2 and "a.4" is not reached. An empty suffix stands
  // for names that end with the number.
  EXPECT_EQ(range_column_max_n({scoped({"a.1", "a.2", "a.4"})}, "a.", {""}, 50), 2u);

  ResultLine::Parts wide;
  for (int n = 1; n <= 10'001; ++n) wide.scoped_captures["a." + std::to_string(n)] = "v";
  node().results = {wide};
  // The row has 10,001 numbered columns and the caller allows 50,000, yet the fixed cap bounds the
  // result.
  EXPECT_EQ(*ra_find_range_column_max_n("ra_1", node_id, "a.", {""}, 50'000, state), kRangeScanCap);
  spill();
  EXPECT_EQ(*ra_find_range_column_max_n("ra_1", node_id, "a.", {""}, 7, state), 7u);
  std::filesystem::remove(dir / "n.jsonl");
  // A missing spill file counts as no columns here, whereas a sort on the same node reports an
  // error. An unknown node is still refused.
  EXPECT_EQ(*ra_find_range_column_max_n("ra_1", node_id, "a.", {""}, 7, state), 0u);
  EXPECT_EQ(ra_find_range_column_max_n("ra_1", "node_9", "a.", {""}, 7, state).error(), "Node 'node_9' not found");
}

}  // namespace
