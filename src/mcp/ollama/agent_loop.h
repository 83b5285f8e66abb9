#pragma once
// The chat route's conversation: turns with the model and its tool calls until it answers in
// prose or the turn limit is reached, answered once at the end.
#include "base/result.h"
#include "mcp/ollama/chat_request.h"
#include "mcp/state.h"

#include <nlohmann/json_fwd.hpp>

#include <functional>

namespace qv::mcp::ollama {

// {"content", "iterations", "model", "tool_calls_made": [{"args", "result", "tool"}]}, or the
// text of the first failure (the effects of tools already run remain). Once `client_gone` answers
// true (or the server stops), the model request under way is abandoned and nothing more is sent
// or run.
Result<nlohmann::json> run_agent_loop(const McpState& state, const ChatRequest& request,
                                      std::function<bool()> client_gone);

}  // namespace qv::mcp::ollama
