#pragma once
// The stream route's conversation: the same turns as the chat route, told as events while they
// happen ("thinking", "turn_stats", "text_delta", "tool_start", "tool_done", "changes_summary",
// and "done" or "error" last).
#include "mcp/ollama/chat_request.h"
#include "mcp/state.h"

#include <nlohmann/json_fwd.hpp>

#include <functional>

namespace qv::mcp::ollama {

// Runs the conversation, handing each event to `emit` as soon as it exists. Once `stopped`
// answers true (the client went away), a model request under way is abandoned and nothing
// further runs or is emitted.
void run_stream_chat(const McpState& state, const ChatRequest& request,
                     const std::function<void(const nlohmann::json& event)>& emit,
                     const std::function<bool()>& stopped);

// The "turn_stats" event of a reply, or null when it reports no token counts.
nlohmann::json turn_stats_event(uint64_t prompt_tokens, uint64_t output_tokens, uint64_t total_duration_ns);

}  // namespace qv::mcp::ollama
