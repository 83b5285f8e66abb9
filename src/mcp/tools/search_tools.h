#pragma once
// tools::search: the bodies of the search module built so far.
#include "mcp/state.h"
#include "mcp/tools/tool_table.h"

#include <nlohmann/json_fwd.hpp>

#include <string>

namespace qv::mcp::tools::search {

ToolOutcome get_run_status(const McpState& state, const nlohmann::json& arguments);
// Checks the node, then asks the window to show it (and scroll to a result line).
ToolOutcome focus_node(const McpState& state, const std::string& session_id, const nlohmann::json& arguments);

}  // namespace qv::mcp::tools::search
