// Session files from the analysis tab in the real application under Xvfb: Save session through
// the native dialog, the file read back by ra_load into a fresh session, a broken file leaving the
// tree as it was, and the question asked before unsaved changes would be replaced.
#include "support/scoped.h"
#include "support/window_harness.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace qv::testing {
namespace {

using json = nlohmann::json;

// SetUp() gives each test a running application with one generated log open in a workspace tab,
// and keeps the session and file ids that the helpers send. Tests build the search tree through
// core commands but save and load through the page's own controls, with the file dialog answered
// in advance. tree_of() takes a snapshot of the core's tree before and after, and equality of the
// snapshots is the main check. Counts of rows on the page confirm that the view followed the core.
const ::testing::Environment* const kDisplay = ::testing::AddGlobalTestEnvironment(new XvfbEnvironment);

class SessionFiles : public ::testing::Test {
 protected:
  AppProcess app{Launch{QV_QUORVANE_BINARY, {}}};
  std::filesystem::path dir;
  std::string session_id;
  std::string file_id;

  void SetUp() override {
    dir = app.home().path();
    const std::string log = (dir / "service.log").string();
    {
      // The inner block closes the stream, so all 500 lines are on disk before the application
      // opens the file.
      std::ofstream out(log);
      for (int i = 0; i < 500; ++i) out << (i % 7 == 0 ? "ERROR " : "INFO ") << "request " << i << '\n';
    }
    app.wait_for("return !!window.__quorvaneTest__;", 15000);
    // Adding the row creates the session, and the newest entry is read from the end of the list.
    // Its tab is selected so that the analysis controls act on this session.
    const json entry = app.eval(
        "const store = window.__quorvaneTest__.fileSession;"
        "await store.addWorkspaceRow(" +
        json(log).dump() +
        ");"
        "const entry = store.workspaceFiles.value.at(-1);"
        "window.__quorvaneTest__.controls.invoke('app.selectWorkspaceTab', entry.workspaceId);"
        "return { sessionId: entry.sessionId, fileId: entry.fileId };");
    session_id = entry["sessionId"].get<std::string>();
    file_id = entry["fileId"].get<std::string>();
    // A painted first row shows that the file is loaded and its tab visible; tests rely on both.
    app.wait_for("return !!document.querySelector('.log-canvas')?.qvPaintedRows?.[0]?.text;", 20000);
  }

  json invoke(const std::string& command, const json& args) {
    return app.tool_json("invoke", {{"command", command}, {"args", args}});
  }
  // The tree as the core holds it, without the fields a load may legitimately renumber or reset.
  json tree_of(const std::string& session) {
    // Nodes are kept in the order the core lists them, so a changed order fails the comparison as
    // well as a changed node. A missing field becomes null, and a missing "enabled" counts as
    // true.
    json shape = json::array();
    for (const json& node : invoke("ra_get_tree", {{"sessionId", session}})) {
      shape.push_back({node.value("id", json()), node.value("parentId", json()), node.value("searchPattern", json()),
                       node.value("children", json()), node.value("enabled", true)});
    }
    return shape;
  }
  // Goes straight to the core, and leaves the session with unsaved changes until the next save.
  void add_search(const std::string& parent, const std::string& pattern) {
    invoke("ra_add_node", {{"sessionId", session_id},
                           {"parentId", parent},
                           {"pattern", pattern},
                           {"replacement", ""},
                           {"searchType", "pcre2"}});
  }
  void control(const std::string& id) {
    // dump() turns the id into a quoted JavaScript string literal.
    app.eval("window.__quorvaneTest__.controls.invoke(" + json(id).dump() + "); return true;");
  }
  void wait_for_toast(const std::string& summary) {
    // Matches the whole heading of a toast, not a part of it.
    app.wait_for("return [...document.querySelectorAll('.tab-toast strong')].some((s) => s.textContent === " +
                     json(summary).dump() + ");",
                 10000);
  }
};

TEST_F(SessionFiles, SaveAsTraceWritesAQvfilterThatLoadsBackIntoTheSameTree) {
  add_search("root", "ERROR");
  add_search("root", "request (\\d+)");
  const json saved = tree_of(session_id);
  // The root counts as a node, so two searches make three.
  ASSERT_EQ(saved.size(), 3u);

  const std::filesystem::path target = dir / "trace.qvfilter";
  // The dialog answers "trace"; the file must appear as "trace.qvfilter", with nothing left under
  // the bare name.
  app.tool_json("dialog_answer", {{"paths", json::array({(dir / "trace").string()})}});
  control("analysis.saveSession");
  app.wait_for("return (await window.__quorvaneTest__.invoke('ra_path_exists', { filePath: " +
                   json(target.string()).dump() + " })) === true;",
               10000);
  EXPECT_TRUE(std::filesystem::exists(target));
  EXPECT_FALSE(std::filesystem::exists(dir / "trace"));
  EXPECT_EQ(invoke("ra_is_dirty", {{"sessionId", session_id}}), false);

  // Loading into a second session on the same log proves that the tree comes from the file, not
  // from what the first session still holds.
  const json fresh = invoke("ra_create_session", {{"fileId", file_id}});
  invoke("ra_load", {{"sessionId", fresh}, {"filePath", target.string()}});
  EXPECT_EQ(tree_of(fresh.get<std::string>()), saved);
  EXPECT_EQ(app.eval("return window.__quorvaneErrors.length;"), 0);
}

TEST_F(SessionFiles, AFailedLoadLeavesTheTreeAsItWasAndSaysWhy) {
  add_search("root", "ERROR");
  const std::filesystem::path good = dir / "good.qvfilter";
  // Saving first clears the unsaved state; otherwise the load control would ask its question
  // before opening the dialog.
  invoke("ra_save", {{"sessionId", session_id}, {"filePath", good.string()}, {"stripAiNodes", false}});
  const json before = tree_of(session_id);

  const std::filesystem::path broken = dir / "broken.qvfilter";
  // The JSON stops after a key. The temporary stream closes at the end of this statement, so the
  // file is complete before it is loaded.
  std::ofstream(broken) << "{ \"version\": ";
  app.tool_json("dialog_answer", {{"paths", json::array({broken.string()})}});
  control("analysis.loadSession");
  wait_for_toast("Load failed");
  EXPECT_NE(app.eval("return document.querySelector('.tab-toast.level-error')?.textContent ?? '';")
                .get<std::string>()
                .find("Failed to parse session file"),
            std::string::npos);
  // Checked in the core and then on the page, where the root and one search make two rows.
  EXPECT_EQ(tree_of(session_id), before);
  app.wait_for("return document.querySelectorAll('.tree-row').length === 2;");
}

TEST_F(SessionFiles, LoadingOverUnsavedChangesAsksFirst) {
  add_search("root", "ERROR");
  const std::filesystem::path good = dir / "good.qvfilter";
  invoke("ra_save", {{"sessionId", session_id}, {"filePath", good.string()}, {"stripAiNodes", false}});
  const json saved = tree_of(session_id);
  // The tree now has three nodes against two in the file, so its size tells which of them is in
  // place.
  add_search("root", "INFO");  // unsaved now

  // No dialog answer is queued here, as the question comes before the file dialog and is
  // cancelled.
  control("analysis.loadSession");
  app.wait_for(
      "return [...document.querySelectorAll('button')].some((b) => b.textContent.trim() === 'Discard & Load');");
  // Cancelling keeps the unsaved tree.
  app.eval(
      "[...document.querySelectorAll('button')].find((b) => b.textContent.trim() === 'Cancel').click(); return true;");
  app.wait_for(
      "return ![...document.querySelectorAll('button')].some((b) => b.textContent.trim() === 'Discard & Load');");
  EXPECT_EQ(tree_of(session_id).size(), 3u);

  control("analysis.loadSession");
  app.wait_for(
      "return [...document.querySelectorAll('button')].some((b) => b.textContent.trim() === 'Discard & Load');");
  // Queued while the question is still open, because confirming it leads straight to the file
  // dialog.
  app.tool_json("dialog_answer", {{"paths", json::array({good.string()})}});
  app.eval(
      "[...document.querySelectorAll('button')].find((b) => b.textContent.trim() === 'Discard & Load').click();"
      "return true;");
  // The page drops from three rows to two once the file's tree has replaced the unsaved one.
  app.wait_for("return document.querySelectorAll('.tree-row').length === 2;", 10000);
  EXPECT_EQ(tree_of(session_id), saved);
  EXPECT_EQ(app.eval("return window.__quorvaneErrors.length;"), 0);
}

}  // namespace
}  // namespace qv::testing
