// The application started twice by one user: two processes with one home, each with its own
// window or a headless tool server. Each keeps to its own tool server port and the preferences
// both of them save.
#include "support/scoped.h"
#include "support/window_harness.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace qv::testing {
namespace {

using json = nlohmann::json;

const ::testing::Environment* const kDisplay = ::testing::AddGlobalTestEnvironment(new XvfbEnvironment);

std::string by_test_id(const std::string& id) { return "document.querySelector('[data-testid=\"" + id + "\"]')"; }

class SecondWindow : public ::testing::Test {
 protected:
  AppProcess first{Launch{QV_QUORVANE_BINARY, {}}};
  AppProcess second{Launch{QV_QUORVANE_BINARY, {}, std::string("-enable_test_mode"), first.home().path()}};

  void SetUp() override {
    for (AppProcess* app : {&first, &second}) app->wait_for("return !!window.__quorvaneTest__;", 15000);
  }

  static void open_preferences(AppProcess& app, const std::string& tab, const std::string& shown_id) {
    app.eval("window.__quorvaneTest__.controls.invoke('app.preferences', " + json(tab).dump() + "); return true;");
    app.wait_for("return !!" + by_test_id(shown_id) + "?.offsetParent;", 10000);
  }
  // Presses Start in the MCP Server tab with `port` in the port field; the tab's banner and error
  // line once the start has answered.
  static json start_tool_server(AppProcess& app, uint16_t port) {
    open_preferences(app, "mcp", "mcp-tab");
    app.eval("window.__quorvaneTest__.controls.invoke('mcpServer.port', " + std::to_string(port) + "); return true;");
    // After one frame the tab shows the start under way or its outcome, never the previous one.
    app.eval(by_test_id("mcp-start") + ".click(); await new Promise((r) => requestAnimationFrame(r)); return true;");
    app.wait_for("return !" + by_test_id("mcp-tab") + ".querySelector('.p-button-loading') && (!!" +
                     by_test_id("mcp-stop") + " || !!document.querySelector('.mcp-error'));",
                 15000);
    return app.eval("return { banner: " + by_test_id("mcp-banner") +
                    ".textContent.trim(), error: document.querySelector('.mcp-error')?.textContent.trim() ?? '' };");
  }
};

TEST_F(SecondWindow, CannotTakeTheFirstWindowsToolServerPortAndSaysSo) {
  const uint16_t port = free_port_pair();
  const json started = start_tool_server(first, port);
  EXPECT_EQ(started["banner"], "MCP server running on port " + std::to_string(port) + " — 0 clients connected");
  EXPECT_EQ(started["error"], "");

  const json refused = start_tool_server(second, port);
  EXPECT_EQ(refused["banner"], "MCP server stopped");
  const std::string error = refused["error"];
  EXPECT_NE(error.find("cannot listen on 127.0.0.1:" + std::to_string(port) + ": "), std::string::npos) << error;
  EXPECT_NE(error.find("another Quorvane window"), std::string::npos) << error;
  EXPECT_EQ(second.eval("return !!" + by_test_id("mcp-snippets") + ";"), false)
      << "no snippets for a server that is not there";
  EXPECT_EQ(second.eval("return (await window.__quorvaneTest__.invoke('mcp_status')).running;"), false);
  EXPECT_EQ(first.eval("return (await window.__quorvaneTest__.invoke('mcp_status')).running;"), true);

  // Another port works for the second window.
  const json moved = start_tool_server(second, free_port_pair());
  EXPECT_EQ(moved["error"], "");
  EXPECT_EQ(second.eval("return (await window.__quorvaneTest__.invoke('mcp_status')).running;"), true);
}

TEST_F(SecondWindow, AHeadlessToolServerOnThePortAWindowHoldsEndsWithTheReason) {
  const uint16_t port = free_port_pair();
  ASSERT_EQ(start_tool_server(first, port)["error"], "");

  AppProcess headless{
      Launch{QV_QUORVANE_BINARY, {"--mcp", "--port", std::to_string(port)}, std::nullopt, first.home().path()}};
  EXPECT_EQ(headless.wait_exit(std::chrono::seconds(30)), 101) << headless.stderr_text();
  EXPECT_NE(headless.stderr_text().find("Failed to setup app: the MCP server cannot start: cannot listen on "
                                        "127.0.0.1:" +
                                        std::to_string(port) + ": "),
            std::string::npos)
      << headless.stderr_text();
  EXPECT_EQ(first.eval("return (await window.__quorvaneTest__.invoke('mcp_status')).running;"), true);
}

}  // namespace
}  // namespace qv::testing
