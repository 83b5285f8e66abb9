#pragma once
// tools::sessions, value statistics: what one capture holds over a node's rows in memory, as
// numbers (extremes, mean, spread, percentiles) or as texts counted by frequency.
#include "mcp/state.h"
#include "mcp/tools/tool_table.h"

#include <nlohmann/json_fwd.hpp>

#include <string>

namespace qv::mcp::tools::sessions {

ToolOutcome get_numeric_stats(const McpState& state, const std::string& session_id, const nlohmann::json& arguments);
ToolOutcome get_unique_values(const McpState& state, const std::string& session_id, const nlohmann::json& arguments);

}  // namespace qv::mcp::tools::sessions
