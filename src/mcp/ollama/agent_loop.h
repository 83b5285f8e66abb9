#pragma once
// The chat route's conversation: turns with the model and its tool calls until it answers in
// prose or the turn limit is reached, answered once at the end.
#include "base/result.h"
#include "mcp/ollama/chat_request.h"
#include "mcp/state.h"

#include <nlohmann/json_fwd.hpp>

namespace qv::mcp::ollama {

// {"content", "iterations", "model", "tool_calls_made": [{"args", "result", "tool"}]}, or the
// text of the first failure (the effects of tools already run remain).
Result<nlohmann::json> run_agent_loop(const McpState& state, const ChatRequest& request);

}  // namespace qv::mcp::ollama
