#pragma once
// tools::sessions: finding one's way around the open analyses without changing them (the open
// sessions, a session's tree, a node's rows and settings), and trying a pattern on sample lines.
#include "mcp/state.h"
#include "mcp/tools/tool_table.h"

#include <nlohmann/json_fwd.hpp>

#include <string>

namespace qv::mcp::tools::sessions {

ToolOutcome list_sessions(const McpState& state);
ToolOutcome get_tree(const McpState& state, const std::string& session_id, const nlohmann::json& arguments);
ToolOutcome get_results(const McpState& state, const std::string& session_id, const nlohmann::json& arguments);
ToolOutcome get_node_stats(const McpState& state, const std::string& session_id, const nlohmann::json& arguments);
// Needs no session: compiles the pattern with the built-in engine and counts the matching lines.
ToolOutcome test_regex(const nlohmann::json& arguments);

}  // namespace qv::mcp::tools::sessions
