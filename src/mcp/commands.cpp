/*
 * Puts the page's tool-server commands and the launch's own start on top of the server calls
 * underneath. Both ways of starting first settle the token and the allow switch through
 * start_settings, then pass them to start together with the sessions, run control and preferences.
 * The remaining commands mostly forward their arguments and hand back what the inner call returns.
 * Batch entries are parsed one at a time into workspaces, which are then set as a group.
 */
#include "mcp/commands.h"

#include "json/read.h"
#include "mcp/lifecycle.h"
#include "mcp/token.h"
#include "runtime/preferences.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <cstdio>

namespace qv::mcp::commands {

namespace {

struct StartSettings {
  std::string token;
  bool allow_non_local_ollama = false;
};

// The token (this may store one), then the allow switch as the preferences hold it afterwards.
StartSettings start_settings(prefs::PrefsProvider& preferences) {
  std::string token = resolve_and_persist_mcp_token(preferences);
  return {std::move(token), preferences.current().mcp.allow_non_local_ollama};
}

}  // namespace

Result<std::string> mcp_start(uint16_t port, SharedSessions sessions, file_model::SessionHandle file_state,
                              SharedRunControl run_control, SharedPreferences preferences,
                              runtime::AsyncRuntime& runtime, std::shared_ptr<runtime::EventSink> app) {
  // Must come before the call to start: `preferences` is moved into that call, and the order in
  // which arguments are evaluated is not fixed. The pointer is dereferenced here, so it must not
  // be null.
  StartSettings settings = start_settings(*preferences);
  return start(port, std::move(sessions), std::move(file_state), std::move(run_control), std::move(preferences),
               runtime, std::move(app), std::move(settings.token), settings.allow_non_local_ollama);
}

Status mcp_stop() { return stop(); }
nlohmann::json mcp_status() { return status(); }

void mcp_set_selected_node(const std::string& session_id, const std::string& node_id) {
  update_selected_node(session_id, node_id);
}
void mcp_set_selected_capture(const std::string& capture_ref) { update_selected_capture(capture_ref); }
void mcp_set_llm_history_enabled(bool enabled) { set_llm_history_enabled(enabled); }
Status mcp_clear_llm_history(const std::string& session_id) { return clear_llm_history(session_id); }
Result<std::string> mcp_regenerate_token(prefs::PrefsProvider& preferences) { return regenerate_token(preferences); }

// The fields are read in turn and the first failure is returned at once, so a caller gets either a
// fully read workspace or an error.
Result<McpWorkspace> read_batch_workspace(const json::Value& value) {
  QV_TRY_ASSIGN(json::RecordReader record,
                json::RecordReader::open(value, "McpWorkspace", {"name", "filePath", "sessionId", "status"}));
  McpWorkspace workspace;
  QV_TRY_STATUS(record.required("name", workspace.name, &json::read_string));
  QV_TRY_STATUS(record.required("filePath", workspace.file_path, &json::read_string));
  QV_TRY_STATUS(record.nullable("sessionId", workspace.session_id, &json::read_string));
  QV_TRY_STATUS(record.required("status", workspace.status, &json::read_string));
  return workspace;
}

void mcp_set_batch(std::optional<std::string> batch_path, std::vector<McpWorkspace> workspaces) {
  (void)set_batch(McpBatch{std::move(batch_path), std::move(workspaces)});
}

Status start_at_launch(uint16_t port, SharedSessions sessions, file_model::SessionHandle file_state,
                       SharedRunControl run_control, SharedPreferences preferences, runtime::AsyncRuntime& runtime) {
  // The token is passed on without a move, unlike in mcp_start, because the banner still needs it
  // after start has returned.
  const StartSettings settings = start_settings(*preferences);
  Result<std::string> started =
      start(port, std::move(sessions), std::move(file_state), std::move(run_control), std::move(preferences), runtime,
            nullptr, settings.token, settings.allow_non_local_ollama);
  // Leaves before the banner, so a failed start announces no address.
  if (!started.ok()) return std::move(started).take_error();
  print_banner(port, settings.token);
  fmt::print(stderr, "[MCP] server started at http://127.0.0.1:{}/sse\n", port);
  return success();
}

}  // namespace qv::mcp::commands
