/*
 * Checks how the branches under the root are put into layers by the global variables they share. A
 * branch that reads a variable lands in a later layer than the branch that assigns it, and
 * branches without such a link share a layer, sorted by id. Each test builds a tree, plans it and
 * compares the layers or the error text.
 */
#include "regex_analysis/engine/branch_plan.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace qv::regex_analysis::executor {
namespace {

using model::ActionType;

class BranchPlanTest : public ::testing::Test {
 protected:
  std::string branch(std::string replacement = "", std::string parent = "root") {
    return tree.add_node(parent, "x", std::move(replacement), model::SearchType::Pcre2).value();
  }
  // The name may be bare or written as %g:name%: assigning "x" satisfies a reader of "%g:x%".
  void assigns(const std::string& node, std::string name) {
    model::ActionParams p;
    p.var_name = std::move(name);
    tree.add_action(node, 0, ActionType::AssignGlobalVar, p).value();
  }
  Result<BranchPlan> plan(const VarMap& user = {}) { return build_branch_plan(tree, user); }

  model::RegexTree tree;
};

TEST_F(BranchPlanTest, IndependentBranchesShareOneLayerSortedAsBytes) {
  // Ids node_3, node_12, node_7 in child order.
  tree.next_id = 3;
  const auto a = branch();
  tree.next_id = 12;
  const auto b = branch();
  tree.next_id = 7;
  const auto c = branch();
  const auto p = plan();
  ASSERT_TRUE(p.ok()) << p.error();
  EXPECT_EQ(*p, (BranchPlan{{b, a, c}}));
  EXPECT_EQ(p->front(), (std::vector<std::string>{"node_12", "node_3", "node_7"}));
}

TEST_F(BranchPlanTest, ReaderRunsAfterWriterUnlessTheUserDefinesTheVariable) {
  const auto reader = branch("%g:x%");  // the reader comes first in child order
  const auto writer = branch();
  assigns(writer, "x");
  EXPECT_EQ(*plan(), (BranchPlan{{writer}, {reader}}));
  // A user value removes the dependency, so both branches fit in one layer.
  EXPECT_EQ(*plan({{"%g:x%", "1"}}), (BranchPlan{{reader, writer}}));
}

TEST_F(BranchPlanTest, ReadsAndWritesComeFromTheWholeEnabledSubtree) {
  const auto writer = branch();
  const auto hidden = branch("", writer);
  tree.find_node(hidden)->enabled = false;
  const auto deep = branch("", hidden);
  assigns(deep, "%G:deep%");  // under a disabled node, yet still counted
  const auto reader = branch();
  // Nothing assigns this variable, so planning would fail if search patterns counted as reads.
  tree.find_node(branch("%G:deep%", reader))->search_pattern = "%g:ignored%";  // searches are not examined
  EXPECT_EQ(*plan(), (BranchPlan{{writer}, {reader}}));
}

TEST_F(BranchPlanTest, SelfReadsDisabledAndNonSearchBranches) {
  // A branch that reads what it assigns itself gets no link to itself; such a link would be a
  // cycle.
  const auto total = branch("%g:total%");
  assigns(total, "total");
  const auto off = branch();
  assigns(off, "only");
  tree.find_node(off)->enabled = false;
  const auto chart = branch();
  tree.find_node(chart)->node_kind = model::NodeKind::Graph;
  assigns(chart, "only");
  // The disabled branch and the graph branch both assign "only", yet neither is planned and no
  // double assignment is reported. Their writes do not count for readers either, as the error
  // below shows.
  EXPECT_EQ(*plan(), (BranchPlan{{total}}));

  branch("%g:only%");
  EXPECT_EQ(plan().error(), "Global variable '%g:only%' is read but never assigned and has no user default");
}

TEST_F(BranchPlanTest, ErrorsNameTheKeyAndTheBranches) {
  const auto a = branch();
  const auto b = branch();
  assigns(a, "x");
  assigns(b, "x");
  EXPECT_EQ(plan().error(),
            "Invalid global variable configuration: '%g:x%' is assigned by both '" + a + "' and '" + b + "'");

  // Now a assigns x and reads y, while b assigns y and reads x, so neither can run first.
  tree.find_node(b)->mapping_actions.clear();
  assigns(b, "y");
  tree.find_node(a)->replace_pattern = "%g:y%";
  tree.find_node(b)->replace_pattern = "%g:x%";
  EXPECT_EQ(plan().error(), "Cyclic global-variable dependencies detected between top-level branches");
}

TEST_F(BranchPlanTest, UnknownChildStaysAndEmptyRootPlansNothing) {
  EXPECT_EQ(*plan(), BranchPlan{});
  tree.find_node("root")->children.push_back("node_404");
  // An id without a node in the tree is planned as it stands and causes no error.
  EXPECT_EQ(*plan(), (BranchPlan{{"node_404"}}));
}

}  // namespace
}  // namespace qv::regex_analysis::executor
