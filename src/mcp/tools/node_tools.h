#pragma once
// tools::search: adding search nodes, editing their settings, and copying and deleting subtrees.
// None of them runs anything; every change takes effect at the node's next run.
#include "mcp/state.h"
#include "mcp/tools/tool_table.h"

#include <nlohmann/json_fwd.hpp>

#include <string>

namespace qv::mcp::tools::search {

ToolOutcome add_search(const McpState& state, const std::string& session_id, const nlohmann::json& arguments);
// Applies every given setting, or none when one of them is refused.
ToolOutcome update_node(const McpState& state, const std::string& session_id, const nlohmann::json& arguments);
ToolOutcome set_node_range(const McpState& state, const std::string& session_id, const nlohmann::json& arguments);
ToolOutcome set_node_window(const McpState& state, const std::string& session_id, const nlohmann::json& arguments);
ToolOutcome set_node_context(const McpState& state, const std::string& session_id, const nlohmann::json& arguments);
ToolOutcome enable_node(const McpState& state, const std::string& session_id, const nlohmann::json& arguments);
ToolOutcome set_replacement(const McpState& state, const std::string& session_id, const nlohmann::json& arguments);
ToolOutcome set_summary(const McpState& state, const std::string& session_id, const nlohmann::json& arguments);
ToolOutcome clone_node(const McpState& state, const std::string& session_id, const nlohmann::json& arguments);
// Removes the subtree with its markers and spill files, as the window's delete does.
ToolOutcome delete_node(const McpState& state, const std::string& session_id, const nlohmann::json& arguments);

}  // namespace qv::mcp::tools::search
