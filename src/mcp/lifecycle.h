#pragma once
// The process runs at most one tool server. Its slot is reached only through these entry points;
// the slot's lock is always taken before any lock of the server's state.
#include "base/result.h"
#include "file_model/session.h"
#include "mcp/state.h"
#include "runtime/event_sink.h"

#include <nlohmann/json_fwd.hpp>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace qv::mcp {

// The tool server's port unless the command line names another (the page's is DEFAULT_MCP_PORT of
// ui/src/stores/mcpStatus.js).
inline constexpr uint16_t kDefaultPort = 7447;

// Binds 127.0.0.1:`port`, serves it on the server's own thread and answers the event stream's
// address with the token; or "MCP server already running", or the bind failure (the slot stays
// empty). `app` is null for a server started at launch, which sends no events.
Result<std::string> start(uint16_t port, SharedSessions sessions, file_model::SessionHandle file_state,
                          SharedRunControl run_control, SharedPreferences preferences, runtime::AsyncRuntime& runtime,
                          std::shared_ptr<runtime::EventSink> app, std::string token, bool allow_non_local_ollama);
// Empties the slot at once, then waits for the server to wind down; "MCP server is not running".
Status stop();
// For a process about to end: asks the running server's calls to stop and ends its event streams,
// waiting for neither (a call blocked in a tool would hold up the end for as long as it runs).
void stop_without_waiting();
// {"running": false}, or the port, token, addresses and client and run counts.
nlohmann::json status();
// The tool calls the running server is answering now; 0 when none runs.
size_t calls_in_flight();

void update_selected_node(const std::string& session_id, const std::string& node_id);
void update_selected_capture(const std::string& capture_ref);
void set_llm_history_enabled(bool enabled);
void set_allow_non_local_ollama(bool allow);
Status clear_llm_history(const std::string& session_id);
// Replaces the running server's batch, the workspaces its batch tools work across.
Status set_batch(McpBatch batch);

}  // namespace qv::mcp
