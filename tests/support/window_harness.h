#pragma once
// End-to-end harness for the real window: one Xvfb display per test binary, the program under
// test started in test mode with a temporary HOME, preference and cache folders, and a client
// for its automation bridge.
#include "support/scoped.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace qv::testing {

// Starts Xvfb on a free display and points DISPLAY at it; stopped at the end of the binary.
// Register with ::testing::AddGlobalTestEnvironment(new XvfbEnvironment).
class XvfbEnvironment : public ::testing::Environment {
 public:
  void SetUp() override;
  void TearDown() override;

 private:
  pid_t pid_ = -1;
};

// Two free consecutive loopback ports (the bridge uses port and port + 1).
uint16_t free_port_pair();

struct Launch {
  std::filesystem::path program;
  std::vector<std::string> args;
  // Adds "<flag>=<port>" (with a fresh port) and waits for the bridge to answer.
  std::optional<std::string> test_mode_flag = std::string("-enable_test_mode");
  // A second process of the same user: shares this home (preferences, caches, temporary folder)
  // instead of a fresh one.
  std::optional<std::filesystem::path> home = std::nullopt;
  // Variables set for the program (a value) or taken out of its environment (nothing).
  std::vector<std::pair<std::string, std::optional<std::string>>> environment = {};
};

class AppProcess {
 public:
  explicit AppProcess(const Launch& launch);
  ~AppProcess();  // kills the process when it still runs

  // JSON-RPC "tools/call"; the answer's result object ({content, isError}).
  nlohmann::json call_tool(const std::string& name, const nlohmann::json& arguments = nlohmann::json::object());
  // The tool's text parsed as JSON; fails the test when the tool reports an error.
  nlohmann::json tool_json(const std::string& name, const nlohmann::json& arguments = nlohmann::json::object());
  nlohmann::json eval(const std::string& script) { return tool_json("eval", {{"script", script}}); }
  // Polls `script` in the page until it answers true.
  void wait_for(const std::string& script, int timeout_ms = 5000);

  // A raw POST to /mcp with the given headers; the status code.
  int post_status(const std::string& body, const std::vector<std::pair<std::string, std::string>>& headers);
  // The answer's body to a request written as raw text, with the bearer token.
  std::string post_text(const std::string& body);

  // The exit code once the process has ended, or nothing after the time-out.
  std::optional<int> wait_exit(std::chrono::milliseconds timeout);
  std::string stderr_text() const;

  uint16_t port() const { return port_; }
  pid_t pid() const { return pid_; }
  // The window's web process: the child that WebKit names so; -1 while there is none.
  pid_t web_process() const;
  const std::string& token() const { return token_; }
  const ScopedTempDir& home() const { return home_; }

 private:
  bool start(const Launch& launch);  // false when the bridge did not come up

  ScopedTempDir home_;
  uint16_t port_ = 0;
  std::string token_;
  pid_t pid_ = -1;
  std::optional<int> exit_code_;
  std::filesystem::path stderr_path_;
};

// A page script answering true once no dialog matching the CSS selector `dialog` stays open. One
// already leaving counts as closed: its closing animation runs at the pace of the page's frames,
// which a busy machine stretches to seconds.
std::string dialog_closed(const std::string& dialog);

// A page script expression, true once the tab's toasts say that a run completed.
std::string run_completed();

// A page script that keeps each command the page sends from then on in `window.qvCommands`
// ({name, settled}): what the page asked the core for, and whether all of it has been answered.
std::string record_commands();
// A page script answering true once every command recorded so far has its answer.
std::string recorded_commands_settled();

}  // namespace qv::testing
