// The window host inside the real executable: the page's own calls reach the dispatcher, a page
// whose web process dies comes back with the tabs it had open, and one that keeps dying is loaded
// again only three times before the user is asked.
#include "support/scoped.h"
#include "support/window_harness.h"
#include "support/x11_input.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

namespace qv::testing {
namespace {

using json = nlohmann::json;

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
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (app.web_process() == web && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  json back;
  while (std::chrono::steady_clock::now() < deadline) {
    const json result = app.call_tool(
        "eval", {{"script",
                  "if (location.search !== '?restarted=crashed' || !window.__quorvaneTest__) return null;"
                  "const s = window.__quorvaneTest__.fileSession;"
                  "return { session: s.currentSessionId.value, tab: s.activeWorkspaceFile.value?.workspaceId };"}});
    if (result.contains("content") && !result.value("isError", false)) {
      back = json::parse(result["content"][0]["text"].get<std::string>());
      if (!back.is_null()) break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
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
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < deadline) {
    const pid_t now = app.web_process();
    if (now > 0 && now != web) {
      const json result = app.call_tool("eval", {{"script", "return !!window.__quorvaneTest__;"}});
      if (!result.value("isError", false) && result["content"][0]["text"] == "true") return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

bool wait_until(const std::function<bool()>& done, std::chrono::seconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return true;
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
  ASSERT_TRUE(wait_until([&] { return window_is_mapped(message); }, std::chrono::seconds(20))) << app.stderr_text();
  EXPECT_NE(app.stderr_text().find("ended (crashed) 4 times within a minute"), std::string::npos);
  // No fifth load of its own: the message waits for the user.
  std::this_thread::sleep_for(std::chrono::seconds(1));
  EXPECT_EQ(app.web_process(), -1);

  ASSERT_TRUE(press_key_in_window(message, "", "Return"));
  app.wait_for("return location.search === '?restarted=crashed' && !!window.__quorvaneTest__;", 20000);
  EXPECT_FALSE(window_is_mapped(message));

  // Tried again, the count starts over: the next death reloads; three more bring the message back.
  for (int death = 1; death <= 3; ++death) ASSERT_TRUE(kill_web_process(app)) << "death " << death;
  ASSERT_EQ(::kill(app.web_process(), SIGKILL), 0);
  ASSERT_TRUE(wait_until([&] { return window_is_mapped(message); }, std::chrono::seconds(20)));
  ASSERT_TRUE(press_key_in_window(message, "", "Escape"));
  EXPECT_EQ(app.wait_exit(std::chrono::seconds(10)), 1);
}

}  // namespace
}  // namespace qv::testing
