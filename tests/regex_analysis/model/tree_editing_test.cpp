/*
 * Exercises the editing operations of RegexTree: adding, moving, updating, copying and deleting
 * nodes, actions and markers, and the effect of such edits on states, results and table settings.
 * Nodes are found by string id and linked twice, through parent_id and through the parent's
 * children list, so a structural edit has to keep both sides in step. Nodes, actions and markers
 * draw their ids from the shared next_id counter, which is why many expectations name exact ids
 * and depend on the order of the calls before them. Failures come back as error texts, which are
 * mostly compared literally.
 */
#include "regex_analysis/model/regex_tree.h"

#include <gtest/gtest.h>

namespace {

using namespace qv::regex_analysis::model;
using Ids = std::vector<std::string>;

// Adds a node with an empty replacement and returns its id. On a fresh tree the first call gives
// "node_1", the next "node_2", as long as no action or marker takes a number in between.
std::string add(RegexTree& tree, const std::string& parent, std::string pattern = "x") {
  auto id = tree.add_node(parent, std::move(pattern), "", SearchType::Pcre2);
  EXPECT_TRUE(id.ok()) << id.error();
  return id.value();
}

// Builds a line with display text alone; its captures stay empty.
ResultLine row(std::string text) {
  ResultLine::Parts line;
  line.display_text = std::move(text);
  return line;
}

// The root has the fixed id "root" and takes no number, so the counter still stands at 1.
TEST(RegexTree, NewTreeHasOnlyAnIdleRoot) {
  RegexTree tree;
  ASSERT_EQ(tree.nodes.size(), 1u);
  const RegexNode& root = *tree.find_node("root");
  EXPECT_EQ(root.summary, "Root File");
  EXPECT_EQ(root.state, NodeState::Idle);
  EXPECT_EQ(root.node_kind, NodeKind::Search);
  EXPECT_TRUE(root.enabled);
  EXPECT_FALSE(root.parent_id);
  EXPECT_EQ(tree.next_id, 1u);
  EXPECT_TRUE(tree.session_id.empty());
  EXPECT_FALSE(tree.session_file_path);
  EXPECT_FALSE(tree.spill_config);
}

// The three deletions free nothing: after node_1, act_2 and mk_3 are gone, the next node is still
// node_4. An id held elsewhere therefore cannot come to mean a different object.
TEST(RegexTree, IdentifiersShareOneCounterAndAreNeverReused) {
  RegexTree tree;
  EXPECT_EQ(add(tree, "root"), "node_1");
  EXPECT_EQ(tree.add_action("node_1", 1, ActionType::ToUpper, {}).value(), "act_2");
  EXPECT_EQ(tree.add_marker("node_1", 0, std::nullopt)->id, "mk_3");
  ASSERT_TRUE(tree.delete_marker("mk_3").ok());
  ASSERT_TRUE(tree.delete_action("act_2").ok());
  ASSERT_TRUE(tree.delete_node("node_1").ok());
  EXPECT_EQ(add(tree, "root"), "node_4");

  // A failure before anything is created takes no number.
  EXPECT_EQ(tree.add_node("node_9", "", "", SearchType::Pcre2).error(), "Parent node 'node_9' not found");
  EXPECT_EQ(tree.add_action("node_9", 0, ActionType::Trim, {}).error(), "Node 'node_9' not found");
  EXPECT_EQ(tree.add_marker("node_9", 0, "d").error(), "Node 'node_9' not found");
  EXPECT_EQ(add(tree, "root"), "node_5");
}

TEST(RegexTree, AddNodeAppendsToParentWithDefaults) {
  RegexTree tree;
  const std::string a = add(tree, "root");
  auto b = tree.add_node(a, "(\\d+)", "$1", SearchType::RipGrep);
  ASSERT_TRUE(b.ok());
  const RegexNode& node = *tree.find_node(*b);
  EXPECT_EQ(node.parent_id, a);
  EXPECT_EQ(node.search_pattern, "(\\d+)");
  EXPECT_EQ(node.replace_pattern, "$1");
  EXPECT_EQ(node.search_type, SearchType::RipGrep);
  EXPECT_EQ(node.summary, "");
  EXPECT_EQ(tree.find_node(a)->children, Ids{*b});
}

// An offset that would leave the sibling list succeeds and changes nothing, as the first two moves
// show at either end.
TEST(RegexTree, MoveNodeSwapsWithinSiblings) {
  RegexTree tree;
  for (int i = 0; i < 4; ++i) add(tree, "root");
  // A reference to the live list, so every later check sees the result of the moves made since.
  auto& children = tree.find_node("root")->children;
  ASSERT_TRUE(tree.move_node("node_1", -1).ok());
  ASSERT_TRUE(tree.move_node("node_4", 1).ok());
  EXPECT_EQ(children, (Ids{"node_1", "node_2", "node_3", "node_4"}));
  // A move exchanges two siblings and does not shift those between them: node_1 at index 0 trades
  // places with node_3 at index 2. Shifting would have given node_2, node_3, node_1, node_4.
  ASSERT_TRUE(tree.move_node("node_1", 2).ok());
  EXPECT_EQ(children, (Ids{"node_3", "node_2", "node_1", "node_4"}));
  ASSERT_TRUE(tree.move_node("node_4", -3).ok());
  EXPECT_EQ(children, (Ids{"node_4", "node_2", "node_1", "node_3"}));

  EXPECT_EQ(tree.move_node("root", 1).error(), "Cannot move root node");
  EXPECT_EQ(tree.move_node("node_7", 1).error(), "Node 'node_7' not found");
  // The links are broken by hand to reach each error in turn: no parent id, a parent id that names
  // no node, and an existing parent whose children do not include the node.
  tree.find_node("node_2")->parent_id.reset();
  EXPECT_EQ(tree.move_node("node_2", 1).error(), "Node 'node_2' has no parent");
  tree.find_node("node_2")->parent_id = "node_8";
  EXPECT_EQ(tree.move_node("node_2", 1).error(), "Parent node 'node_8' not found");
  tree.find_node("node_2")->parent_id = "node_1";
  EXPECT_EQ(tree.move_node("node_2", 1).error(), "Node 'node_2' is not listed under parent 'node_1'");
}

// The branch under the first node is three levels deep, and markers on it are mixed with markers
// on the surviving node. Deletion must reach the deepest level, and the remaining markers must
// keep their relative order.
TEST(RegexTree, DeleteNodeRemovesSubtreeAndItsMarkers) {
  RegexTree tree;
  const std::string a = add(tree, "root");
  const std::string b = add(tree, "root");
  const std::string a1 = add(tree, a);
  const std::string a11 = add(tree, a1);
  (void)tree.add_marker(b, 1, "keep 1");
  (void)tree.add_marker(a11, 2, "gone");
  (void)tree.add_marker(a, 3, "gone too");
  (void)tree.add_marker(b, 4, "keep 2");

  ASSERT_TRUE(tree.delete_node(a).ok());
  EXPECT_EQ(tree.nodes.size(), 2u);
  EXPECT_FALSE(tree.find_node(a1));
  EXPECT_FALSE(tree.find_node(a11));
  EXPECT_EQ(tree.find_node("root")->children, Ids{b});
  ASSERT_EQ(tree.markers.size(), 2u);
  EXPECT_EQ(tree.markers[0].description, "keep 1");
  EXPECT_EQ(tree.markers[1].description, "keep 2");

  // Deleting an unknown node counts as success, unlike deleting an unknown action or marker, which
  // returns an error.
  EXPECT_TRUE(tree.delete_node("node_99").ok());
  EXPECT_EQ(tree.delete_node("root").error(), "Cannot delete root node");
}

TEST(RegexTree, UpdateNodeFiltersBlankExtrasAndKeepsTableWithoutView) {
  RegexTree tree;
  const std::string id = add(tree, "root");
  TableConfig table{"t", {{"h", "1", std::nullopt}}, std::nullopt, false};
  NodeUpdate update{"p",   {"b", " \t", ""}, "r", {"", "second"}, SearchType::RipGrepPcre2, NodeResultView::Table,
                    table, "Title"};
  ASSERT_TRUE(tree.update_node(id, update).ok());
  const RegexNode& node = *tree.find_node(id);
  // Blank means empty or whitespace only. Each list is filtered by itself, so {"", "second"}
  // shrinks to {"second"} and that entry moves from index 1 to index 0.
  EXPECT_EQ(node.extra_patterns, Ids{"b"});
  EXPECT_EQ(node.extra_replacements, Ids{"second"});
  EXPECT_EQ(node.search_type, SearchType::RipGrepPcre2);
  EXPECT_EQ(node.result_view, NodeResultView::Table);
  EXPECT_EQ(node.table_config, table);

  // With neither a view nor a table in the update, the stored table survives. Switching explicitly
  // to the text view is what discards it.
  update.result_view.reset();
  update.table_config.reset();
  ASSERT_TRUE(tree.update_node(id, update).ok());
  EXPECT_EQ(tree.find_node(id)->table_config, table);

  update.result_view = NodeResultView::Text;
  ASSERT_TRUE(tree.update_node(id, update).ok());
  EXPECT_FALSE(tree.find_node(id)->table_config);
  EXPECT_EQ(tree.update_node("node_9", update).error(), "Node 'node_9' not found");
}

// A report node takes the title from an update and ignores the patterns and the search type, yet
// it and its children still become stale.
TEST(RegexTree, UpdateOfReportNodeChangesOnlySummaryButMarksStale) {
  RegexTree tree;
  const std::string report = tree.add_report("root", "R").value();
  // Every node starts as Success so that a change to Stale can be seen. The root keeps Success
  // because staleness spreads downwards, not up to the parent.
  for (auto& [id, node] : tree.nodes) node.state = NodeState::Success;
  ASSERT_TRUE(tree.update_node(report, NodeUpdate{"p", {}, "r", {}, SearchType::RipGrep, {}, {}, "New"}).ok());
  const RegexNode& node = *tree.find_node(report);
  EXPECT_EQ(node.summary, "New");
  EXPECT_EQ(node.search_pattern, "");
  EXPECT_EQ(node.search_type, SearchType::Pcre2);
  EXPECT_EQ(node.state, NodeState::Stale);
  for (const std::string& child : node.children) EXPECT_EQ(tree.find_node(child)->state, NodeState::Stale);
  EXPECT_EQ(tree.find_node("root")->state, NodeState::Success);
}

// The four nodes form one chain, each in a different state. Error and NoResults turn Stale, while
// Idle and Running stay as they are, and an unchanged node does not stop the walk to those below
// it.
TEST(RegexTree, MarkStaleOnlyTouchesFinishedStates) {
  RegexTree tree;
  const std::string a = add(tree, "root");
  const std::string b = add(tree, a);
  const std::string c = add(tree, b);
  const std::string d = add(tree, c);
  tree.find_node(a)->state = NodeState::Error;
  tree.find_node(b)->state = NodeState::Idle;
  tree.find_node(c)->state = NodeState::NoResults;
  tree.find_node(d)->state = NodeState::Running;
  // Setting the action list marks the branch stale even though the new list is empty and the old
  // one was too.
  ASSERT_TRUE(tree.set_actions(a, {}).ok());
  EXPECT_EQ(tree.find_node(a)->state, NodeState::Stale);
  EXPECT_EQ(tree.find_node(b)->state, NodeState::Idle);
  EXPECT_EQ(tree.find_node(c)->state, NodeState::Stale);  // below an unchanged node
  EXPECT_EQ(tree.find_node(d)->state, NodeState::Running);
  // An unknown id is ignored; the call must simply return.
  tree.mark_stale("node_99");
}

// Disabling a node also clears its descendants, but the enabled flag is checked on the node itself
// alone.
TEST(RegexTree, DisableClearsSubtreeAndEnableLeavesItIdle) {
  RegexTree tree;
  const std::string a = add(tree, "root");
  const std::string b = add(tree, a);
  for (const std::string& id : {a, b}) {
    RegexNode& node = *tree.find_node(id);
    node.state = NodeState::Success;
    node.results = {row("x")};
    node.capture_max_text["0"] = "x";
  }
  tree.find_node(b)->disk_results = qv::regex_analysis::disk_results::DiskResults{"r.jsonl", "r.idx", {}, 3};
  ASSERT_TRUE(tree.set_node_enabled(a, false).ok());
  for (const std::string& id : {a, b}) {
    const RegexNode& node = *tree.find_node(id);
    EXPECT_EQ(node.state, NodeState::Idle);
    EXPECT_TRUE(node.results.empty());
    EXPECT_TRUE(node.capture_max_text.empty());
    // Clearing the rows raises the revision, which is how a cached row order learns that the rows
    // have changed.
    EXPECT_EQ(node.results_revision, 1u);
  }
  EXPECT_FALSE(tree.find_node(a)->enabled);
  EXPECT_TRUE(tree.find_node(b)->disk_results);  // spill handles stay

  // Enabling does not bring back Success, since the rows that state stood for were cleared.
  ASSERT_TRUE(tree.set_node_enabled(a, true).ok());
  EXPECT_EQ(tree.find_node(a)->state, NodeState::Idle);
  EXPECT_EQ(tree.find_node(b)->state, NodeState::Idle);

  // The root rejects disabling but accepts enabling, which it already has.
  EXPECT_EQ(tree.set_node_enabled("root", false).error(), "Cannot disable root node");
  EXPECT_TRUE(tree.set_node_enabled("root", true).ok());
  EXPECT_EQ(tree.set_node_enabled("node_9", true).error(), "Node 'node_9' not found");
}

// Adding, updating, moving or deleting one action keeps the node's Success state, in contrast to
// set_actions, which marks the branch stale. The action calls take no node id, so the owner is
// found from the action id, and the second node's action must stay untouched.
TEST(RegexTree, SingleActionEditsLeaveStatesAlone) {
  RegexTree tree;
  const std::string a = add(tree, "root");
  const std::string b = add(tree, "root");
  tree.find_node(a)->state = NodeState::Success;
  ActionParams prefix;
  prefix.text = "<";
  ActionParams amount;
  amount.amount = 3;
  const std::string first = tree.add_action(a, 1, ActionType::Prefix, prefix).value();
  const std::string second = tree.add_action(a, 2, ActionType::Postfix, {}).value();
  const std::string other = tree.add_action(b, 0, ActionType::Trim, {}).value();

  // An update replaces the parameters and nothing else: the type stays Postfix and the capture
  // group stays 2.
  ASSERT_TRUE(tree.update_action(second, amount).ok());
  const auto& actions = tree.find_node(a)->mapping_actions;
  EXPECT_EQ(actions[1].params.amount, 3);
  EXPECT_EQ(actions[1].action_type, ActionType::Postfix);
  EXPECT_EQ(actions[1].capture_group, 2u);
  EXPECT_FALSE(actions[1].capture_ref);

  // Moving the first of two actions by 1 puts it last; repeating the move runs past the end and is
  // accepted without effect.
  ASSERT_TRUE(tree.move_action(first, 1).ok());
  EXPECT_EQ(actions[0].id, second);
  ASSERT_TRUE(tree.move_action(first, 1).ok());  // already last
  EXPECT_EQ(actions[1].id, first);
  ASSERT_TRUE(tree.delete_action(second).ok());
  EXPECT_EQ(actions.size(), 1u);
  EXPECT_EQ(tree.find_node(a)->state, NodeState::Success);
  EXPECT_EQ(tree.find_node(b)->mapping_actions[0].id, other);

  for (const auto& status :
       {tree.delete_action("act_99"), tree.update_action("act_99", {}), tree.move_action("act_99", 1)}) {
    EXPECT_EQ(status.error(), "Action 'act_99' not found");
  }
}

TEST(RegexTree, MarkerEditing) {
  RegexTree tree;
  const std::string a = add(tree, "root");
  // Kept as a copy of the entry, so its id can still be used after the marker is deleted. A
  // missing description is stored as an empty string.
  const MarkerEntry first = tree.add_marker(a, 7, std::nullopt).value();
  EXPECT_EQ(first.description, "");
  EXPECT_FALSE(first.line_text);
  EXPECT_EQ(first.line_index, 7u);
  EXPECT_EQ(first.node_id, a);
  const MarkerEntry second = tree.add_marker(a, 1, "two").value();
  ASSERT_TRUE(tree.move_marker(second.id, -1).ok());
  EXPECT_EQ(tree.markers[0].id, second.id);
  ASSERT_TRUE(tree.update_marker(first.id, "one").ok());
  EXPECT_EQ(tree.markers[1].description, "one");
  ASSERT_TRUE(tree.delete_marker(first.id).ok());
  EXPECT_EQ(tree.markers.size(), 1u);
  // The first call deletes a marker that is already gone, so a repeated deletion is an error here.
  for (const auto& status :
       {tree.delete_marker(first.id), tree.update_marker("mk_9", ""), tree.move_marker("mk_9", 1)}) {
    EXPECT_FALSE(status.ok());
  }
  EXPECT_EQ(tree.delete_marker("mk_9").error(), "Marker 'mk_9' not found");
}

// Numbers go to a node first, then to its actions, then to its children. With next_id at 6 the
// copy becomes node_6, its actions act_7 and act_8, and its child node_9, which leaves the counter
// at 10.
TEST(RegexTree, CopySubtreeNumbersInPreOrderAndStartsIdle) {
  RegexTree tree;
  const std::string target = add(tree, "root");               // node_1
  const std::string source = add(tree, "root");               // node_2
  (void)tree.add_action(source, 1, ActionType::ToUpper, {});  // act_3
  // An action nested in a conditional keeps its id in the copy: act_100 stays act_100, and it
  // takes no number from the counter.
  ActionParams nested;
  nested.true_actions = std::vector<MappingAction>{{"act_100", 0, std::nullopt, ActionType::Trim, {}}};
  (void)tree.add_action(source, 1, ActionType::Conditional, nested);  // act_4
  const std::string child = add(tree, source);                        // node_5
  RegexNode& src = *tree.find_node(source);
  src.state = NodeState::Success;
  src.results = {row("r")};
  src.capture_max_text["1"] = "wide";
  src.disk_results = qv::regex_analysis::disk_results::DiskResults{"a", "b", {}, 1};
  tree.find_node(child)->state = NodeState::Error;

  auto copy = tree.copy_subtree_with_summary(source, target, "Copy");
  ASSERT_TRUE(copy.ok()) << copy.error();
  EXPECT_EQ(*copy, "node_6");
  const RegexNode& top = *tree.find_node("node_6");
  EXPECT_EQ(top.summary, "Copy");
  EXPECT_EQ(top.parent_id, target);
  EXPECT_EQ(top.mapping_actions[0].id, "act_7");
  EXPECT_EQ(top.mapping_actions[1].id, "act_8");
  EXPECT_EQ(top.mapping_actions[1].params.true_actions->at(0).id, "act_100");
  EXPECT_EQ(top.children, Ids{"node_9"});
  EXPECT_EQ(top.state, NodeState::Idle);
  EXPECT_TRUE(top.results.empty());
  EXPECT_FALSE(top.disk_results);
  // The widest capture texts are copied although the rows and the disk results are not.
  EXPECT_EQ(top.capture_max_text.at("1"), "wide");
  const RegexNode& child_copy = *tree.find_node("node_9");
  EXPECT_EQ(child_copy.parent_id, "node_6");
  EXPECT_EQ(child_copy.state, NodeState::Idle);
  EXPECT_EQ(tree.find_node(target)->children, Ids{"node_6"});
  EXPECT_EQ(tree.next_id, 10u);
  EXPECT_EQ(tree.find_node(source)->results.size(), 1u);  // the source keeps its rows

  EXPECT_EQ(tree.copy_subtree_with_summary("root", target, {}).error(), "Cannot copy root node");
  EXPECT_EQ(tree.copy_subtree_with_summary(source, "node_77", {}).error(), "Target parent node 'node_77' not found");
  EXPECT_EQ(tree.copy_subtree_with_summary("node_88", target, {}).error(), "Node 'node_88' not found");
}

// The target lies inside the branch being copied. The copy must hold the branch as it was before
// attachment; otherwise it would contain itself and never end. Root, two originals and two copies
// make five nodes.
TEST(RegexTree, CopyUnderOwnDescendantCopiesTheSubtreeOnce) {
  RegexTree tree;
  const std::string a = add(tree, "root");
  const std::string b = add(tree, a);
  auto copy = tree.copy_subtree_with_summary(a, b, std::nullopt);
  ASSERT_TRUE(copy.ok());
  EXPECT_EQ(tree.nodes.size(), 5u);
  EXPECT_EQ(tree.find_node(b)->children, Ids{*copy});
  EXPECT_EQ(tree.find_node(*copy)->children.size(), 1u);
}

TEST(RegexTree, CloneIntoLeavesTheCopyUnattached) {
  RegexTree tree;
  const std::string a = add(tree, "root");
  // Without a parent id the copy exists in the tree but no children list names it, so linking it
  // is left to the caller.
  auto copy = tree.clone_subtree_into(a, std::nullopt);
  ASSERT_TRUE(copy.ok());
  EXPECT_FALSE(tree.find_node(*copy)->parent_id);
  EXPECT_EQ(tree.find_node("root")->children, Ids{a});
  // A child id that names no node fails the copy before anything is created.
  tree.find_node(a)->children.push_back("node_50");
  // The whole branch is checked before the first number is taken, so a broken child link leaves
  // the counter where it was.
  const uint64_t before = tree.next_id;
  EXPECT_EQ(tree.clone_subtree_into(a, "root").error(), "Node 'node_50' not found");
  EXPECT_EQ(tree.next_id, before);
}

// Unlike a copy within the tree, a branch clone is a separate tree that keeps the original ids. Of
// six nodes it holds four: the branch itself, plus each ancestor reduced to a link whose children
// name only the next node on the path.
TEST(RegexTree, BranchCloneHoldsTheBranchWithoutRowsInMemoryAndItsAncestorsAsLinks) {
  RegexTree tree;
  tree.session_id = "ra_3";
  tree.regex_macros["m"] = "x";
  const std::string a = add(tree, "root");
  const std::string b = add(tree, a);
  const std::string c = add(tree, b);
  const std::string sibling = add(tree, a);
  add(tree, "root");
  RegexNode& node = *tree.find_node(c);
  node.state = NodeState::Success;
  node.summary = "deep";
  node.results = {row("r")};
  node.results_revision = 5;
  node.capture_max_text["0"] = "r";
  node.disk_results = qv::regex_analysis::disk_results::DiskResults{"a", "b", std::vector<size_t>{1}, 2};
  // Fills the cache beforehand, so that finding nothing under the same key in the clone shows the
  // order was left behind.
  node.view_order_cache.put(1, std::make_shared<const std::vector<size_t>>(std::vector<size_t>{0}));
  tree.find_node(a)->summary = "top";

  const RegexTree copy = tree.branch_clone(b);
  ASSERT_EQ(copy.nodes.size(), 4u) << "root and a as links, b and c";
  const RegexNode& cloned = *copy.find_node(c);
  EXPECT_EQ(cloned.summary, "deep");
  EXPECT_TRUE(cloned.results.empty());
  EXPECT_EQ(cloned.results_revision, 0u);
  EXPECT_TRUE(cloned.capture_max_text.empty());
  EXPECT_EQ(cloned.state, NodeState::Success);
  // The disk results, including their stored order, go along with the clone, while the rows in
  // memory, their revision and the capture texts start empty.
  EXPECT_EQ(cloned.disk_results, node.disk_results);
  EXPECT_FALSE(cloned.view_order_cache.get(1));
  EXPECT_EQ(copy.find_node(b)->children, std::vector<std::string>{c});
  EXPECT_EQ(copy.find_node(a)->children, std::vector<std::string>{b}) << "not " << sibling;
  EXPECT_EQ(copy.find_node(a)->summary, "") << "a link carries no settings";
  EXPECT_EQ(copy.find_node(a)->parent_id, std::optional<std::string>("root"));
  EXPECT_EQ(copy.find_node("root")->children, std::vector<std::string>{a});
  EXPECT_EQ(copy.session_id, "ra_3");
  EXPECT_EQ(copy.regex_macros, tree.regex_macros);
  // The clone counts on from the same number, so an id created in it cannot repeat one it
  // inherited.
  EXPECT_EQ(copy.next_id, tree.next_id);
}

// Clearing drops the variable stored with set but keeps the one stored with set_user, so exactly
// one of the two is left.
TEST(RegexTree, ClearAllResults) {
  RegexTree tree;
  const std::string a = add(tree, "root");
  tree.find_node(a)->results = {row("r")};
  tree.find_node(a)->state = NodeState::Success;
  tree.variables.set_user("%u%", "1");
  tree.variables.set("%g:x%", "2");
  const std::string report = tree.add_report("root", "R").value();
  // Creating a report also creates child nodes, and the second of them carries the generated
  // output. This index depends on the order in which add_report appends them.
  const std::string generated = tree.find_node(report)->children[1];
  tree.find_node(generated)->report_generated->output_path = "/tmp/out.pdf";
  tree.clear_all_results();
  EXPECT_EQ(tree.find_node(a)->state, NodeState::Idle);
  EXPECT_TRUE(tree.find_node(a)->results.empty());
  EXPECT_FALSE(tree.find_node(generated)->report_generated->output_path);
  EXPECT_EQ(tree.variables.size(), 1u);
  EXPECT_TRUE(tree.variables.find("%u%"));
}

// Column widths need just a table configuration. A view state update checks for the table view
// first and the configuration second, so the error changes once the view is switched.
TEST(RegexTree, TableSettings) {
  RegexTree tree;
  const std::string a = add(tree, "root");
  EXPECT_EQ(tree.set_table_column_widths(a, {1}).error(), "Node has no table configuration");
  EXPECT_EQ(tree.update_table_view_state(a, {}).error(), "Node is not in table result view");
  tree.find_node(a)->result_view = NodeResultView::Table;
  EXPECT_EQ(tree.update_table_view_state(a, {}).error(), "Node has no table configuration");
  EXPECT_EQ(tree.set_table_column_widths("node_9", {}).error(), "Node 'node_9' not found");
  tree.find_node(a)->table_config = TableConfig{"t", {}, std::nullopt, false};
  // Refers to the optional inside the stored table, so it follows each later edit; it would dangle
  // if the table configuration were removed.
  auto& view_state = tree.find_node(a)->table_config->view_state;

  // No view state exists yet, so storing widths has to create one.
  ASSERT_TRUE(tree.set_table_column_widths(a, {10.5, 20}).ok());
  ASSERT_TRUE(view_state);
  EXPECT_EQ(view_state->column_widths, (std::vector<double>{10.5, 20}));

  // The update carries no widths, and the stored ones survive it. Everything else is replaced,
  // which is why the empty state further down removes the sort column again.
  TableViewState sort_only;
  sort_only.sort_column = "h";
  ASSERT_TRUE(tree.update_table_view_state(a, sort_only).ok());
  EXPECT_EQ(view_state->sort_column, "h");
  EXPECT_EQ(view_state->column_widths, (std::vector<double>{10.5, 20}));  // widths kept

  ASSERT_TRUE(tree.update_table_view_state(a, {}).ok());  // empty state, but widths stored
  EXPECT_FALSE(view_state->sort_column);
  EXPECT_EQ(view_state->column_widths.size(), 2u);

  // With the sort already gone, removing the widths leaves nothing to store, so the view state
  // itself is dropped. An empty update afterwards does not create a new one.
  ASSERT_TRUE(tree.set_table_column_widths(a, {}).ok());
  EXPECT_FALSE(view_state);
  ASSERT_TRUE(tree.update_table_view_state(a, {}).ok());
  EXPECT_FALSE(view_state);
}

}  // namespace
