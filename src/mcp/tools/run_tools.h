#pragma once
// Tool-started runs. A run holds the lease every run holds (commands::RunLease: a copy of the
// session's tree and the file's lent text source), works on the blocking pool, and hands back what
// it produced by node id, so edits made to the tree meanwhile stay. Its record in the run table
// tells how it went.
#include "mcp/state.h"
#include "mcp/tools/tool_table.h"

#include <nlohmann/json_fwd.hpp>

#include <string>

namespace qv::mcp::tools::search {

// Runs the node and its subtree; answers the run id at once.
ToolOutcome run_search(const McpState& state, const std::string& session_id, const nlohmann::json& arguments);
// Runs the root's children one after the other, each with its subtree; a set cancel flag leaves
// the rest unrun and ends the run "cancelled".
ToolOutcome run_all_nodes(const McpState& state, const std::string& session_id);

}  // namespace qv::mcp::tools::search

namespace qv::mcp::tools::e2e {

// Checks every 100 ms until no tool-started run of the session is going, or the time-out passes.
// Ends early, with an error, once `stop` is requested.
ToolOutcome wait_until_idle(const McpState& state, const std::string& session_id, const nlohmann::json& arguments,
                            const CallStop& stop);

}  // namespace qv::mcp::tools::e2e
