/*
 * Checks how variable references are parsed, put into one spelling and collected from actions,
 * macros and node trees. The parsing checks come first, because the later ones expect keys in the
 * form "%g:name%" or "%l:name%". The collectors walk nested actions and macros with a guard that
 * ends cycles, and the activity checks answer true whenever they cannot tell. The last check
 * merges user, global and local variables into the one table used for substitution.
 */
#include "regex_analysis/engine/variable_refs.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace qv::regex_analysis::executor {
namespace {

using model::ActionType;
using model::MappingAction;

MappingAction action(ActionType type, model::ActionParams params = {}) {
  MappingAction a;
  a.id = "act_1";
  a.action_type = type;
  a.params = std::move(params);
  return a;
}

// The name is stored as given, so callers can pass it with or without signs and scope to check how
// it is normalised.
MappingAction assign_global(std::string name) {
  model::ActionParams p;
  p.var_name = std::move(name);
  return action(ActionType::AssignGlobalVar, p);
}

// For a Macro action the text is the name of the macro to run; for affixes it is the text to add.
MappingAction with_text(ActionType type, std::string text) {
  model::ActionParams p;
  p.text = std::move(text);
  return action(type, p);
}

// Spaces around the signs, scope and name are dropped, and the scope letter may have either case,
// but the name keeps its own. Only g and l are scopes: "u:x" stays a plain name with its colon. A
// name that is empty after trimming gives no result.
TEST(SplitVarCore, ScopesNamesAndEmptyNames) {
  struct Case {
    std::string text;
    std::optional<VarCore> expected;
  };
  const std::vector<Case> cases = {
      {"%g:Total%", VarCore{VarScope::Global, "Total"}},
      {"% G: Total %", VarCore{VarScope::Global, "Total"}},
      {"g:Total", VarCore{VarScope::Global, "Total"}},
      {"%L:x%", VarCore{VarScope::Local, "x"}},
      {"%Total%", VarCore{VarScope::Plain, "Total"}},
      {"x", VarCore{VarScope::Plain, "x"}},
      {"%%", VarCore{VarScope::Plain, "%%"}},  // too short to lose its signs
      {"u:x", VarCore{VarScope::Plain, "u:x"}},
      {"%l:%", std::nullopt},
      {"%g: %", std::nullopt},
      {"% %", std::nullopt},
      {"  ", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(split_var_core(c.text), c.expected) << c.text;
}

// The flag, true for global, overrides any scope written in the name, so "l:x" becomes "%g:x%".
TEST(CanonicalVarName, TheArgumentDecidesTheScope) {
  EXPECT_EQ(canonical_var_name("l:x", true), "%g:x%");
  EXPECT_EQ(canonical_var_name("%G:Count%", false), "%l:Count%");
  EXPECT_EQ(canonical_var_name("name", true), "%g:name%");
  EXPECT_EQ(canonical_var_name("%g:%", true), std::nullopt);
}

TEST(ExtractScopedVarRefs, PairsSignsLeftToRight) {
  using Refs = std::set<ScopedVar>;
  EXPECT_EQ(extract_scoped_var_refs("%%"), Refs{});
  EXPECT_EQ(extract_scoped_var_refs("%%g:x%"), (Refs{{true, "%g:x%"}}));
  // The signs around "a " pair first and use up the one before g:x, so no reference is left.
  EXPECT_EQ(extract_scoped_var_refs("%a %g:x%"), Refs{});
  EXPECT_EQ(extract_scoped_var_refs("%x% and %l:%"), Refs{});
  // The first two references differ only in the case of the scope letter and merge into one;
  // "count" stays apart because names keep their case. The last sign has no partner.
  EXPECT_EQ(extract_scoped_var_refs("%G:Count% %g:Count% %g:count% %l:y% 100%"),
            (Refs{{false, "%l:y%"}, {true, "%g:Count%"}, {true, "%g:count%"}}));
}

TEST(CollectActionIo, FollowsMacrosConditionalsAndParameters) {
  ActionMacros macros;
  // A macro that calls itself and assigns a variable: collected once, and the walk ends.
  macros["loop"] = {"loop", {with_text(ActionType::Macro, "loop"), assign_global("%g:fromMacro%")}};

  model::ActionParams cond;
  cond.condition_value = "%g:limit%";
  cond.false_actions = std::vector<MappingAction>{assign_global("total")};
  cond.true_actions = std::vector<MappingAction>{action(ActionType::AssignLocalVar, [] {
    model::ActionParams p;
    // The key is expected among the locals as %l:tmp%.
    p.var_name = "g:tmp";  // a local assignment, whatever the written scope says
    return p;
  }())};

  model::ActionParams replace;
  replace.find = "%l:seen%";
  replace.replace_with = "%g:out%";

  KeySet reads, writes, locals;
  for (const auto& a :
       {with_text(ActionType::Macro, " loop "), action(ActionType::Conditional, cond),
        action(ActionType::Replace, replace), assign_global("%g:both%"), with_text(ActionType::Macro, "missing")}) {
    // A fresh guard for each action keeps one walk from hiding macros from the next. It must be
    // empty again afterwards, so names are taken off once a macro has been walked.
    MacroGuard guard;
    collect_action_io(a, macros, guard, reads, writes, locals);
    EXPECT_TRUE(guard.empty());
  }
  // The names written with signs, "%g:both%" and "%g:fromMacro%", count as read as well as
  // written, while the bare "total" is only written. Locals go into a single set, whether read or
  // assigned.
  EXPECT_EQ(reads, (KeySet{"%g:both%", "%g:fromMacro%", "%g:limit%", "%g:out%"}));
  EXPECT_EQ(writes, (KeySet{"%g:both%", "%g:fromMacro%", "%g:total%"}));
  EXPECT_EQ(locals, (KeySet{"%l:seen%", "%l:tmp%"}));
}

// Doubt counts as activity: a macro that is unknown, blank or calls itself gives true. An
// assignment counts even with an empty name, but a plain "%x%" does not, since it has no scope.
TEST(ActionHasVarActivity, AssignmentsReferencesAndMacros) {
  ActionMacros macros;
  macros["plain"] = {"plain", {with_text(ActionType::Prefix, ">")}};
  macros["self"] = {"self", {with_text(ActionType::Macro, "self")}};
  macros["uses"] = {"uses", {with_text(ActionType::Postfix, "%g:v%")}};

  model::ActionParams only_else;
  only_else.false_actions = std::vector<MappingAction>{assign_global("x")};

  struct Case {
    MappingAction action;
    bool active;
  };
  const std::vector<Case> cases = {
      {with_text(ActionType::Prefix, "%x%"), false},
      {with_text(ActionType::Prefix, "%l:x%"), true},
      {assign_global(""), true},
      {with_text(ActionType::Macro, "plain"), false},
      {with_text(ActionType::Macro, "uses"), true},
      {with_text(ActionType::Macro, "self"), true},
      {with_text(ActionType::Macro, "unknown"), true},
      {with_text(ActionType::Macro, "  "), true},
      {action(ActionType::Conditional, only_else), true},
      {action(ActionType::Conditional), false},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    MacroGuard guard;
    EXPECT_EQ(action_has_var_activity(cases[i].action, macros, guard), cases[i].active) << i;
  }
  MacroGuard guard;
  // With no macros defined, even "plain" is unknown, and the answer turns from false to true.
  EXPECT_TRUE(action_has_var_activity(with_text(ActionType::Macro, "plain"), {}, guard)) << "no macros at all";
}

class SubtreeTest : public ::testing::Test {
 protected:
  // Returns the id of the new node, so that calls can be chained into a branch; value() throws if
  // the node was not added.
  std::string add(const std::string& parent, std::string pattern = "x", std::string replacement = "") {
    return tree.add_node(parent, std::move(pattern), std::move(replacement), model::SearchType::Pcre2).value();
  }
  model::RegexTree tree;
};

TEST_F(SubtreeTest, ActivityLooksThroughEnabledSearchNodesOnly) {
  const auto branch = add("root");
  const auto quiet = add(branch, "a", "%x%");
  const auto deep = add(quiet, "b");
  EXPECT_FALSE(subtree_has_var_activity(tree, branch));

  tree.find_node(deep)->replace_pattern = "%g:v%";
  EXPECT_TRUE(subtree_has_var_activity(tree, branch));
  // The replacement is cleared first, so that only the search pattern can give the next true.
  tree.find_node(deep)->replace_pattern.clear();
  tree.find_node(deep)->search_pattern = "%L:v%";
  EXPECT_TRUE(subtree_has_var_activity(tree, branch));

  // Turning off the parent hides the active node below it, and so does making the parent a Graph
  // node: the walk does not go past either.
  tree.find_node(quiet)->enabled = false;
  EXPECT_FALSE(subtree_has_var_activity(tree, branch));
  tree.find_node(quiet)->enabled = true;
  tree.find_node(quiet)->node_kind = model::NodeKind::Graph;
  EXPECT_FALSE(subtree_has_var_activity(tree, branch));

  // Both earlier changes are undone here, so the false below shows that extra replacements are not
  // looked at.
  tree.find_node(quiet)->node_kind = model::NodeKind::Search;
  tree.find_node(deep)->search_pattern = "b";
  tree.find_node(deep)->extra_replacements = {"%g:ignored%"};
  EXPECT_FALSE(subtree_has_var_activity(tree, branch));
  tree.find_node(deep)->mapping_actions = {assign_global("x")};
  EXPECT_TRUE(subtree_has_var_activity(tree, branch));

  // An unknown node counts as active, just as an unknown macro does.
  EXPECT_TRUE(subtree_has_var_activity(tree, "node_999"));
}

TEST_F(SubtreeTest, BranchIdsArePreOrderAndKeepUnknownIds) {
  const auto a = add("root");
  const auto a1 = add(a);
  const auto a1x = add(a1);
  const auto a2 = add(a);
  std::vector<std::string> ids;
  collect_branch_node_ids(tree, a, ids);
  // Each child's whole subtree comes before its next sibling, so a1x stands ahead of a2.
  EXPECT_EQ(ids, (std::vector<std::string>{a, a1, a1x, a2}));

  // The ids are appended, so what the vector already held must stay in front.
  std::vector<std::string> missing{"first"};
  collect_branch_node_ids(tree, "node_999", missing);
  EXPECT_EQ(missing, (std::vector<std::string>{"first", "node_999"}));
}

TEST(EffectiveVarTable, LocalOverGlobalOverUser) {
  // The arguments go from weakest to strongest: user, global, local. All three define %g:a%, and
  // the local value wins even though the key has a global scope.
  const auto table = build_effective_var_table({{"%g:a%", "user"}, {"%g:u%", "u"}}, {{"%g:a%", "global"}},
                                               {{"%g:a%", "local"}, {"%l:b%", "b"}});
  EXPECT_EQ(table.substitute("%g:a% %g:u% %l:b%"), "local u b");
  ASSERT_NE(table.find("%g:u%"), nullptr);
  EXPECT_EQ(table.find("%g:u%")->var_type, model::VarType::User);
  EXPECT_EQ(table.find("%l:b%")->var_type, model::VarType::Mapping);
}

}  // namespace
}  // namespace qv::regex_analysis::executor
