/*
 * Holds a conversation with the model turn by turn and reports each step as a JSON object whose
 * `type` names the event. Conversation asks the model and runs the tools, while the loop here
 * orders the events and decides when to end. A reply without calls finishes with "done", a failed
 * start or turn finishes with "error", and a reply with calls has them run in order before the
 * model is asked again.
 */
#include "mcp/ollama/stream_chat.h"

#include "mcp/ollama/change_summary.h"
#include "mcp/ollama/conversation.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace qv::mcp::ollama {
namespace {

nlohmann::json event(const char* type) { return {{"type", type}}; }

nlohmann::json error_event(std::string message) { return {{"message", std::move(message)}, {"type", "error"}}; }

std::string stream_failure(const TurnFailure& failure) {
  switch (failure.kind) {
    case TurnFailure::Kind::Unreachable: return fmt::format("Cannot reach Ollama: {}", failure.detail);
    case TurnFailure::Kind::HttpStatus: return fmt::format("Ollama {}: {}", failure.status_text, failure.detail);
    case TurnFailure::Kind::Unparsable: return fmt::format("Response parse error: {}", failure.detail);
  }
  return failure.detail;
}

}  // namespace

// The duration is cut to whole milliseconds first, and one below 1 ms gives a rate of 0 instead of
// a division by zero. For example, 30 output tokens in 4,000,000,000 ns are 30 / 4000 * 1000 =
// 7.5, reported as 7.
nlohmann::json turn_stats_event(uint64_t prompt_tokens, uint64_t output_tokens, uint64_t total_duration_ns) {
  if (prompt_tokens == 0 && output_tokens == 0) return nullptr;
  const uint64_t elapsed_ms = total_duration_ns / 1'000'000;
  const uint64_t per_second =
      elapsed_ms == 0
          ? 0
          : static_cast<uint64_t>(static_cast<double>(output_tokens) / static_cast<double>(elapsed_ms) * 1000.0);
  return {{"elapsed_ms", elapsed_ms},
          {"output_tokens", output_tokens},
          {"prompt_tokens", prompt_tokens},
          {"tok_per_sec", per_second},
          {"total_tokens", prompt_tokens + output_tokens},
          {"type", "turn_stats"}};
}

void run_stream_chat(const McpState& state, const ChatRequest& request,
                     const std::function<void(const nlohmann::json& event)>& emit,
                     const std::function<bool()>& stopped) {
  const auto send = [&](const nlohmann::json& value) {
    if (!stopped()) emit(value);
  };
  // The conversation's own stop test also answers true at server shutdown, which `stopped` alone
  // does not cover. It holds `stopped` by reference, so the conversation must not outlive this
  // call.
  auto started = Conversation::start(state, request, [&stopped, state] { return stopped() || state.shutting_down(); });
  if (!started.ok()) return send(error_event(started.error()));
  Conversation& conversation = *started;
  for (uint64_t turn = 0; turn < conversation.turn_limit() && !stopped(); ++turn) {
    send(event("thinking"));
    auto answer = conversation.ask_model();
    // Tested before the answer is read: `send` would be silent anyway, but a final reply would
    // still be recorded.
    if (stopped()) return;
    if (const auto* failure = std::get_if<TurnFailure>(&answer)) return send(error_event(stream_failure(*failure)));
    const ModelReply& reply = std::get<ModelReply>(answer);
    if (auto stats =
            turn_stats_event(reply.stats.prompt_tokens, reply.stats.output_tokens, reply.stats.total_duration_ns);
        !stats.is_null()) {
      send(stats);
    }
    // The reply's whole text goes out as one event, not piece by piece.
    if (!reply.display_text.empty()) send({{"content", reply.display_text}, {"type", "text_delta"}});
    if (reply.calls.empty()) {
      conversation.record_assistant_line(reply.display_text);
      return send(event("done"));
    }
    // Made anew for each turn, so a summary covers that turn's calls only.
    TurnChanges changes(state);
    for (const nlohmann::json& call : reply.calls) {
      if (stopped()) return;
      const ToolCallParts parts = tool_call_parts(call);
      changes.before_call(parts.name, parts.arguments);
      send({{"args", parts.arguments}, {"tool", parts.name}, {"type", "tool_start"}});
      const std::string result = conversation.run_tool(parts, "Error: ");
      changes.after_call(parts.name, parts.arguments, result);
      send({{"result", result}, {"tool", parts.name}, {"type", "tool_done"}});
    }
    if (!changes.empty()) send(changes.summary_event());
  }
}

}  // namespace qv::mcp::ollama
