// The window host inside the real executable: the page's own calls reach the dispatcher, a page
// whose web process dies comes back with the tabs it had open, and one that keeps dying is loaded
// again only three times before the user is asked.
#include "support/eventually.h"
#include "support/scoped.h"
#include "support/window_harness.h"
#include "support/x11_input.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

namespace qv::testing {
namespace {

using json = nlohmann::json;
using namespace std::chrono_literals;

const ::testing::Environment* const kDisplay = ::testing::AddGlobalTestEnvironment(new XvfbEnvironment);

std::string page_call(const std::string& name) {
  return "return await window.__QV_INTERNALS__.invoke(" + json(name).dump() +
         ", {}).then((ok) => ({ok}), (error) => ({error}));";
}

TEST(QuorvaneWindow, PageCallsResolveOrRejectWithTheDispatchersText) {
  AppProcess app(Launch{QV_QUORVANE_BINARY, {}});
  const json config = app.eval(page_call("get_launch_config"));
  EXPECT_EQ(config["ok"]["mode"], "normal") << config;
  EXPECT_EQ(app.eval(page_call("x")), (json{{"error", "Command x not found"}}));
  EXPECT_EQ(app.eval(page_call("app.version")), (json{{"ok", "2.0.2"}}));
  EXPECT_EQ(app.eval("return document.title;"), "Quorvane");
}

// The web process killed as the kernel or a watchdog does: the page comes back on its own with the
// tab it showed and that tab's unsaved search, says what happened, and still asks before quitting.
TEST(QuorvaneWindow, APageWhoseWebProcessDiesComesBackWithItsOpenTabs) {
  AppProcess app(Launch{QV_QUORVANE_BINARY, {}});
  const std::filesystem::path log = app.home().path() / "app.log";
  write_file(log, "INFO start\nERROR disk full\nINFO done\n");
  app.wait_for("return !!window.__quorvaneTest__;", 15000);
  const json opened =
      app.eval("const t = window.__quorvaneTest__; await t.fileSession.addWorkspaceRow(" + json(log.string()).dump() +
               "); const entry = t.fileSession.workspaceFiles.value.at(-1);"
               "t.controls.invoke('app.selectWorkspaceTab', entry.workspaceId);"
               "await t.invoke('ra_add_node', { sessionId: entry.sessionId, parentId: 'root', pattern: 'ERROR',"
               " replacement: '', searchType: 'pcre2' });"
               "t.fileSession.setDirtyState(entry.fileId, true);"
               "return { session: entry.sessionId, tab: entry.workspaceId };");

  const pid_t web = app.web_process();
  ASSERT_GT(web, 0);
  ASSERT_EQ(::kill(web, SIGKILL), 0);
  ASSERT_EVENTUALLY(app.web_process() != web, 30s);
  json back;
  eventually(
      [&] {
        const json result = app.call_tool(
            "eval", {{"script",
                      "if (location.search !== '?restarted=crashed' || !window.__quorvaneTest__) return null;"
                      "const s = window.__quorvaneTest__.fileSession;"
                      "return { session: s.currentSessionId.value, tab: s.activeWorkspaceFile.value?.workspaceId };"}});
        if (!result.contains("content") || result.value("isError", false)) return false;
        back = json::parse(result["content"][0]["text"].get<std::string>());
        return !back.is_null();
      },
      30s, 200ms);
  ASSERT_FALSE(back.is_null()) << "the page did not come back; stderr:\n" << app.stderr_text();
  EXPECT_EQ(back["session"], opened["session"]);
  EXPECT_EQ(back["tab"], opened["tab"]);
  app.wait_for("return document.body.textContent.includes('The window was reloaded');", 10000);
  app.wait_for(
      "return [...document.querySelectorAll('[role=treeitem], .tree-node')].some((n) =>"
      " n.textContent.trim() === 'ERROR');",
      10000);

  ASSERT_TRUE(request_window_close("Quorvane"));
  app.wait_for(
      "return [...document.querySelectorAll('.p-dialog')].some((d) =>"
      " d.textContent.includes('1 session has unsaved filter changes. Save before quitting?'));",
      10000);
}

// Kills the window's web process and waits until the page is back in a new one; false when it
// did not come back.
bool kill_web_process(AppProcess& app) {
  const pid_t web = app.web_process();
  if (web <= 0 || ::kill(web, SIGKILL) != 0) return false;
  return eventually(
      [&] {
        const pid_t now = app.web_process();
        if (now <= 0 || now == web) return false;
        const json result = app.call_tool("eval", {{"script", "return !!window.__quorvaneTest__;"}});
        return !result.value("isError", false) && result["content"][0]["text"] == "true";
      },
      30s, 100ms);
}

// How often `text` stands in the program's standard error.
size_t times_printed(const AppProcess& app, const std::string& text) {
  const std::string printed = app.stderr_text();
  size_t count = 0;
  for (size_t at = printed.find(text); at != std::string::npos; at = printed.find(text, at + text.size())) ++count;
  return count;
}

// A web process that dies again and again: three reloads within the minute, then a native
// message; Try Again (Return, its default) loads the page once more, closing it quits with 1.
TEST(QuorvaneWindow, APageThatKeepsDyingIsReloadedThreeTimesThenTheUserChooses) {
  AppProcess app(Launch{QV_QUORVANE_BINARY, {}});
  app.wait_for("return !!window.__quorvaneTest__;", 15000);
  const std::string message = "Quorvane: the window stopped";
  for (int death = 1; death <= 3; ++death) {
    ASSERT_TRUE(kill_web_process(app)) << "death " << death << "; stderr:\n" << app.stderr_text();
    EXPECT_FALSE(window_is_mapped(message)) << "death " << death;
  }
  const pid_t web = app.web_process();
  ASSERT_GT(web, 0);
  ASSERT_EQ(::kill(web, SIGKILL), 0);
  ASSERT_TRUE(eventually([&] { return window_is_mapped(message); }, 20s, 100ms)) << app.stderr_text();
  EXPECT_NE(app.stderr_text().find("ended (crashed) 4 times within a minute"), std::string::npos);
  // No fifth load of its own: the death that brought the message scheduled none, the message
  // waits for the user.
  EXPECT_EQ(times_printed(app, "loading the page again in"), 3u) << app.stderr_text();

  ASSERT_TRUE(press_key_in_window(message, "", "Return"));
  app.wait_for("return location.search === '?restarted=crashed' && !!window.__quorvaneTest__;", 20000);
  EXPECT_FALSE(window_is_mapped(message));

  // Tried again, the count starts over: the next death reloads; three more bring the message back.
  for (int death = 1; death <= 3; ++death) ASSERT_TRUE(kill_web_process(app)) << "death " << death;
  ASSERT_EQ(::kill(app.web_process(), SIGKILL), 0);
  ASSERT_TRUE(eventually([&] { return window_is_mapped(message); }, 20s, 100ms));
  ASSERT_TRUE(press_key_in_window(message, "", "Escape"));
  EXPECT_EQ(app.wait_exit(std::chrono::seconds(10)), 1);
}

}  // namespace
}  // namespace qv::testing
