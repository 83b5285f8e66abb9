#pragma once
// tools::batch: the same search across the workspaces of the tool server's batch, each a log
// file with its own analysis session. These tools take no session of their own.
#include "mcp/state.h"
#include "mcp/tools/tool_table.h"

#include <nlohmann/json_fwd.hpp>

namespace qv::mcp::tools::batch {

ToolOutcome list_batch_workspaces(const McpState& state);
// Adds one child search to the session of every workspace (or of the named ones); a workspace
// that fails is listed in `errors` and the others go on.
ToolOutcome add_search_to_batch(const McpState& state, const nlohmann::json& arguments);
// The first rows of one node per workspace, shared evenly out of `limit`, tagged with the
// workspace's name.
ToolOutcome get_aggregate_results(const McpState& state, const nlohmann::json& arguments);

}  // namespace qv::mcp::tools::batch
