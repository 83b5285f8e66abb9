#pragma once
// tools::sessions, sampling: a few real lines of a node's results, or of the log file itself when
// asked on the root.
#include "mcp/state.h"
#include "mcp/tools/tool_table.h"

#include <nlohmann/json_fwd.hpp>

#include <string>

namespace qv::mcp::tools::sessions {

// A scan of the log file ends early, with an error, once `stop` is requested.
ToolOutcome sample_results(const McpState& state, const std::string& session_id, const nlohmann::json& arguments,
                           const CallStop& stop);

}  // namespace qv::mcp::tools::sessions
