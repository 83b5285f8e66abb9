#pragma once
// tools::sessions, table views: a node's columns, and the order get_results pages its rows in.
#include "mcp/state.h"
#include "mcp/tools/tool_table.h"

#include <nlohmann/json_fwd.hpp>

#include <string>

namespace qv::mcp::tools::sessions {

// Puts the node in table view with these columns; the sort, filters and widths stay while the
// sort column is still one of them.
ToolOutcome set_table_columns(const McpState& state, const std::string& session_id, const nlohmann::json& arguments);
// Sorts by a column named by header or capture reference, or clears the sort; a node whose rows
// are on disk has them rewritten in that order at once.
ToolOutcome set_table_sort(const McpState& state, const std::string& session_id, const nlohmann::json& arguments);

}  // namespace qv::mcp::tools::sessions
