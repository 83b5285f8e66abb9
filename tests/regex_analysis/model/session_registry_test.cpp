/*
 * Checks the registry that owns sessions by id, and the run control state kept apart from it.
 * Creating and cloning draw on one number sequence, and a session's tree carries the same id as
 * its entry. Whether a session is dirty is judged by comparing its configuration with the last
 * saved one, or with a fresh tree if it was never saved. Run control hands out shared flags and
 * optional status texts by session id.
 */
#include "regex_analysis/model/session_registry.h"

#include "regex_analysis/model/run_control.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using namespace qv::regex_analysis;
using session::RegexAnalysisSessions;

std::string add_node(RegexAnalysisSessions& sessions, const std::string& id) {
  auto node = sessions.get_session_mut(id)->tree.add_node("root", "x", "", model::SearchType::Pcre2);
  EXPECT_TRUE(node.ok());
  // A failed add is reported by the check above and gives an empty id, so the calling test goes
  // on.
  return node.ok() ? *node : std::string();
}

TEST(Sessions, NumbersAreHandedOutOnceAndTreesKnowTheirId) {
  RegexAnalysisSessions sessions;
  EXPECT_TRUE(sessions.list_sessions().empty());
  EXPECT_EQ(sessions.create_session("file-a"), "ra_1");
  EXPECT_EQ(sessions.create_session("file-b"), "ra_2");
  sessions.remove_session("ra_2");
  // Removing ra_2 does not free its number, so an old id can never point to a newer session.
  EXPECT_EQ(sessions.create_session("file-c"), "ra_3");
  EXPECT_EQ(sessions.get_session_mut("ra_3")->tree.session_id, "ra_3");
  EXPECT_EQ(sessions.get_session_mut("ra_2"), nullptr);
  EXPECT_EQ(sessions.get_session_mut("RA_1"), nullptr);
  auto listed = sessions.list_sessions();
  // Sorted because the order of the listing is not part of what is tested.
  std::sort(listed.begin(), listed.end());
  EXPECT_EQ(listed, (std::vector<std::pair<std::string, std::string>>{{"ra_1", "file-a"}, {"ra_3", "file-c"}}));
}

TEST(Sessions, CloneCopiesConfigurationWithoutResults) {
  RegexAnalysisSessions sessions;
  sessions.create_session("file-a");
  sessions.create_session("file-b");
  const std::string node_id = add_node(sessions, "ra_1");
  model::RegexNode& source_node = sessions.get_session_mut("ra_1")->tree.nodes.at(node_id);
  source_node.results = {model::ResultLine{}};
  source_node.results_revision = 4;
  source_node.disk_results.emplace();
  source_node.state = model::NodeState::Success;

  EXPECT_EQ(sessions.clone_session("ra_9").error(), "Session 'ra_9' not found");
  // The failed clone above used up no number: after ra_1 and ra_2 the next is still ra_3.
  ASSERT_EQ(*sessions.clone_session("ra_1"), "ra_3");
  const session::SessionEntry& clone = *sessions.get_session_mut("ra_3");
  EXPECT_EQ(clone.file_id, "file-a");
  EXPECT_EQ(clone.tree.session_id, "ra_3");
  ASSERT_EQ(clone.tree.nodes.size(), 2u);
  for (const auto& [id, node] : clone.tree.nodes) {
    EXPECT_TRUE(node.results.empty()) << id;
    EXPECT_FALSE(node.disk_results) << id;
    const model::RegexNode& original = sessions.get_session_mut("ra_1")->tree.nodes.at(id);
    // The clone drops its rows, so its revision moves on, here from 4 to 5 for the searched node.
    // Anything that remembers the old revision can notice the change.
    EXPECT_EQ(node.results_revision, original.results_revision + 1) << id;
    // The state is copied as it stands, so a node can read Success while holding no rows.
    EXPECT_EQ(node.state, original.state) << id;
    EXPECT_EQ(node.search_pattern, original.search_pattern) << id;
  }
  EXPECT_EQ(sessions.get_session_mut("ra_1")->tree.nodes.at(node_id).results.size(), 1u);
  EXPECT_EQ(sessions.create_session("f"), "ra_4");
}

TEST(Sessions, DirtyStateFollowsTheSavedConfiguration) {
  RegexAnalysisSessions sessions;
  sessions.create_session("f");
  EXPECT_EQ(sessions.is_dirty("ra_1"), false);
  const std::string node_id = add_node(sessions, "ra_1");
  EXPECT_EQ(sessions.is_dirty("ra_1"), true);
  sessions.mark_saved("ra_1");
  EXPECT_EQ(sessions.is_dirty("ra_1"), false);
  ASSERT_TRUE(sessions.get_session_mut("ra_1")->tree.delete_node(node_id).ok());
  // The tree is as empty as when it was created, but the saved configuration has the node, so this
  // counts as a change.
  EXPECT_EQ(sessions.is_dirty("ra_1"), true);

  // Clones are never saved: compared with a fresh tree.
  sessions.create_session("g");  // ra_2, empty
  EXPECT_EQ(*sessions.clone_session("ra_2"), "ra_3");
  EXPECT_EQ(sessions.is_dirty("ra_3"), false);
  add_node(sessions, "ra_2");
  EXPECT_EQ(*sessions.clone_session("ra_2"), "ra_4");
  // The clone was not edited itself. It is dirty because it already differs from a fresh tree.
  EXPECT_EQ(sessions.is_dirty("ra_4"), true);
  sessions.mark_saved("ra_4");
  EXPECT_EQ(sessions.is_dirty("ra_4"), false);

  EXPECT_EQ(sessions.is_dirty("ra_99"), std::nullopt);
  sessions.remove_session("ra_4");
  // Marking a removed session as saved must do nothing; the query below still finds no session,
  // which is nullopt and not false.
  sessions.mark_saved("ra_4");
  EXPECT_EQ(sessions.is_dirty("ra_4"), std::nullopt);
}

TEST(RunControl, FlagsAreSharedAndOutliveSessions) {
  run_control::RunControlState state;
  const auto first = state.get_or_create("ra_1");
  const auto second = state.get_or_create("ra_1");
  first->store(true);
  // Both callers hold the same flag, so a value stored through one is seen through the other.
  EXPECT_TRUE(second->load());
  EXPECT_FALSE(state.get_or_create("ra_2")->load());
  EXPECT_EQ(state.get_or_create("ra_1"), first);

  // Asking for a flag creates no status; the two are kept separately.
  EXPECT_EQ(state.get_status("ra_1"), std::nullopt);
  state.statuses["ra_1"] = "Searching 10%";
  EXPECT_EQ(state.get_status("ra_1"), "Searching 10%");
  state.clear_status("ra_1");
  // Clearing a status that is already gone must be harmless.
  state.clear_status("ra_1");
  EXPECT_EQ(state.get_status("ra_1"), std::nullopt);
}

}  // namespace
