#pragma once
// One conversation of the assistant with a model server, step by step: the start (URL check,
// session, history, tools, messages), one turn to the model, one tool call through the
// dispatcher. The chat route and the stream route drive these steps with their own texts and
// output; nothing outlives the request but what the tools changed and the history lines.
#include "base/result.h"
#include "mcp/ollama/chat_request.h"
#include "mcp/ollama/model_client.h"
#include "mcp/state.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace qv::mcp::ollama {

// The token counts and duration the model server reports beside its message; 0 when absent.
struct TurnStats {
  uint64_t prompt_tokens = 0;
  uint64_t output_tokens = 0;
  uint64_t total_duration_ns = 0;
};

struct ModelReply {
  std::string content;                // as received
  std::vector<nlohmann::json> calls;  // native, or recovered from the text
  std::string display_text;           // the content without recovered call blocks
  TurnStats stats;
};

// Why a turn got no reply; each route words it its own way.
struct TurnFailure {
  enum class Kind { Unreachable, HttpStatus, Unparsable } kind;
  std::string detail;       // the client's or the JSON reader's text, or the body of the answer
  std::string status_text;  // "404 Not Found" for HttpStatus
};

struct ToolCallParts {
  std::string name;          // empty when the call names none
  nlohmann::json arguments;  // exactly as the model gave them; null when absent
};

class Conversation {
 public:
  // Checks the URL (its refusal is the only failure), makes the requested session active,
  // prepares the LLM history and writes the user line, and builds the tools and messages.
  // Once `should_stop` answers true, a turn under way is abandoned and no further turn is sent.
  static Result<Conversation> start(const McpState& state, const ChatRequest& request,
                                    std::function<bool()> should_stop);

  uint64_t turn_limit() const { return turn_limit_; }
  const std::string& url() const { return url_; }

  // Sends the conversation, reads the reply and appends it as the assistant's message.
  std::variant<ModelReply, TurnFailure> ask_model();
  // Runs one call through the dispatcher by name (offered or not), chooses the first listed
  // session after a list_sessions while none is active, and appends the result for the model.
  // A failure's text follows `failure_prefix`.
  std::string run_tool(const ToolCallParts& call, std::string_view failure_prefix);
  // The assistant line of the history, when the history was on at the start and a file is known.
  void record_assistant_line(std::string_view text) const;

 private:
  Conversation(McpState state, std::string url, std::function<bool()> should_stop);

  McpState state_;
  std::string url_;
  std::string model_;
  ModelClient client_;
  uint64_t turn_limit_ = kDefaultTurnLimit;
  bool history_on_ = false;
  std::optional<std::string> history_session_;
  nlohmann::json tools_;
  nlohmann::json messages_ = nlohmann::json::array();
};

ToolCallParts tool_call_parts(const nlohmann::json& call);

// The text of a tool result for the model: its first text item, re-written as pretty JSON when
// it is JSON.
std::string mcp_to_text(const nlohmann::json& result);

// The system message (the request's, else the built-in prompt, with non-blank `system_append`
// guidelines appended) followed by the request's messages.
nlohmann::json build_initial_messages(const ChatRequest& request);

// The built-in system prompt.
std::string_view builtin_system_prompt();

}  // namespace qv::mcp::ollama
