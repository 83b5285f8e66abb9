// The home screen in the real application under Xvfb: the New Session dialog, logs and command
// outputs opened from it, workspace files saved and reopened, and the consent that commands need.
#include "support/scoped.h"
#include "support/viewer_menu.h"
#include "support/window_harness.h"
#include "support/x11_input.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace qv::testing {
namespace {

using json = nlohmann::json;

const ::testing::Environment* const kDisplay = ::testing::AddGlobalTestEnvironment(new XvfbEnvironment);

// The page's expression that answers whether the New Session dialog is on screen.
constexpr const char* kNewSessionShown =
    "return [...document.querySelectorAll('.p-dialog-title')].some((e) => e.textContent.trim() === 'New Session');";

const std::string kGoldenWorkspace = std::string(QV_FIXTURES_DIR) + "/workspace/log_and_command.qvworkspace";

// A page expression selecting the element with `data-testid` `id`.
std::string by_test_id(const std::string& id) { return "document.querySelector('[data-testid=\"" + id + "\"]')"; }

class HomeScreen : public ::testing::Test {
 protected:
  AppProcess app{Launch{QV_QUORVANE_BINARY, {}}};
  std::filesystem::path folder = app.home() / "w";

  void SetUp() override {
    std::filesystem::create_directories(folder / "logs");
    std::filesystem::create_directories(folder / "sessions");
    app.wait_for("return !!window.__quorvaneTest__;", 15000);
  }

  void click(const std::string& element) { app.eval(element + ".click(); return true;"); }
  // The button of the open dialog whose label is `label`.
  void click_button(const std::string& label) {
    const std::string find =
        "[...document.querySelectorAll('.p-dialog button')].find((b) => b.textContent.trim() === " +
        json(label).dump() + ")";
    app.wait_for("return !!" + find + ";", 10000);
    click(find);
  }
  void type(const std::string& element, const std::string& text) {
    app.eval("const e = " + element + "; e.value = " + json(text).dump() +
             "; e.dispatchEvent(new Event('input')); return true;");
  }
  void answer_next_file_dialog(const std::string& path) {
    app.tool_json("dialog_answer", {{"paths", json::array({path})}});
  }
  void open_new_session_dialog() {
    app.eval("window.__quorvaneTest__.controls.invoke('app.newWorkspace'); return true;");
    app.wait_for(kNewSessionShown, 10000);
  }
  json entries() {
    return app.eval(
        "return window.__quorvaneTest__.fileSession.workspaceFiles.value.map((e) => ({ source: e.sourcePath,"
        "  session: e.sessionPath, type: e.sourceType, lines: e.metadata.lineCount, status: e.status }));");
  }
  json tab_labels() {
    return app.eval("return [...document.querySelectorAll('[role=tab]')].map((e) => e.textContent.trim());");
  }
  void write_workspace(const std::filesystem::path& path, const std::string& text) { std::ofstream(path) << text; }
  // A workspace row for a new two-line log, a.log; `then` runs next in the page, with `entry` the row.
  void add_log_row(const std::string& then) {
    const std::string log = (folder / "logs" / "a.log").string();
    std::ofstream(log) << "one\ntwo\n";
    app.eval("const s = window.__quorvaneTest__.fileSession; await s.addWorkspaceRow(" + json(log).dump() +
             "); const entry = s.workspaceFiles.value[0];" + then + " return true;");
  }
  static constexpr const char* kAddUnsavedSearch =
      "await window.__quorvaneTest__.invoke('ra_add_node', { sessionId: entry.sessionId,"
      "  parentId: 'root', pattern: 'one', replacement: '', searchType: 'pcre2' });";
  static constexpr const char* kShowItsTab =
      "window.__quorvaneTest__.controls.invoke('app.selectWorkspaceTab', entry.workspaceId);";
};

TEST_F(HomeScreen, ControlTOpensTheNewSessionDialog) {
  EXPECT_EQ(app.eval("return " + by_test_id("workspace-run-all") + ".disabled;"), true) << "no sessions to run";
  ASSERT_TRUE(press_key_in_window("Quorvane", "Control_L", "t"));
  app.wait_for(kNewSessionShown, 10000);
  const json controls = app.eval("return window.__quorvaneTest__.controls.list().map((c) => c.id);");
  EXPECT_NE(std::find(controls.begin(), controls.end(), "newWorkspace.close"), controls.end());
  app.eval("window.__quorvaneTest__.controls.invoke('newWorkspace.close'); return true;");
  app.wait_for(std::string("return !(() => {") + kNewSessionShown + "})();", 10000);
  EXPECT_EQ(app.eval("return window.__quorvaneErrors.length;"), 0);
}

// "Create Session", clicked, takes the dialog off the screen at once: it never lingers in a closing
// animation, which on a busy machine waits seconds for the page's frames over the new tab.
TEST_F(HomeScreen, CreateSessionTakesTheDialogOffTheScreenAtOnce) {
  const std::string log = (folder / "logs" / "a.log").string();
  std::ofstream(log) << "one\ntwo\n";
  open_new_session_dialog();
  type(by_test_id("nw-file-path"), log);
  app.eval(
      "window.__leaving = false;"
      "new MutationObserver(() => { if (document.querySelector('.p-dialog-leave-active')) window.__leaving = true; })"
      "  .observe(document.body, { subtree: true, childList: true, attributes: true, attributeFilter: ['class'] });"
      "return true;");
  click_element(app, by_test_id("nw-create"));
  app.wait_for(
      "return window.__quorvaneTest__.fileSession.workspaceFiles.value.length === 1 &&"
      " !document.querySelector('.p-dialog');",
      20000);
  EXPECT_EQ(app.eval("return window.__leaving;"), false);
  EXPECT_EQ(tab_labels(), json::array({"Home", "a.log"}));
  EXPECT_EQ(app.eval("return window.__quorvaneErrors.length;"), 0);
}

// The whole road of the home screen: a log chosen through the file chooser and a command entry,
// each with a new session file; the workspace saved through Save As and compared with the golden
// file; then reopened from the Recent pane with its command's consent.
TEST_F(HomeScreen, SessionsFromTheNewSessionDialogSaveAndReopenAsAWorkspace) {
  const std::string log = (folder / "logs" / "generated.log").string();
  {
    std::ofstream out(log);
    for (int i = 0; i < 200000; ++i) out << "2026-01-01T00:00:00 INFO request " << i << " served\n";
  }
  open_new_session_dialog();
  answer_next_file_dialog(log);
  click(by_test_id("nw-browse-log"));
  app.wait_for("return " + by_test_id("nw-file-path") + ".value === " + json(log).dump() + ";", 10000);
  type(by_test_id("nw-session-path"), (folder / "sessions" / "generated").string());
  app.eval(
      "window.__progress = [];"
      "window.__stopProgress = await window.__QV_INTERNALS__.listen('file://index-progress',"
      "  (e) => window.__progress.push(e.payload));"
      "return true;");
  click(by_test_id("nw-create"));
  app.wait_for("return window.__quorvaneTest__.fileSession.workspaceFiles.value.length === 1;", 20000);
  const json progress = app.eval("await window.__stopProgress(); return window.__progress;");
  ASSERT_FALSE(progress.empty()) << "no index progress reached the page";
  EXPECT_EQ(progress.back()["bytesTotal"], std::filesystem::file_size(log));
  EXPECT_EQ(tab_labels(), json::array({"Home", "generated.log"}));
  EXPECT_EQ(app.eval("return document.querySelector('.home-screen').offsetParent === null;"), true)
      << "the home screen stays hidden behind the new tab";

  open_new_session_dialog();
  click("[...document.querySelectorAll('.p-dialog label')].find((l) => l.textContent.includes('Command line'))");
  app.wait_for("return !!" + by_test_id("nw-command") + ";", 5000);
  type(by_test_id("nw-command"), "seq 1 1000");
  type(by_test_id("nw-session-path"), (folder / "seq.qvfilter").string());
  click(by_test_id("nw-create"));
  app.wait_for("return window.__quorvaneTest__.fileSession.workspaceFiles.value.length === 2;", 20000);
  // The command runs when its entry first runs; its output then becomes the entry's log.
  app.eval(
      "const s = window.__quorvaneTest__.fileSession;"
      "await s.replaceWorkspaceCommand(s.workspaceFiles.value[1].fileId, 'seq 1 1000', 60000, 'cmd_e2e');"
      "return true;");
  EXPECT_EQ(entries(), json::parse(R"([
    {"source": ")" + log + R"(", "session": ")" +
                                   (folder / "sessions" / "generated.qvfilter").string() +
                                   R"(", "type": "file", "lines": 200000, "status": "ready"},
    {"source": "seq 1 1000", "session": ")" +
                                   (folder / "seq.qvfilter").string() +
                                   R"(", "type": "command", "lines": 1000, "status": "ready"}])"));
  EXPECT_EQ(tab_labels(), json::array({"Home", "generated.log", "[cmd] seq 1 1000"}));

  app.eval("window.__quorvaneTest__.controls.invoke('app.selectHomeTab'); return true;");
  answer_next_file_dialog((folder / "all").string());
  click(by_test_id("workspace-save-as"));
  const std::filesystem::path saved = folder / "all.qvworkspace";
  app.wait_for("return window.__quorvaneTest__.preferences.recentItems.value[0]?.kind === 'batch';", 10000);
  EXPECT_EQ(read_file(saved), read_file(kGoldenWorkspace));

  app.wait_for(
      "return [...document.querySelectorAll('[data-testid=recent-item]')].some((e) =>"
      " e.textContent.includes('all.qvworkspace'));",
      5000);
  app.eval(
      "window.__before = window.__quorvaneTest__.fileSession.workspaceFiles.value.map((e) => e.workspaceId);"
      "return true;");
  click(
      "[...document.querySelectorAll('[data-testid=recent-item]')].find((e) => "
      "e.textContent.includes('all.qvworkspace'))");
  click_button("Trust this workspace");
  // The reopened entries are new ones, each with its session file.
  app.wait_for(
      "const list = window.__quorvaneTest__.fileSession.workspaceFiles.value;"
      "return list.length === 2 && list.every((e) => e.sessionPath && !window.__before.includes(e.workspaceId));",
      20000);
  const json reopened = entries();
  ASSERT_EQ(reopened.size(), 2u) << reopened.dump();
  EXPECT_EQ(reopened[0]["source"], log);
  EXPECT_EQ(reopened[0]["session"], (folder / "sessions" / "generated.qvfilter").string());
  EXPECT_EQ(reopened[1]["source"], "seq 1 1000");
  EXPECT_EQ(reopened[1]["session"], (folder / "seq.qvfilter").string());
  EXPECT_EQ(app.eval("return window.__quorvaneErrors.length;"), 0);
}

// A full stack of the layout's toasts on Home lies over none of its controls: not the workspace's
// open and save buttons, not the first Recent item.
TEST_F(HomeScreen, ToastsCoverNoControlOfHome) {
  for (int i = 0; i < 5; ++i) {
    app.eval("window.__quorvaneTest__.preferences.recordRecentLogSession('/nonexistent/m" + std::to_string(i) +
             ".log', null, 'm" + std::to_string(i) + ".log'); return true;");
  }
  const std::string log = (folder / "logs" / "a.log").string();
  std::ofstream(log) << "one\n";
  app.eval("window.__quorvaneTest__.preferences.recordRecentLogSession(" + json(log).dump() +
           ", null, 'a.log'); return true;");
  // Each missing log's item, clicked, leaves a toast of its own.
  for (int i = 0; i < 5; ++i) {
    click("[...document.querySelectorAll('[data-testid=recent-item]')].find((e) => e.textContent.includes('m" +
          std::to_string(i) + ".log'))");
  }
  app.wait_for("return document.querySelectorAll('.toast').length === 5;", 10000);
  EXPECT_EQ(app.eval("return document.querySelector('[data-testid=recent-item]').textContent.includes('a.log');"),
            true);
  EXPECT_EQ(
      app.eval("const hits = new Set();"
               "for (const t of document.querySelectorAll('.toast')) {"
               "  const r = t.getBoundingClientRect();"
               "  for (const e of document.querySelectorAll('button, input, select, textarea, [role=tab],"
               "       [data-testid=recent-item]')) {"
               "    if (e.closest('.toast-stack')) continue;"
               "    const b = e.getBoundingClientRect();"
               "    if (b.width > 0 && b.left < r.right && r.left < b.right && b.top < r.bottom && r.top < b.bottom)"
               "      hits.add(e.title || e.textContent.trim());"
               "  }"
               "}"
               "return [...hits];"),
      json::array());
  // Every toast is on screen whole, with its text.
  EXPECT_EQ(
      app.eval("return [...document.querySelectorAll('.toast')].every((t) => { const r = t.getBoundingClientRect();"
               "  return r.width > 150 && r.top >= 0 && r.bottom <= innerHeight; });"),
      true);
  EXPECT_EQ(app.eval("return window.__quorvaneErrors.length;"), 0);
}

// A log replaced on disk after its open fails a run with a text that names the road back: its
// Recent item, clicked, reads the log anew in the same tab with its analysis tree, and runs go
// through again.
TEST_F(HomeScreen, ARecentItemReadsALogThatChangedOnDiskAnew) {
  const std::filesystem::path log = folder / "logs" / "a.log";
  std::ofstream(log) << "one\ntwo\n";
  // A session added for the log, as the New Session dialog adds it.
  app.eval("const t = window.__quorvaneTest__; await t.fileSession.addWorkspaceRow(" + json(log.string()).dump() +
           "); t.preferences.recordRecentLogSession(" + json(log.string()).dump() +
           ", null, 'a.log'); t.controls.invoke('app.selectWorkspaceTab',"
           " t.fileSession.workspaceFiles.value[0].workspaceId); return true;");
  const std::string entry = "const entry = window.__quorvaneTest__.fileSession.workspaceFiles.value[0];";
  const json node = app.eval(entry + std::string("return await window.__quorvaneTest__.invoke('ra_add_node', {"
                                                 "  sessionId: entry.sessionId, parentId: 'root', pattern: 'o', "
                                                 "  replacement: '', searchType: 'pcre2' });"));
  const std::string run = entry +
                          "try {"
                          "  await window.__quorvaneTest__.invoke('ra_run', { sessionId: entry.sessionId, "
                          "    nodeId: 'root', settings: { parallelEnabled: false, maxParallelWorkers: 1 } });"
                          "  return await window.__quorvaneTest__.invoke('ra_get_result_count',"
                          "    { sessionId: entry.sessionId, nodeId: " +
                          node.dump() +
                          " });"
                          "} catch (e) { return String(e); }";
  EXPECT_EQ(app.eval(run), 2);
  std::ofstream(log.string() + ".new") << "one\ntwo\nthree\nfour\n";
  std::filesystem::rename(log.string() + ".new", log);
  const json failed = app.eval(run);
  ASSERT_TRUE(failed.is_string()) << failed.dump();
  EXPECT_NE(failed.get<std::string>().find("Re-open it to see the current contents."), std::string::npos) << failed;

  const json before = app.eval(entry + "return [entry.workspaceId, entry.fileId];");
  app.eval("window.__quorvaneTest__.controls.invoke('app.selectHomeTab'); return true;");
  click_element(app,
                "[...document.querySelectorAll('[data-testid=recent-item]')].find((e) =>"
                " e.textContent.includes('a.log'))");
  app.wait_for(entry + "return entry.fileId !== " + before[1].dump() + " && entry.metadata.lineCount === 4;", 20000);
  EXPECT_EQ(app.eval(entry + "return entry.workspaceId;"), before[0]);
  EXPECT_EQ(tab_labels(), json::array({"Home", "* a.log"})) << "the same tab, its search not saved yet";
  EXPECT_EQ(app.eval("return document.querySelector('.home-screen').offsetParent === null;"), true);
  EXPECT_EQ(app.eval(run), 3) << "the tree's search runs over the log as it is now";
  EXPECT_EQ(app.eval("return window.__quorvaneErrors.length;"), 0);
}

TEST_F(HomeScreen, AWorkspaceWithACommandAsksForConsentAndCancelOpensNothing) {
  const std::filesystem::path path = folder / "cmd.qvworkspace";
  write_workspace(path, R"({"version": 2, "entries": [{"sourceType": "command", "sourceCommand": "seq 1 1000"}]})");
  answer_next_file_dialog(path.string());
  click("document.querySelector('[title=\"Open an existing workspace (.qvworkspace)\"]')");
  app.wait_for(
      "return [...document.querySelectorAll('.p-dialog')].some((d) =>"
      " d.textContent.includes('This workspace wants to run commands on your machine')"
      " && d.textContent.includes('seq 1 1000') && d.textContent.includes('1 shell command that'));",
      10000);
  click_button("Cancel");
  app.wait_for("return document.querySelectorAll('.p-dialog').length === 0;", 10000);
  EXPECT_EQ(entries(), json::array());
  EXPECT_EQ(tab_labels(), json::array({"Home"}));
  const json trusted = app.tool_json("invoke", {{"command", "workspace_list_trusted"}, {"args", json::object()}});
  EXPECT_EQ(trusted, json::array());
}

TEST_F(HomeScreen, ClosingTheWindowWithAnUnsavedSessionAsksFirst) {
  add_log_row(kAddUnsavedSearch);
  ASSERT_TRUE(request_window_close("Quorvane"));
  app.wait_for(
      "return [...document.querySelectorAll('.p-dialog')].some((d) =>"
      " d.textContent.includes('1 session has unsaved filter changes. Save before quitting?'));",
      10000);
  click_button("Cancel");
  app.wait_for("return document.querySelectorAll('.p-dialog').length === 0;", 10000);
  EXPECT_FALSE(app.wait_exit(std::chrono::milliseconds(300)).has_value()) << "the application keeps running";
}

// Control+W on a tab with unsaved changes asks first; the question holds the keyboard: Cancel has
// the focus, Tab stays among its buttons, Escape cancels, and Enter on Discard closes the tab.
TEST_F(HomeScreen, TheCloseTabQuestionTakesTheKeyboard) {
  add_log_row(std::string(kAddUnsavedSearch) + kShowItsTab);
  app.wait_for("return document.querySelectorAll('[role=tab]').length === 2;", 10000);
  const std::string question =
      "[...document.querySelectorAll('.p-dialog')].find((d) => d.textContent.includes('Save before closing the tab?'))";
  const std::string focused = "return document.activeElement.closest('.p-dialog') === " + question +
                              " ? document.activeElement.textContent.trim() : 'outside';";
  // Asks with Control+W and waits until the page has seen both keys released: a Tab that the page
  // takes while Control still looks held is Control+Tab, which moves no focus in the question.
  app.eval(
      "window.qvKeysUp = 0; document.addEventListener('keyup', () => { window.qvKeysUp += 1; }, true); return true;");
  const auto ask_to_close = [&] {
    const int released = app.eval("return window.qvKeysUp;").get<int>();
    ASSERT_TRUE(press_key_in_window("Quorvane", "Control_L", "w"));
    app.wait_for("return document.activeElement.textContent.trim() === 'Cancel';", 10000);
    app.wait_for("return window.qvKeysUp >= " + std::to_string(released + 2) + ";", 10000);
  };
  ask_to_close();
  for (const char* next : {"Discard", "Save", "Cancel", "Discard"}) {
    ASSERT_TRUE(press_key_in_window("Quorvane", "", "Tab"));
    app.wait_for("return (() => {" + std::string(focused) + "})() === " + json(next).dump() + ";", 5000);
  }
  ASSERT_TRUE(press_key_in_window("Quorvane", "", "Escape"));
  app.wait_for("return !" + question + ";", 10000);
  EXPECT_EQ(tab_labels(), json::array({"Home", "* a.log"}));

  ask_to_close();
  ASSERT_TRUE(press_key_in_window("Quorvane", "", "Tab"));
  ASSERT_TRUE(press_key_in_window("Quorvane", "", "Return"));
  app.wait_for("return !" + question + ";", 10000);
  EXPECT_EQ(tab_labels(), json::array({"Home"}));
  EXPECT_EQ(app.eval("return window.__quorvaneErrors.length;"), 0);
}

// The shortcuts work wherever the focus is, also on a row of the analysis tree, which keeps its
// keys from the page.
TEST_F(HomeScreen, ShortcutsWorkWithTheFocusInTheAnalysisTree) {
  add_log_row(kShowItsTab);
  const std::string run_button = "document.querySelector('[role=treeitem] button[title=\"Run from here\"]')";
  app.wait_for("return !!" + run_button + "?.offsetParent;", 10000);
  app.eval(run_button + ".focus(); return true;");
  ASSERT_TRUE(press_key_in_window("Quorvane", "Control_L", "t"));
  app.wait_for(kNewSessionShown, 10000);
  app.eval("window.__quorvaneTest__.controls.invoke('newWorkspace.close'); return true;");
  app.wait_for(std::string("return !(() => {") + kNewSessionShown + "})();", 10000);

  app.eval(run_button + ".focus(); return true;");
  ASSERT_TRUE(press_key_in_window("Quorvane", "Control_L", "w"));
  app.wait_for("return document.querySelectorAll('[role=tab]').length === 1;", 10000);
  EXPECT_EQ(app.eval("return window.__quorvaneErrors.length;"), 0);
}

// `--batchfile` opens its workspace in the window; an entry whose log is gone becomes a placeholder
// and brings up the workspace table.
TEST(HomeScreenLaunch, BatchFileOpensItsWorkspaceInTheWindow) {
  const ScopedTempDir folder;
  std::filesystem::create_directories(folder / "logs");
  std::ofstream(folder / "logs" / "a.log") << "alpha\nbeta\n";
  const std::string workspace = (folder / "w.qvworkspace").string();
  std::ofstream(workspace) << R"({"version": 1, "entries": [)"
                           << R"({"sourceFilePath": "logs/a.log", "openByDefault": false},)"
                           << R"({"sourceType": "file", "sourceFilePath": "logs/missing.log", "enabled": false}]})";
  AppProcess app{Launch{QV_QUORVANE_BINARY, {"--batchfile", workspace}}};
  app.wait_for("return !!window.__quorvaneTest__;", 15000);
  app.wait_for(
      "return window.__quorvaneTest__.fileSession.workspaceFiles.value.length === 2"
      " && document.querySelector('[data-testid=workspace-path]')?.value === " +
          json(workspace).dump() + ";",
      20000);
  const json entries = app.eval(
      "return window.__quorvaneTest__.fileSession.workspaceFiles.value.map((e) => [e.sourcePath, e.status,"
      "  e.enabled, e.openByDefault, e.autoRun]);");
  EXPECT_EQ(entries,
            json::parse(R"([[")" + (folder / "logs" / "a.log").string() + R"(", "ready", true, false, false],
                                    [")" +
                        (folder / "logs" / "missing.log").string() + R"(", "missingFile", false, true, false]])"));
  EXPECT_EQ(app.eval("return document.querySelector('.home-screen').offsetParent !== null"
                     " && document.querySelectorAll('[data-testid=workspace-table] tbody tr').length === 2"
                     " && document.body.textContent.includes('Some sessions need attention');"),
            true);
  EXPECT_EQ(app.eval("return window.__quorvaneTest__.preferences.recentItems.value[0]?.batchPath;"), workspace);
}

}  // namespace
}  // namespace qv::testing
