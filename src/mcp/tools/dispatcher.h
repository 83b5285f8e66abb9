#pragma once
// The one road from every front (event-stream messages, REST calls, the assistant) to the tools:
// resolves the session, answers set_context and get_context itself, runs the other bodies from
// the tool table, records the call in the session's LLM history, and returns the outcome
// unchanged. Runs on the caller's thread and holds no lock while a body runs.
#include "base/result.h"
#include "mcp/call_stop.h"
#include "mcp/state.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace qv::mcp::tools {

// `params` is the `params` member of a "tools/call" request (absent when it had none). A body
// that can end early (a wait, a scan of the log file) ends once `stop` is requested.
Result<nlohmann::json> call_tool(const McpState& state, const std::optional<nlohmann::json>& params,
                                 const CallStop& stop = {});
Result<nlohmann::json> call_tool_by_name(const McpState& state, std::string_view name, const nlohmann::json& arguments,
                                         const CallStop& stop = {});

// Whether the catalogue has a tool of this exact name.
bool is_known_tool(std::string_view name);
// The tool name of a "tools/call" request's `params`, or the error that a malformed one gets.
Result<std::string_view> tool_name_of(const std::optional<nlohmann::json>& params);

// The `session_id` argument when it is a string, else the shared context's active session.
Result<std::string> resolve_session_id(const McpState& state, const nlohmann::json& arguments);

}  // namespace qv::mcp::tools
