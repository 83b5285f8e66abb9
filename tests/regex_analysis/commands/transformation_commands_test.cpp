/*
 * Drives the commands that edit a node's mapping actions and a session's macros through the
 * session registry, then checks the stored tree, the returned JSON or the error text. The fixture
 * starts each test with a fresh registry, one session and one node below the root, which makes ids
 * predictable. Actions belong to a node and draw their ids from the same counter as the nodes,
 * whereas macros belong to the session and are found by name. That difference shows in the errors:
 * an unknown action id is refused, an unknown macro name is quietly accepted.
 */
#include "regex_analysis/commands/transformation_commands.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

using namespace qv::regex_analysis::commands;
using qv::regex_analysis::SessionRegistry;
using qv::regex_analysis::model::ActionParams;
using qv::regex_analysis::model::ActionType;
using qv::regex_analysis::model::MappingAction;
using qv::regex_analysis::model::NodeState;
using qv::regex_analysis::model::RegexTree;
using qv::regex_analysis::model::SearchType;

class TransformationCommands : public ::testing::Test {
 protected:
  // Declaration order matters here: session_id is created in sessions, and node_id goes through
  // tree(), which needs both. The node takes number 1 from the tree's counter, so the first action
  // is act_2.
  SessionRegistry sessions;
  std::string session_id = sessions.lock().value()->create_session("file_1");
  std::string node_id = tree().add_node("root", "(a)", "", SearchType::Pcre2).value();

  // The lock is held just for the lookup, so it is free again by the time a command is given the
  // registry.
  RegexTree& tree() { return sessions.lock().value()->get_session_mut(session_id)->tree; }
  const std::vector<MappingAction>& actions() { return tree().find_node(node_id)->mapping_actions; }
  std::vector<std::string> action_ids() {
    std::vector<std::string> ids;
    for (const MappingAction& a : actions()) ids.push_back(a.id);
    return ids;
  }
  // Group 1 and ToUpper are fixed; tests that need other values or expect an error call
  // ra_add_action themselves.
  std::string add(std::optional<std::string> ref = std::nullopt, ActionParams params = {}) {
    return ra_add_action(sessions, session_id, node_id, 1, ref, ActionType::ToUpper, std::move(params)).value();
  }
};

TEST_F(TransformationCommands, AddTakesIdsFromTheTreeCounter) {
  EXPECT_EQ(add(), "act_2");
  // A refused add must not use up a number: the next action is act_3 and the node added after it
  // is node_4.
  EXPECT_EQ(ra_add_action(sessions, session_id, "x", 1, std::nullopt, ActionType::Trim, {}).error(),
            "Node 'x' not found");
  EXPECT_EQ(add("host"), "act_3");
  EXPECT_EQ(tree().add_node("root", "b", "", SearchType::Pcre2).value(), "node_4");
  ASSERT_EQ(actions().size(), 2u);
  EXPECT_EQ(actions()[0].capture_ref, std::nullopt);
  EXPECT_EQ(actions()[1].capture_ref, "host");
  EXPECT_EQ(actions()[1].capture_group, 1u);
  EXPECT_EQ(actions()[1].action_type, ActionType::ToUpper);
  // Adding actions leaves the node's state alone, unlike ra_set_actions, which marks it stale.
  EXPECT_EQ(tree().find_node(node_id)->state, NodeState::Idle);
}

TEST_F(TransformationCommands, MoveSwapsWithTheEntryThatFarAway) {
  const std::string first = add(), second = add(), third = add();
  // A move past either end succeeds and changes nothing: the first entry by -1 here, the middle
  // one of three by 5 below.
  ASSERT_TRUE(ra_move_action(sessions, session_id, first, -1).ok());
  EXPECT_EQ(action_ids(), (std::vector<std::string>{first, second, third}));
  // Index 0 trades places with index 2 and the middle entry stays put. Removing and reinserting
  // would give second, third, first instead.
  ASSERT_TRUE(ra_move_action(sessions, session_id, first, 2).ok());
  EXPECT_EQ(action_ids(), (std::vector<std::string>{third, second, first}));
  ASSERT_TRUE(ra_move_action(sessions, session_id, second, 5).ok());
  EXPECT_EQ(action_ids(), (std::vector<std::string>{third, second, first}));
  EXPECT_EQ(ra_move_action(sessions, session_id, "act_99", 1).error(), "Action 'act_99' not found");
}

TEST_F(TransformationCommands, UpdateReplacesParamsWholeAndDeleteRemoves) {
  ActionParams pad;
  pad.amount = 4;
  const std::string id = add(std::nullopt, pad);
  ActionParams text_only;
  text_only.text = "x";
  // The new params hold just a text, so the earlier amount of 4 must be gone rather than merged
  // in.
  ASSERT_TRUE(ra_update_action(sessions, session_id, id, text_only).ok());
  EXPECT_EQ(actions()[0].params, text_only);
  EXPECT_EQ(actions()[0].params.amount, std::nullopt);
  EXPECT_EQ(ra_update_action(sessions, session_id, "act_99", {}).error(), "Action 'act_99' not found");
  ASSERT_TRUE(ra_delete_action(sessions, session_id, id).ok());
  EXPECT_TRUE(actions().empty());
  // Deleting the same action again is an error, whereas deleting a missing macro succeeds.
  EXPECT_EQ(ra_delete_action(sessions, session_id, id).error(), "Action '" + id + "' not found");
}

TEST_F(TransformationCommands, SetActionsReplacesTheListAndMarksTheSubtreeStale) {
  const std::string child = tree().add_node(node_id, "b", "", SearchType::Pcre2).value();
  // Node and child start with two different finished states, so finding both Stale afterwards
  // shows that the command reset them.
  tree().find_node(node_id)->state = NodeState::Success;
  tree().find_node(child)->state = NodeState::NoResults;
  // The list is stored exactly as given: both entries keep the shared id act_1, and group 0 is
  // accepted.
  const std::vector<MappingAction> list = {MappingAction{"act_1", 2, "h", ActionType::Trim, {}},
                                           MappingAction{"act_1", 0, std::nullopt, ActionType::Prefix, {}}};
  ASSERT_TRUE(ra_set_actions(sessions, session_id, node_id, list).ok());
  EXPECT_EQ(actions(), list);
  EXPECT_EQ(tree().find_node(node_id)->state, NodeState::Stale);
  EXPECT_EQ(tree().find_node(child)->state, NodeState::Stale);
  EXPECT_EQ(ra_set_actions(sessions, session_id, "node_9", {}).error(), "Node 'node_9' not found");
}

TEST_F(TransformationCommands, Macros) {
  EXPECT_EQ(ra_get_macro_names(sessions, session_id).value(), std::vector<std::string>{});
  EXPECT_EQ(ra_get_macros(sessions, session_id).value().dump(), "[]");
  const std::vector<MappingAction> list = {MappingAction{"act_7", 1, std::nullopt, ActionType::Trim, {}}};
  ASSERT_TRUE(ra_add_macro(sessions, session_id, "a").ok());
  ASSERT_TRUE(ra_update_macro(sessions, session_id, "a", list).ok());
  ASSERT_TRUE(ra_add_macro(sessions, session_id, "b").ok());
  // Adding a name twice succeeds and leaves one entry. Updating an unknown name succeeds too, but
  // creates nothing.
  ASSERT_TRUE(ra_add_macro(sessions, session_id, "b").ok());
  ASSERT_TRUE(ra_update_macro(sessions, session_id, "unknown", list).ok());
  EXPECT_EQ(ra_get_macro_names(sessions, session_id).value(), (std::vector<std::string>{"a", "b"}));
  // An unset capture reference is left out of the JSON, and act_7 shows that macro actions keep
  // the ids they came with.
  EXPECT_EQ(ra_get_macros(sessions, session_id).value().dump(),
            R"([{"name":"a","actions":[{"id":"act_7","captureGroup":1,"actionType":"trim","params":{}}]},)"
            R"({"name":"b","actions":[]}])");

  // Renaming onto a taken name replaces that macro: the empty b goes and a's action is now listed
  // under b. A missing source name is no error and creates no c.
  ASSERT_TRUE(ra_rename_macro(sessions, session_id, "a", "b").ok());
  ASSERT_TRUE(ra_rename_macro(sessions, session_id, "missing", "c").ok());
  EXPECT_EQ(ra_get_macros(sessions, session_id).value().dump(),
            R"([{"name":"b","actions":[{"id":"act_7","captureGroup":1,"actionType":"trim","params":{}}]}])");
  ASSERT_TRUE(ra_delete_macro(sessions, session_id, "b").ok());
  ASSERT_TRUE(ra_delete_macro(sessions, session_id, "b").ok());
  ASSERT_TRUE(ra_add_macro(sessions, session_id, "").ok());
  EXPECT_EQ(ra_get_macro_names(sessions, session_id).value(), std::vector<std::string>{""});
}

TEST_F(TransformationCommands, EveryCommandNamesAnUnknownSession) {
  const std::string ra9 = "ra_9";
  // The action ids and macro names are unknown as well, so the session must be checked first for
  // this message to win.
  const std::vector<std::string> errors = {
      ra_add_action(sessions, ra9, node_id, 0, std::nullopt, ActionType::Trim, {}).error(),
      ra_update_action(sessions, ra9, "act_1", {}).error(),
      ra_delete_action(sessions, ra9, "act_1").error(),
      ra_move_action(sessions, ra9, "act_1", 1).error(),
      ra_set_actions(sessions, ra9, node_id, {}).error(),
      ra_add_macro(sessions, ra9, "m").error(),
      ra_update_macro(sessions, ra9, "m", {}).error(),
      ra_rename_macro(sessions, ra9, "m", "n").error(),
      ra_delete_macro(sessions, ra9, "m").error(),
      ra_get_macros(sessions, ra9).error(),
      ra_get_macro_names(sessions, ra9).error(),
  };
  for (const std::string& e : errors) EXPECT_EQ(e, "Session 'ra_9' not found");
}

}  // namespace
