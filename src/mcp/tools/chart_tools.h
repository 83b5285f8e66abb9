#pragma once
// tools::graph: chart nodes under a search node shown as a table, and their chart data.
#include "mcp/state.h"
#include "mcp/tools/tool_table.h"

#include <nlohmann/json_fwd.hpp>

#include <string>

namespace qv::mcp::tools::graph {

// Puts the parent in table view with a column per capture the chart reads, and adds the chart.
ToolOutcome add_chart(const McpState& state, const std::string& session_id, const nlohmann::json& arguments);
// A chart without axes under a parent already shown as a table with columns.
ToolOutcome add_graph(const McpState& state, const std::string& session_id, const nlohmann::json& arguments);
// Replaces the chart's whole configuration; the axes are stored as written.
ToolOutcome set_graph_config(const McpState& state, const std::string& session_id, const nlohmann::json& arguments);
ToolOutcome get_chart_data(const McpState& state, const std::string& session_id, const nlohmann::json& arguments);

}  // namespace qv::mcp::tools::graph
