/*
 * Declares tool bodies of two sorts: the selection getters need only the server state, while the
 * marker tools are also handed a session id, and those that add, change or delete a marker take
 * the call's JSON arguments too.
 */
#pragma once
// tools::context: the selection the window shares with agents, and the session's markers.
#include "mcp/state.h"
#include "mcp/tools/tool_table.h"

#include <nlohmann/json_fwd.hpp>

#include <string>

namespace qv::mcp::tools::context {

ToolOutcome get_selected_node(const McpState& state);
ToolOutcome get_selected_capture(const McpState& state);
ToolOutcome add_marker(const McpState& state, const std::string& session_id, const nlohmann::json& arguments);
ToolOutcome list_markers(const McpState& state, const std::string& session_id);
ToolOutcome delete_marker(const McpState& state, const std::string& session_id, const nlohmann::json& arguments);
ToolOutcome update_marker(const McpState& state, const std::string& session_id, const nlohmann::json& arguments);

}  // namespace qv::mcp::tools::context
