#pragma once
// set_context and get_context, which the dispatcher answers itself.
#include "base/result.h"
#include "mcp/state.h"

#include <nlohmann/json.hpp>

namespace qv::mcp::tools::context {

// The `session_id` argument, else the one open session; it must exist.
Result<nlohmann::json> set_context(const McpState& state, const nlohmann::json& arguments);
Result<nlohmann::json> get_context(const McpState& state);

}  // namespace qv::mcp::tools::context
