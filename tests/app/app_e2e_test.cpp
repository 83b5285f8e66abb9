// The real executable in test mode under Xvfb, driven through its automation bridge.
#include "support/window_harness.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

namespace qv::testing {
namespace {

using json = nlohmann::json;
using namespace std::chrono_literals;

const ::testing::Environment* const kDisplay = ::testing::AddGlobalTestEnvironment(new XvfbEnvironment);

// The command's answer through the bridge: {"ok": result} or {"error": text}.
json invoke(AppProcess& app, const std::string& command, const json& args = json::object()) {
  const json result = app.call_tool("invoke", {{"command", command}, {"args", args}});
  const std::string text = result["content"][0]["text"].get<std::string>();
  if (result.value("isError", false)) return {{"error", text}};
  return {{"ok", json::parse(text)}};
}

TEST(AppE2E, StartsInTestModeAndDispatchesCommands) {
  AppProcess app(Launch{QV_QUORVANE_BINARY, {"--reportdir", "reports", "-threads=2"}});
  const json config = invoke(app, "get_launch_config");
  EXPECT_EQ(config["ok"]["mode"], "normal");
  // Kept against the folder the program started in (this test's own).
  EXPECT_EQ(config["ok"]["reportDir"], (std::filesystem::current_path() / "reports").string());
  EXPECT_EQ(config["ok"]["testModePort"], app.port());
  EXPECT_EQ(invoke(app, "test_mode_status"), (json{{"ok", app.port()}}));
  EXPECT_EQ(invoke(app, "get_launch_config "), (json{{"error", "Command get_launch_config  not found"}}));
  EXPECT_EQ(invoke(app, "workspace_check_trust", {{"path", "x"}}),
            (json{{"error",
                   "invalid args `filePath` for command `workspace_check_trust`: command workspace_check_trust "
                   "missing required key filePath"}}));
  EXPECT_EQ(invoke(app, "run_command_capture", {{"command", "echo from-task"}}), (json{{"ok", "from-task\n"}}));
  // Found by its name in ps, top, pgrep and task managers.
  EXPECT_EQ(read_file("/proc/" + std::to_string(app.pid()) + "/comm"), "quorvane\n");

  const std::string err = app.stderr_text();
  const size_t enabled =
      err.find("[test-mode] ENABLED — automation MCP on http://127.0.0.1:" + std::to_string(app.port()) + "/mcp (WS " +
               std::to_string(app.port() + 1) + ")");
  const size_t relaxed = err.find("[test-mode] CSP script-src relaxed with 'unsafe-eval'");
  EXPECT_NE(enabled, std::string::npos) << err;
  EXPECT_NE(relaxed, std::string::npos) << err;
  EXPECT_LT(enabled, relaxed);
}

TEST(AppE2E, HostileInputIsAnsweredAndTheWindowKeepsAnswering) {
  AppProcess app(Launch{QV_QUORVANE_BINARY, {}});
  // Arguments nested 100,000 deep, written as text: no tree of them may be built.
  constexpr int kDepth = 100'000;
  const std::string body = R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"invoke","arguments":)"
                           R"({"command":"get_launch_config","args":)" +
                           std::string(kDepth, '[') + std::string(kDepth, ']') + "}}}";
  const json answer = json::parse(app.post_text(body));
  EXPECT_EQ(answer["error"]["code"], -32700);
  EXPECT_EQ(answer["error"]["message"], "Parse error: JSON nests deeper than 128 levels");

  // A FIFO named to a reading command is refused at once instead of blocking the main thread.
  ScopedTempDir dir;
  const std::string fifo = (dir / "pipe").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(invoke(app, "read_binary_file", {{"path", fifo}}),
            (json{{"error",
                   "Failed to read binary file: Not a regular file: " + fifo + " (only regular files can be read)"}}));
  EXPECT_EQ(invoke(app, "test_mode_status"), (json{{"ok", app.port()}}));
  EXPECT_EQ(app.eval("return 1 + 1;"), 2);
}

TEST(AppE2E, TheMenusAboutItemShowsTheVersionAndTheCredits) {
  AppProcess app(Launch{QV_QUORVANE_BINARY, {}});
  // The menu event is sent until the main layout listens to it and the dialog shows.
  app.wait_for(
      "const shown = !!document.querySelector('[data-testid=about-version]');"
      "if (!shown) window.__QV_INTERNALS__.dispatchEvent('menu://open-about', 'null');"
      "return shown;",
      10000);
  // The version the window host answers, the manifest's, replaces the placeholder.
  app.wait_for("return document.querySelector('[data-testid=about-version]').textContent === 'Version 2.0.2';");
  const std::string logos =
      "return [...document.querySelectorAll('.about-logo')].filter((i) => i.complete && "
      "i.naturalWidth > 0 && getComputedStyle(i).display !== 'none').map((i) => i.src);";
  const json dark_at_start = app.eval("return document.documentElement.classList.contains('dark-mode');");
  app.eval("document.documentElement.classList.remove('dark-mode'); return null;");
  const json light_logo = app.eval(logos);
  ASSERT_EQ(light_logo.size(), 1U);
  app.eval("document.documentElement.classList.add('dark-mode'); return null;");
  const json dark_logo = app.eval(logos);
  ASSERT_EQ(dark_logo.size(), 1U);
  EXPECT_NE(light_logo, dark_logo) << "the theme swaps the logo";
  app.eval("document.documentElement.classList.toggle('dark-mode', " + dark_at_start.dump() + "); return null;");
  app.eval(
      "[...document.querySelectorAll('[role=tab]')].find((t) => t.textContent === 'Third-Party Libraries').click();"
      "return null;");
  app.wait_for("return document.body.textContent.includes('RE2');");
  EXPECT_EQ(app.eval("return document.body.textContent.includes('the user-interface component library');"), true);
  // The full licence texts load with the tab, 78 "=" between the entries.
  app.wait_for("return document.querySelector('[data-testid=about-licenses]').textContent.includes('WebKitGTK');");
  EXPECT_EQ(
      app.eval("return document.querySelector('[data-testid=about-licenses]').textContent.startsWith('='.repeat(78) "
               "+ '\\n\\nLexical History\\n');"),
      true);
  app.call_tool("control_invoke", {{"id", "about.close"}});
  const std::string about = ".p-dialog:has([data-testid=about-version])";
  app.wait_for(dialog_closed(about));
  app.call_tool("control_invoke", {{"id", "app.about"}});
  app.wait_for("return !!document.querySelector(" + json(about + ":not(.p-dialog-leave-active)").dump() + ");");
}

TEST(AppE2E, ExitAppEndsTheProcessWithItsCode) {
  // The hidden window of the tool-server launch, whose page stays open until told otherwise.
  AppProcess app(Launch{QV_QUORVANE_BINARY, {"--mcp"}});
  // Called from the page a moment later, since the call is never answered.
  app.call_tool(
      "eval",
      {{"script", "setTimeout(() => window.__QV_INTERNALS__.invoke('exit_app', {code: 3}), 20); return null;"}});
  EXPECT_EQ(app.wait_exit(10s), 3);
}

}  // namespace
}  // namespace qv::testing
