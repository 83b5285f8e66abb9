/*
 * Checks how sessions and batch workspaces are written to files and read back, in a temporary
 * folder. A session save writes the tree as JSON, records the path and clears the dirty state; a
 * load replaces the tree, records the path it was read from and announces the session through an
 * event sink. Several tests make a step fail and then confirm that tree, path and dirty state are
 * as before. Workspaces pass through as plain text without a session.
 */
#include "regex_analysis/commands/session_files.h"

#include "regex_analysis/commands/session_commands.h"
#include "support/scoped.h"
#include "support/status_text.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>

namespace {

using namespace qv::regex_analysis::commands;
using qv::regex_analysis::SessionRegistry;
namespace model = qv::regex_analysis::model;
using qv::testing::read_file;
using qv::testing::write_file;

// Joins the event name and its payload into one string, so a single comparison covers which events
// came, in what order and with what content.
struct RecordingSink : qv::runtime::EventSink {
  std::vector<std::string> events;
  void emit(const std::string& event, const std::string& payload_json) override {
    events.push_back(event + " " + payload_json);
  }
};

class SessionFilesTest : public ::testing::Test {
 protected:
  qv::testing::ScopedTempDir dir;
  // Must stay ahead of sid, whose initializer creates the session in it.
  SessionRegistry registry;
  RecordingSink sink;
  std::string sid = ra_create_session(registry, "file_1").value();

  model::RegexTree& tree() { return (*registry.lock())->get_session_mut(sid)->tree; }
  std::string add(const std::string& parent) {
    return ra_add_node(registry, sid, parent, "p", "", model::SearchType::Pcre2).value();
  }
  bool dirty() { return ra_is_dirty(registry, sid).value(); }
  std::string path(const std::string& name) { return (dir / name).string(); }
};

TEST_F(SessionFilesTest, SaveAcceptsOnlySessionFileExtensions) {
  // The case of the extension does not matter. The folder "sub" does not exist beforehand, so the
  // save has to create it.
  for (const char* name : {"a.QVFILTER", "a.QvSession", "sub/b.qvfilter"}) {
    EXPECT_EQ(outcome(ra_save(registry, sid, path(name), std::nullopt)), "ok") << name;
    EXPECT_TRUE(std::filesystem::exists(path(name))) << name;
  }
  // A name that consists of the extension alone has none, a name without the dot does not count,
  // and of two extensions the last one decides.
  for (const char* name : {"a.json", ".qvfilter", "qvfilter", "a.qvfilter.bak"}) {
    EXPECT_EQ(outcome(ra_save(registry, sid, path(name), std::nullopt)),
              "ra_save target must end in .qvfilter (got \"" + path(name) + "\")");
    EXPECT_FALSE(std::filesystem::exists(path(name))) << name;
  }
  EXPECT_EQ(outcome(ra_save(registry, "ra_9", path("a.qvfilter"), false)), "Session 'ra_9' not found");
}

TEST_F(SessionFilesTest, SaveRecordsThePathAndMarksTheSessionSaved) {
  add("root");
  ASSERT_TRUE(dirty());
  ASSERT_TRUE(ra_save(registry, sid, path("s.qvfilter"), std::nullopt));
  EXPECT_FALSE(dirty());
  const nlohmann::json saved = nlohmann::json::parse(read_file(path("s.qvfilter")));
  // The path is part of the written JSON, so it must be set in the data before it is written, not
  // just in memory afterwards.
  EXPECT_EQ(saved["sessionFilePath"], path("s.qvfilter"));
  EXPECT_EQ(saved["nodes"].size(), 2u);
  // Pins the layout: two-space indent with "nodes" as the first key. The compared text is exactly
  // 14 characters long.
  EXPECT_EQ(read_file(path("s.qvfilter")).substr(0, 14), "{\n  \"nodes\": [");
}

TEST_F(SessionFilesTest, AFailedSaveKeepsThePathAndTheUnsavedState) {
  ASSERT_TRUE(ra_save(registry, sid, path("kept.qvfilter"), std::nullopt));
  // Makes the session dirty after the good save, so a failed save that wrongly marked it saved
  // would show.
  add("root");
  write_file(path("plain-file"), "not a folder");
  // The first target is refused for its extension. The second has a valid name but a regular file
  // where its folder should be, so it fails at writing.
  for (const std::string& target : {path("other.json"), path("plain-file/s.qvfilter")}) {
    EXPECT_FALSE(ra_save(registry, sid, target, std::nullopt)) << target;
    EXPECT_EQ(tree().session_file_path, path("kept.qvfilter")) << target;
    EXPECT_TRUE(dirty()) << target;
  }
}

TEST_F(SessionFilesTest, StrippingLeavesOutToolServerNodesAndKeepsTheSessionDirty) {
  // The nodes form one chain, root > keep > ai > below_ai, so the node to be left out has both a
  // parent and a child.
  const std::string keep = add("root"), ai = add(keep), below_ai = add(ai);
  tree().find_node(ai)->mcp_created = true;
  ASSERT_TRUE(ra_save(registry, sid, path("s.qvfilter"), true));
  // The file lacks a node that the session still holds, so this save does not count as saving the
  // session.
  EXPECT_TRUE(dirty());
  const nlohmann::json saved = nlohmann::json::parse(read_file(path("s.qvfilter")));
  std::vector<std::string> ids;
  for (const auto& node : saved["nodes"]) {
    ids.push_back(node["id"]);
    // The id must also vanish from its parent's list of children, or the file would name a child
    // it does not contain.
    for (const auto& child : node["children"]) EXPECT_NE(child, ai);
    if (node["id"] == below_ai) {
      EXPECT_EQ(node["parentId"], ai);  // an unflagged child stays as it was
    }
  }
  EXPECT_EQ(ids, (std::vector<std::string>{"root", keep, below_ai}));
}

TEST_F(SessionFilesTest, LoadReplacesTheTreeRecordsTheNewPathAndAnnouncesIt) {
  const std::string id = add("root");
  ASSERT_TRUE(ra_save(registry, sid, path("elsewhere.qvfilter"), std::nullopt));
  // The JSON inside still names "elsewhere", so the path check below can tell the path loaded from
  // apart from the path stored in the file.
  std::filesystem::rename(path("elsewhere.qvfilter"), path("moved.qvfilter"));
  // Removes the node in memory after the save; finding it again later proves that the tree came
  // from the file.
  ASSERT_TRUE(ra_delete_node(registry, sid, id));

  ASSERT_TRUE(ra_load(registry, sink, sid, path("moved.qvfilter")));
  EXPECT_FALSE(dirty());
  EXPECT_NE(tree().find_node(id), nullptr);
  EXPECT_EQ(tree().session_file_path, path("moved.qvfilter"));
  // The payload is the session id as a JSON string, hence the quotes around it.
  EXPECT_EQ(sink.events, (std::vector<std::string>{"session://loaded \"" + sid + "\""}));
}

TEST_F(SessionFilesTest, FailedLoadsLeaveTheSessionAsItWas) {
  ASSERT_TRUE(ra_save(registry, sid, path("good.qvfilter"), std::nullopt));
  const std::string text = read_file(path("good.qvfilter"));
  // Half of a valid file begins correctly and then breaks off, so the parser fails partway.
  write_file(dir / "cut.qvfilter", text.substr(0, text.size() / 2));
  // In UTF-8 the byte 0xE9 opens a three-byte sequence, and "t" cannot continue it.
  write_file(dir / "latin1.qvfilter", "\xe9t\xe9");
  add("root");

  const std::string cut_error = outcome(ra_load(registry, sink, sid, path("cut.qvfilter")));
  // rfind with position 0 tests for a prefix. The parser's own message in the middle is left open.
  EXPECT_EQ(cut_error.rfind("Failed to parse session file '" + path("cut.qvfilter") + "': ", 0), 0u) << cut_error;
  EXPECT_NE(
      cut_error.find(" (the file may have been saved by a different Quorvane version, hand-edited, or truncated)"),
      std::string::npos);
  EXPECT_EQ(outcome(ra_load(registry, sink, sid, path("latin1.qvfilter"))),
            "Read error: stream did not contain valid UTF-8");
  // File and session are both missing here, and the read error wins: the file is read before the
  // session is looked up.
  EXPECT_EQ(outcome(ra_load(registry, sink, "ra_9", path("missing.qvfilter"))),
            "Read error: No such file or directory (os error 2)");
  EXPECT_EQ(outcome(ra_load(registry, sink, "ra_9", path("good.qvfilter"))), "Session 'ra_9' not found");
  EXPECT_TRUE(dirty());
  // The good file holds just the root, so two nodes mean that none of the loads replaced the tree.
  EXPECT_EQ(tree().nodes.size(), 2u);
  EXPECT_TRUE(sink.events.empty());
}

TEST_F(SessionFilesTest, WorkspaceFilesAreStoredByteForByteUpToTheirCap) {
  const std::string at_cap(kMaxWorkspaceBytes, 'x');
  // The cap is inclusive: exactly 16 * 1024 * 1024 = 16777216 bytes pass, and one more is refused.
  EXPECT_EQ(outcome(ra_save_batch_workspace(path("w.qvworkspace"), at_cap)), "ok");
  EXPECT_EQ(outcome(ra_save_batch_workspace(path("w.qvworkspace"), at_cap + "y")),
            "Workspace JSON too large: 16777217 bytes (cap 16777216 bytes / 16 MiB).");
  // Wrong extension and too much text at once: the extension is checked first.
  EXPECT_EQ(outcome(ra_save_batch_workspace(path("w.txt"), at_cap + "y")),
            "ra_save_batch_workspace target must end in .qvworkspace (got \"" + path("w.txt") + "\")");
  EXPECT_EQ(outcome(ra_save_batch_workspace(path("w.QVBATCH"), "{\"version\":2}\n")), "ok");

  EXPECT_EQ(ra_load_batch_workspace(path("w.QVBATCH")).value(), "{\"version\":2}\n");
  // The letter takes two bytes, so the file becomes two bytes longer than the cap. This also shows
  // that the refused save above left the earlier file whole.
  std::ofstream(dir / "w.qvworkspace", std::ios::app) << "\u00e9";
  std::filesystem::rename(dir / "w.qvworkspace", dir / "big.txt");
  // Loading applies neither the size cap nor the extension rule of the save.
  EXPECT_EQ(ra_load_batch_workspace(path("big.txt")).value().size(), kMaxWorkspaceBytes + 2);
  EXPECT_EQ(ra_load_batch_workspace(path("none.qvworkspace")).error(),
            "Read error: No such file or directory (os error 2)");
}

TEST_F(SessionFilesTest, PathExists) {
  write_file(dir / "f", "");
  // The link itself exists but its target does not; the check follows the link and answers false.
  std::filesystem::create_symlink(dir / "gone", dir / "dangling");
  EXPECT_TRUE(ra_path_exists(path("f")));
  EXPECT_TRUE(ra_path_exists(dir.path().string()));
  EXPECT_FALSE(ra_path_exists(""));
  EXPECT_FALSE(ra_path_exists(path("dangling")));
  EXPECT_FALSE(ra_path_exists(path("none")));
}

}  // namespace
