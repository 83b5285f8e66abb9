#pragma once
// The tool server's named commands of the page.
#include "base/result.h"
#include "file_model/session.h"
#include "mcp/state.h"
#include "runtime/event_sink.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qv::json {
class Value;
}

namespace qv::prefs {
class PrefsProvider;
}

namespace qv::mcp::commands {

// Chooses the token (this may store one), reads the allow switch and starts with the window's
// event sink.
Result<std::string> mcp_start(uint16_t port, SharedSessions sessions, file_model::SessionHandle file_state,
                              SharedRunControl run_control, SharedPreferences preferences,
                              runtime::AsyncRuntime& runtime, std::shared_ptr<runtime::EventSink> app);
Status mcp_stop();
nlohmann::json mcp_status();
void mcp_set_selected_node(const std::string& session_id, const std::string& node_id);
void mcp_set_selected_capture(const std::string& capture_ref);
void mcp_set_llm_history_enabled(bool enabled);
Status mcp_clear_llm_history(const std::string& session_id);
Result<std::string> mcp_regenerate_token(prefs::PrefsProvider& preferences);
// One batch entry as the page sends it: {name, filePath, sessionId (text or null), status}.
Result<McpWorkspace> read_batch_workspace(const json::Value& value);
// Hands the window's workspace to the running server's batch tools; nothing when none runs.
void mcp_set_batch(std::optional<std::string> batch_path, std::vector<McpWorkspace> workspaces);

// The launch's tool server: started without the window's event sink; the banner goes to standard
// output and "[MCP] server started at ..." (without the token) to standard error. A server that
// cannot start answers why.
Status start_at_launch(uint16_t port, SharedSessions sessions, file_model::SessionHandle file_state,
                       SharedRunControl run_control, SharedPreferences preferences, runtime::AsyncRuntime& runtime);

}  // namespace qv::mcp::commands
