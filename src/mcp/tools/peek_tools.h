#pragma once
// tools::e2e: raw lines of the session's log file, read past the viewer's page cache.
#include "mcp/state.h"
#include "mcp/tools/tool_table.h"

#include <nlohmann/json_fwd.hpp>

#include <string>

namespace qv::mcp::tools::e2e {

// Lines [start, end) (0-based; 20 lines without `end`, at most 5,000 per call).
ToolOutcome peek_file_lines(const McpState& state, const std::string& session_id, const nlohmann::json& arguments);

}  // namespace qv::mcp::tools::e2e
