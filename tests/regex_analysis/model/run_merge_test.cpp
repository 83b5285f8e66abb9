/*
 * Checks how merge_run_results brings the outcome of a run back into a tree that may have been
 * edited meanwhile. The fixture holds three copies of one tree: live, the snapshot before, and
 * ran, on which run_node imitates a run. Tests change live or ran, merge, and then look at which
 * side won for rows, states, spill files and variables. A difference between live and before
 * counts as an edit, so the snapshot has to be taken before the edit is made.
 */
#include "regex_analysis/model/run_merge.h"

#include "regex_analysis/model/spill_store.h"
#include "support/scoped.h"

#include <gtest/gtest.h>

namespace qv::regex_analysis::model {
namespace {

namespace dr = qv::regex_analysis::disk_results;

// Only display_text is filled in, so two lists built from the same texts compare equal.
ResultRows rows_of(std::initializer_list<const char*> texts) {
  std::vector<ResultLine> rows;
  for (const char* text : texts) {
    ResultLine::Parts row;
    row.display_text = text;
    rows.push_back(row);
  }
  return rows;
}

// What a run does to a node: new rows, a raised revision, a result state.
void run_node(RegexTree& tree, const std::string& id, ResultRows rows) {
  RegexNode& node = *tree.find_node(id);
  node.results = std::move(rows);
  ++node.results_revision;
  // Has to follow the move above, because the state is derived from the rows the node now holds:
  // an empty list gives NoResults.
  node.state = node.results.empty() ? NodeState::NoResults : NodeState::Success;
}

class RunMerge : public ::testing::Test {
 protected:
  RunMerge() {
    parent = live.add_node("root", "p", "", SearchType::Pcre2).value();
    // child hangs below parent while other stands beside it, so an edit of parent can be seen to
    // reach one and spare the other.
    child = live.add_node(parent, "c", "", SearchType::Pcre2).value();
    other = live.add_node("root", "o", "", SearchType::Pcre2).value();
    // Copied only after all nodes exist, so that the same ids are found in all three trees.
    before = live;
    ran = live;
    run_node(ran, parent, rows_of({"p1", "p2"}));
    run_node(ran, child, rows_of({"c1"}));
    run_node(ran, other, rows_of({"o1"}));
  }

  RegexTree live;
  RegexTree before;
  RegexTree ran;
  std::string parent, child, other;
};

TEST_F(RunMerge, UnchangedNodesTakeTheRunsRowsWithoutCopyingThem) {
  // Held from before the merge, so the block can be compared afterwards whatever the merge does to
  // ran. Equal text alone would not tell a shared block from a copy.
  const ResultRows made = ran.find_node(parent)->results;
  merge_run_results(live, before, ran);
  EXPECT_TRUE(live.find_node(parent)->results.shares_block_with(made));
  EXPECT_EQ(live.find_node(child)->results, rows_of({"c1"}));
  EXPECT_EQ(live.find_node(other)->state, NodeState::Success);
  EXPECT_GT(live.find_node(parent)->results_revision, before.find_node(parent)->results_revision);
}

// An edit of an ancestor's search, or of the tree's regex macros, invalidates everything below.
TEST_F(RunMerge, EditedNodesAndTheirSubtreesKeepTheEditAndReadAsStale) {
  live.find_node(parent)->search_pattern = "p2";
  merge_run_results(live, before, ran);
  for (const auto& id : {parent, child}) {
    EXPECT_TRUE(live.find_node(id)->results.empty()) << id;
    EXPECT_EQ(live.find_node(id)->state, NodeState::Stale) << id;
  }
  EXPECT_EQ(live.find_node(parent)->search_pattern, "p2");
  EXPECT_EQ(live.find_node(other)->results, rows_of({"o1"}));

  // Starts again from the snapshot because live is already merged. The macro is the sole
  // difference here, yet a node whose own fields did not change goes stale.
  RegexTree macro_live = before;
  macro_live.regex_macros["m"] = "x";
  merge_run_results(macro_live, before, ran);
  EXPECT_EQ(macro_live.find_node(other)->state, NodeState::Stale);
}

TEST_F(RunMerge, NodesDeletedDuringTheRunStayDeletedAndLoseTheirNewSpillFiles) {
  qv::testing::ScopedTempDir dir;
  auto written = dr::write_results(ran.find_node(other)->results.rows(), dir / "o.jsonl", dir / "o.jsonl.idx");
  ASSERT_TRUE(written.ok()) << written.error();
  RegexNode& spilled = *ran.find_node(other);
  spilled.disk_results = written->first;
  // Cleared only after the rows were written to disk, leaving the spill files as the node's only
  // results.
  spilled.results.clear();
  ASSERT_TRUE(live.delete_node(other).ok());
  // This node is in neither before nor ran, so the merge must leave it alone.
  const std::string added = live.add_node("root", "new", "", SearchType::Pcre2).value();

  merge_run_results(live, before, ran);
  EXPECT_EQ(live.find_node(other), nullptr);
  EXPECT_FALSE(std::filesystem::exists(dir / "o.jsonl"));
  EXPECT_FALSE(std::filesystem::exists(dir / "o.jsonl.idx"));
  EXPECT_EQ(live.find_node(added)->state, NodeState::Idle);
}

TEST_F(RunMerge, ComputedVariablesComeFromTheRunAndUserVariablesFromTheLiveTree) {
  live.variables.set("%g:old%", "stale");
  // The snapshot is renewed so that %g:old% counts as known before the run. It then disappears
  // because the run did not compute it again, whereas limit, set after the snapshot, stays.
  before = live;
  ran.variables.clear();
  ran.variables.set("%g:total%", "7");
  live.variables.set_user("limit", "5");
  merge_run_results(live, before, ran);
  EXPECT_EQ(live.variables.find("%g:old%"), nullptr);
  ASSERT_NE(live.variables.find("%g:total%"), nullptr);
  EXPECT_EQ(live.variables.find("%g:total%")->value, "7");
  ASSERT_NE(live.variables.find("limit"), nullptr);
  EXPECT_EQ(live.variables.find("limit")->value, "5");
}

}  // namespace
}  // namespace qv::regex_analysis::model
