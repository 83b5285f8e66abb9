#pragma once
// tools::search: the transformation actions of one node, in the order the engine applies them
// (index 0 first, each action's output the next one's input). Nothing runs here: a change takes
// effect at the node's next run.
#include "mcp/state.h"
#include "mcp/tools/tool_table.h"

#include <nlohmann/json_fwd.hpp>

#include <string>

namespace qv::mcp::tools::search {

// Appends an action to a search node under a fresh random UUID.
ToolOutcome add_transformation(const McpState& state, const std::string& session_id, const nlohmann::json& arguments);
ToolOutcome list_transformations(const McpState& state, const std::string& session_id, const nlohmann::json& arguments);
// Swaps the action with the one before it ("up") or after it ("down").
ToolOutcome move_transformation(const McpState& state, const std::string& session_id, const nlohmann::json& arguments);
// Sets the type and the capture when given, and every parameter the call's `params` name for the
// type; the other parameters keep their values.
ToolOutcome edit_transformation(const McpState& state, const std::string& session_id, const nlohmann::json& arguments);
ToolOutcome remove_transformation(const McpState& state, const std::string& session_id,
                                  const nlohmann::json& arguments);

}  // namespace qv::mcp::tools::search
