/*
 * Checks the commands that create, edit, copy, reset and remove regex sessions, both by the status
 * they return and by the tree they leave behind. The fixture opens one session per test. Edits go
 * in through the commands, which take the registry lock themselves, and the tests then read or
 * adjust the tree directly through short-lived locks. Tests about deletion first write spill files
 * to a temporary folder, so that their removal can be seen on disk. The last test works on a
 * registry of its own, because it ends by poisoning the lock.
 */
#include "regex_analysis/commands/session_commands.h"

#include "regex_analysis/model/spill_files.h"
#include "regex_analysis/model/spill_store.h"
#include "support/scoped.h"
#include "support/status_text.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <functional>

namespace {

using namespace qv::regex_analysis::commands;
using qv::regex_analysis::SessionRegistry;
namespace model = qv::regex_analysis::model;
namespace dr = qv::regex_analysis::disk_results;
using model::SearchType;

class SessionCommandsTest : public ::testing::Test {
 protected:
  // Declared before sid, whose initializer already uses it: members are built in the order they
  // are declared.
  SessionRegistry registry;
  std::string sid = ra_create_session(registry, "file_1").value();

  // The lock is a temporary that ends with the return statement, so the caller uses the reference
  // without holding it. These tests touch the session from one thread, and a test that holds a
  // lock of its own goes through that lock instead.
  model::RegexTree& tree() { return (*registry.lock())->get_session_mut(sid)->tree; }
  // The result of find_node is dereferenced unchecked, so the id must exist in the tree.
  model::RegexNode& node(const std::string& id) { return *tree().find_node(id); }

  // Goes through the command instead of the tree, so adding a node counts as an edit and makes the
  // session dirty. Returns the id of the new node.
  std::string add(const std::string& parent, const std::string& pattern = "x") {
    return ra_add_node(registry, sid, parent, pattern, "", SearchType::Pcre2).value();
  }
  bool dirty() { return ra_is_dirty(registry, sid).value(); }

  // Rows of `node_id` written to spill files in `dir`.
  dr::DiskResults spill(const std::filesystem::path& dir, const std::string& node_id) {
    // Two default rows are enough, since the tests look at whether the files exist and not at what
    // they hold.
    std::vector<model::ResultLine> rows(2);
    auto written = dr::write_results(rows, dr::jsonl_path(dir, sid, node_id), dr::index_path(dir, sid, node_id));
    // The commands that delete nodes and sessions are not told the folder, so the handle stored on
    // the node is what leads them to the files.
    node(node_id).disk_results = written.value().first;
    return written.value().first;
  }
};

TEST_F(SessionCommandsTest, DirtyStateFollowsEditsAndResets) {
  // Asking about an unknown session is not an error; the answer is simply false.
  EXPECT_FALSE(ra_is_dirty(registry, "ra_999").value());
  EXPECT_FALSE(dirty());
  add("root");
  EXPECT_TRUE(dirty());
  ASSERT_TRUE(ra_reset_session_to_blank(registry, sid));
  // The reset changes the tree too, yet the blank session counts as unmodified. The one node left
  // is the root.
  EXPECT_FALSE(dirty());
  EXPECT_EQ(tree().nodes.size(), 1u);
}

TEST_F(SessionCommandsTest, FreshTreeIsTheRootAlone) {
  const nlohmann::ordered_json views = ra_get_tree(registry, sid).value();
  ASSERT_EQ(views.size(), 1u);
  EXPECT_EQ(views[0]["id"], "root");
  EXPECT_EQ(views[0]["summary"], "Root File");
  // The key must be present with a null value: views is const, and operator[] on a const json
  // object does not add a missing key.
  EXPECT_TRUE(views[0]["parentId"].is_null());
}

TEST_F(SessionCommandsTest, TreeCountsTheRowsOfEachNodesView) {
  const std::string id = add("root");
  model::RegexNode& n = node(id);
  std::vector<model::ResultLine> rows;
  for (const char* value : {"a", "b", "a"}) {
    model::ResultLine::Parts row;
    // The value sits at index 1, which is the capture that column "h" names with its key "1"
    // below.
    row.captures = {"", value};
    rows.push_back(row);
  }
  n.results = std::move(rows);
  n.result_view = model::NodeResultView::Table;
  model::TableConfig table;
  table.columns.push_back({"h", "1", std::nullopt});
  // A view state does not exist yet, so emplace creates it before the filter is set.
  table.view_state.emplace().column_filters["h"] = {"b"};
  n.table_config = table;
  const nlohmann::ordered_json views = ra_get_tree(registry, sid).value();
  ASSERT_EQ(views.size(), 2u);
  EXPECT_EQ(views[1]["id"], id);
  // Three rows are stored with the values a, b, a. The filter on "h" keeps just b, so the count is
  // 1; a count of the stored rows would give 3.
  EXPECT_EQ(views[1]["resultCount"], 1);
}

TEST_F(SessionCommandsTest, CloneAndResetForFile) {
  const std::string id = add("root");
  // Three rows are put in place so that the reset below has something to clear.
  node(id).results = std::vector<model::ResultLine>(3);
  const std::string copy = ra_clone_session(registry, sid).value();
  EXPECT_NE(copy, sid);
  EXPECT_EQ(ra_clone_session(registry, "ra_999").error(), "Session 'ra_999' not found");

  ASSERT_TRUE(ra_reset_for_file(registry, sid, "file_2"));
  // This lock is held to the end of the test, so the checks use it directly and not tree() or
  // node(), which would lock again.
  auto lock = registry.lock();
  const auto* entry = (*lock)->get_session_mut(sid);
  EXPECT_EQ(entry->file_id, "file_2");
  // The node itself survives the change of file and loses just its rows, which belonged to the old
  // file.
  EXPECT_TRUE(entry->tree.find_node(id)->results.empty());
  // The clone still points at the first file, which shows that it does not share its entry with
  // the session it came from.
  EXPECT_EQ((*lock)->get_session_mut(copy)->file_id, "file_1");
}

TEST_F(SessionCommandsTest, MoveNodeSwapsWithTheSiblingThatManyPlacesAway) {
  const std::string a = add("root"), b = add("root"), c = add("root");
  // The first child has no place before it (0 - 1 is out of range): the call succeeds and leaves
  // the order alone.
  ASSERT_TRUE(ra_move_node(registry, sid, a, -1));
  EXPECT_EQ(node("root").children, (std::vector<std::string>{a, b, c}));
  ASSERT_TRUE(ra_move_node(registry, sid, a, 2));
  // Node a at place 0 and c at place 0 + 2 change places while b stays put. Shifting a along the
  // list would have given b, c, a.
  EXPECT_EQ(node("root").children, (std::vector<std::string>{c, b, a}));
  EXPECT_EQ(outcome(ra_move_node(registry, sid, "root", 1)), "Cannot move root node");
}

TEST_F(SessionCommandsTest, UpdateNode) {
  const std::string id = add("root");
  node(id).result_view = model::NodeResultView::Table;
  node(id).table_config.emplace().table_name = "t";
  node(id).state = model::NodeState::Success;
  ASSERT_TRUE(ra_update_node(registry, sid, id, "p", std::vector<std::string>{"a", " ", ""},
                             std::vector<std::string>{"", "r"}, "rep", SearchType::RipGrep, std::nullopt, std::nullopt,
                             "s"));
  // Blank entries are dropped from each list on its own, so positions in the two lists need not
  // match: "r" was given second and ends up first.
  EXPECT_EQ(node(id).extra_patterns, (std::vector<std::string>{"a"}));
  EXPECT_EQ(node(id).extra_replacements, (std::vector<std::string>{"r"}));
  EXPECT_EQ(node(id).search_type, SearchType::RipGrep);
  EXPECT_EQ(node(id).table_config->table_name, "t");  // no result view given: the table stays
  // The node had run successfully, and the new search makes that result out of date.
  EXPECT_EQ(node(id).state, model::NodeState::Stale);

  // Here a result view is given but no table with it, so the stored table goes. Leaving out the
  // lists clears the earlier extra patterns instead of keeping them.
  ASSERT_TRUE(ra_update_node(registry, sid, id, "p", std::nullopt, std::nullopt, "", SearchType::Pcre2,
                             model::NodeResultView::Table, std::nullopt, "s"));
  EXPECT_TRUE(node(id).extra_patterns.empty());
  EXPECT_FALSE(node(id).table_config);

  // On a graph node the update takes the summary and ignores the search: the pattern stays "p"
  // although "changed" is passed.
  node(id).node_kind = model::NodeKind::Graph;
  ASSERT_TRUE(ra_update_node(registry, sid, id, "changed", std::nullopt, std::nullopt, "", SearchType::Pcre2,
                             std::nullopt, std::nullopt, "chart"));
  EXPECT_EQ(node(id).search_pattern, "p");
  EXPECT_EQ(node(id).summary, "chart");
  EXPECT_EQ(outcome(ra_update_node(registry, sid, "node_77", "", {}, {}, "", SearchType::Pcre2, {}, {}, "")),
            "Node 'node_77' not found");
}

TEST_F(SessionCommandsTest, NodeSettersSetOrRemoveTheirSetting) {
  const std::string id = add("root");
  ASSERT_TRUE(ra_set_node_range(registry, sid, id, 100, std::nullopt));
  EXPECT_EQ(node(id).range, (model::NodeRange{100, std::nullopt}));
  // A range with neither end is stored as no range at all, not as an empty one.
  ASSERT_TRUE(ra_set_node_range(registry, sid, id, std::nullopt, std::nullopt));
  EXPECT_FALSE(node(id).range);

  // The blanks around the two markers are part of the text and must be kept as given.
  ASSERT_TRUE(ra_set_node_window(registry, sid, id, " BEGIN", "END ", 2, std::nullopt));
  EXPECT_EQ(node(id).window, (model::NodeWindow{" BEGIN", "END ", 2, std::nullopt}));
  // A start marker of nothing but blanks removes the whole window, even though an end marker and
  // both numbers are given.
  ASSERT_TRUE(ra_set_node_window(registry, sid, id, "  ", "END", 1, 1));
  EXPECT_FALSE(node(id).window);

  ASSERT_TRUE(ra_set_node_context(registry, sid, id, 1, 0, false, std::nullopt));
  // A separator that is left out is stored as an empty string.
  EXPECT_EQ(node(id).context, (model::NodeContext{1, 0, false, ""}));
  // Zero lines on both sides means no context, whatever the flag and the separator say.
  ASSERT_TRUE(ra_set_node_context(registry, sid, id, 0, 0, true, "|"));
  EXPECT_FALSE(node(id).context);

  node(id).state = model::NodeState::Success;
  ASSERT_TRUE(ra_set_node_range(registry, sid, id, 1, 2));
  EXPECT_EQ(node(id).state, model::NodeState::Success);  // applied at the next run, nothing goes stale

  EXPECT_EQ(outcome(ra_set_node_range(registry, sid, "node_9", 1, 2)), "Node 'node_9' not found");
  EXPECT_EQ(outcome(ra_set_node_window(registry, sid, "node_9", "a", "b", {}, {})), "Node 'node_9' not found");
  EXPECT_EQ(outcome(ra_set_node_context(registry, sid, "node_9", 1, 1, false, {})), "Node 'node_9' not found");
}

TEST_F(SessionCommandsTest, EnableAndCopy) {
  EXPECT_EQ(outcome(ra_set_node_enabled(registry, sid, "root", false)), "Cannot disable root node");
  // Enabling the root is accepted; just disabling it is refused.
  EXPECT_TRUE(ra_set_node_enabled(registry, sid, "root", true));
  const std::string a = add("root"), b = add(a);
  ASSERT_TRUE(ra_set_node_enabled(registry, sid, a, false));
  EXPECT_FALSE(node(a).enabled);

  // The target b lies inside the subtree being copied. The new node has one child, the copy of b,
  // and b has one child, the new node, so the copy reflects the subtree as it was before the paste
  // and does not contain itself.
  const std::string copy = ra_copy_subtree(registry, sid, a, b).value();
  EXPECT_EQ(node(b).children, (std::vector<std::string>{copy}));
  EXPECT_EQ(node(copy).children.size(), 1u);
  EXPECT_EQ(ra_copy_subtree(registry, sid, "root", a).error(), "Cannot copy root node");
}

TEST_F(SessionCommandsTest, DeleteNodeRemovesTheSpillFilesOfTheRemovedNodesOnly) {
  qv::testing::ScopedTempDir dir;
  // The tree is root > a > child > grandchild, with other beside a. Node a gets no files, so
  // deleting it must reach those of the nodes below it.
  const std::string a = add("root"), child = add(a), grandchild = add(child), other = add("root");
  // Braces with auto make an initializer_list, whose elements live as long as this variable.
  const auto spilled = {spill(dir.path(), child), spill(dir.path(), grandchild)};
  const auto kept = spill(dir.path(), other);

  // The refusal has to come before any file is touched, which the loop after it confirms.
  EXPECT_EQ(outcome(ra_delete_node(registry, sid, "root")), "Cannot delete root node");
  for (const auto& handle : spilled) EXPECT_TRUE(std::filesystem::exists(handle.jsonl_path));

  ASSERT_TRUE(ra_delete_node(registry, sid, a));
  for (const auto& handle : spilled) {
    EXPECT_FALSE(std::filesystem::exists(handle.jsonl_path));
    EXPECT_FALSE(std::filesystem::exists(handle.index_path));
  }
  EXPECT_TRUE(std::filesystem::exists(kept.index_path));
  EXPECT_EQ(node("root").children, (std::vector<std::string>{other}));
}

TEST_F(SessionCommandsTest, RemoveSessionDeletesItsSpillFilesAndIsRepeatable) {
  qv::testing::ScopedTempDir dir;
  // The handle keeps both paths, since the node that owns it is gone after the removal.
  const auto handle = spill(dir.path(), add("root"));
  ASSERT_TRUE(ra_remove_session(registry, sid));
  EXPECT_FALSE(std::filesystem::exists(handle.jsonl_path));
  EXPECT_FALSE(std::filesystem::exists(handle.index_path));
  // Removing a session that is already gone succeeds, while other commands report the same id as
  // not found.
  EXPECT_TRUE(ra_remove_session(registry, sid));
  EXPECT_EQ(outcome(ra_reset_session_to_blank(registry, sid)), "Session '" + sid + "' not found");
}

TEST_F(SessionCommandsTest, SessionsResetToBlankKeepTheirOwnSpillFileNames) {
  const std::string other = ra_create_session(registry, "file_1").value();
  ASSERT_TRUE(ra_reset_session_to_blank(registry, sid));
  ASSERT_TRUE(ra_reset_session_to_blank(registry, other));
  auto lock = registry.lock();
  // Spill paths are built from the id kept in the tree, so a reset must put the session's own id
  // back into the blank tree.
  const std::string first_tree = (*lock)->get_session_mut(sid)->tree.session_id;
  const std::string second_tree = (*lock)->get_session_mut(other)->tree.session_id;
  EXPECT_EQ(first_tree, sid);
  // Folder and node id are the same on both sides, so the session id is all that keeps the two
  // sessions from writing to one file.
  EXPECT_NE(dr::jsonl_path("/d", first_tree, "node_1"), dr::jsonl_path("/d", second_tree, "node_1"));
}

// Every command but the three that accept any id refuses an unknown session, and every command
// refuses a poisoned registry.
TEST(SessionCommandsErrors, UnknownSessionAndPoisonedLock) {
  // Each entry reduces its command to an error text, so one loop can compare them all: commands
  // that return a value are read through error(), those that return a bare status through
  // outcome().
  const std::vector<std::function<std::string(SessionRegistry&, const std::string&)>> commands = {
      [](auto& r, auto& s) { return outcome(ra_reset_for_file(r, s, "f")); },
      [](auto& r, auto& s) { return outcome(ra_reset_session_to_blank(r, s)); },
      [](auto& r, auto& s) { return ra_get_tree(r, s).error(); },
      [](auto& r, auto& s) { return ra_add_node(r, s, "root", "", "", SearchType::Pcre2).error(); },
      [](auto& r, auto& s) {
        return outcome(ra_update_node(r, s, "root", "", {}, {}, "", SearchType::Pcre2, {}, {}, ""));
      },
      [](auto& r, auto& s) { return outcome(ra_move_node(r, s, "root", 1)); },
      [](auto& r, auto& s) { return ra_copy_subtree(r, s, "node_1", "root").error(); },
      [](auto& r, auto& s) { return outcome(ra_delete_node(r, s, "node_1")); },
      [](auto& r, auto& s) { return outcome(ra_set_node_enabled(r, s, "root", true)); },
      [](auto& r, auto& s) { return outcome(ra_set_node_range(r, s, "root", {}, {})); },
      [](auto& r, auto& s) { return outcome(ra_set_node_window(r, s, "root", "", "", {}, {})); },
      [](auto& r, auto& s) { return outcome(ra_set_node_context(r, s, "root", 0, 0, false, {})); },
  };
  SessionRegistry registry;
  // The registry is empty, so the nodes named above do not exist either; the missing session must
  // be what is reported.
  for (const auto& command : commands) EXPECT_EQ(command(registry, "ra_5"), "Session 'ra_5' not found");

  try {
    // The lock is destroyed while the exception leaves the block, and that is what poisons the
    // registry.
    auto held = registry.lock();
    throw std::runtime_error("failed inside");
  } catch (const std::runtime_error&) {
  }
  const std::string poisoned = "Lock error: poisoned lock: another task failed inside";
  // The same calls now report the lock and no longer the missing session, as the lock is taken
  // before the session is looked up.
  for (const auto& command : commands) EXPECT_EQ(command(registry, "ra_5"), poisoned);
  // These three accept an id that is not in the registry, so the lock error is the one failure
  // tested for them here.
  EXPECT_EQ(ra_create_session(registry, "f").error(), poisoned);
  EXPECT_EQ(ra_is_dirty(registry, "ra_5").error(), poisoned);
  EXPECT_EQ(outcome(ra_remove_session(registry, "ra_5")), poisoned);
}

}  // namespace
