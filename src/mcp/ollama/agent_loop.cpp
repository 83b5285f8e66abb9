/*
 * Alternates between asking the model and running the tools it calls, collecting every call for
 * one JSON answer at the end. The conversation object carries the exchange from turn to turn,
 * while one stop condition is checked around each slow step.
 */
#include "mcp/ollama/agent_loop.h"

#include "mcp/ollama/conversation.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace qv::mcp::ollama {
namespace {

Error chat_failure(const TurnFailure& failure, const std::string& url) {
  switch (failure.kind) {
    case TurnFailure::Kind::Unreachable: return errorf("Cannot reach Ollama at {}: {}", url, failure.detail);
    case TurnFailure::Kind::HttpStatus: return errorf("Ollama HTTP {}: {}", failure.status_text, failure.detail);
    case TurnFailure::Kind::Unparsable: return errorf("Ollama response parse error: {}", failure.detail);
  }
  // Reached only by a value outside the enumeration.
  return error(failure.detail);
}

}  // namespace

Result<nlohmann::json> run_agent_loop(const McpState& state, const ChatRequest& request,
                                      std::function<bool()> client_gone) {
  // Holds its own copy of the state and the moved check, because the conversation is given this
  // condition too.
  const auto stopped = [state, client_gone = std::move(client_gone)] { return client_gone() || state.shutting_down(); };
  const auto abandoned = [] {
    return error("The chat was stopped: the client disconnected or the server is stopping.");
  };
  QV_TRY_ASSIGN(Conversation conversation, Conversation::start(state, request, stopped));
  nlohmann::json calls_made = nlohmann::json::array();
  std::string final_text;
  for (uint64_t turn = 0; turn < conversation.turn_limit(); ++turn) {
    auto answer = conversation.ask_model();
    // Checked before the failure, since an abandoned model request can itself come back as one;
    // the caller then reads that the chat was stopped, not that Ollama is unreachable.
    if (stopped()) return abandoned();
    if (const auto* failure = std::get_if<TurnFailure>(&answer)) return chat_failure(*failure, conversation.url());
    const ModelReply& reply = std::get<ModelReply>(answer);
    if (reply.calls.empty()) {
      final_text = reply.display_text;
      break;
    }
    for (const nlohmann::json& call : reply.calls) {
      // Asked before each call, so a reply with several calls can end between two of them.
      if (stopped()) return abandoned();
      const ToolCallParts parts = tool_call_parts(call);
      std::string result = conversation.run_tool(parts, "Tool error: ");
      calls_made.push_back({{"args", parts.arguments}, {"result", std::move(result)}, {"tool", parts.name}});
    }
  }
  // If the turn limit ends the loop while the model still calls tools, the text is empty here and
  // in the answer.
  conversation.record_assistant_line(final_text);
  // "iterations" counts tool calls, not turns: two calls in one turn and one in the next give 3.
  // Its size is read before the list is moved, as braced values are evaluated in order.
  return nlohmann::json{{"content", std::move(final_text)},
                        {"iterations", calls_made.size()},
                        {"model", request.model},
                        {"tool_calls_made", std::move(calls_made)}};
}

}  // namespace qv::mcp::ollama
