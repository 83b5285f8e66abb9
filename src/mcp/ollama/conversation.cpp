/*
 * Holds a conversation with a model server as one growing list of messages. `start` checks the
 * URL, settles the session and the history, then builds the tool definitions and the first
 * messages. The caller then alternates `ask_model`, which posts the whole list and appends the
 * reply, with `run_tool`, which appends one tool result for the next turn to see. A result belongs
 * behind the assistant message that asked for it, so tools are run after the turn that returned
 * their calls and before the next one.
 */
#include "mcp/ollama/conversation.h"

#include "json/parse.h"
#include "json/read.h"
#include "json/write.h"
#include "mcp/history.h"
#include "mcp/ollama/text_tool_calls.h"
#include "mcp/ollama/tool_defs.h"
#include "mcp/ollama/url_check.h"
#include "mcp/protocol.h"
#include "mcp/tools/call_history.h"
#include "mcp/tools/dispatcher.h"
#include "text/unicode.h"

#include <fmt/format.h>

namespace qv::mcp::ollama {
namespace {

// A non-negative integer member, else 0.
uint64_t count_of(const nlohmann::json& reply, const char* key) {
  const auto found = reply.find(key);
  if (found == reply.end() || !found->is_number_integer()) return 0;
  if (found->is_number_unsigned()) return found->get<uint64_t>();
  // A negative count such as -3 becomes 0 instead of wrapping to a huge unsigned number.
  const int64_t value = found->get<int64_t>();
  return value < 0 ? 0 : static_cast<uint64_t>(value);
}

// Accepts any JSON shape: a missing or mistyped part leaves its field empty or zero. A reply
// without a `message` object still yields its stats, with no text and no calls.
ModelReply read_reply(const nlohmann::json& reply) {
  ModelReply out;
  if (!reply.is_object()) return out;
  out.stats = {count_of(reply, "prompt_eval_count"), count_of(reply, "eval_count"), count_of(reply, "total_duration")};
  const auto message = reply.find("message");
  if (message == reply.end() || !message->is_object()) return out;
  if (const auto content = message->find("content"); content != message->end() && content->is_string()) {
    out.content = content->get<std::string>();
  }
  if (const auto calls = message->find("tool_calls"); calls != message->end() && calls->is_array()) {
    out.calls.assign(calls->begin(), calls->end());
  }
  out.display_text = out.content;
  // Native calls take precedence. The text is searched only when there are none and it holds a
  // '<', so a plain answer skips the search.
  if (out.calls.empty() && out.content.find('<') != std::string::npos) {
    TextToolCalls recovered = extract_text_tool_calls(out.content);
    out.calls = std::move(recovered.calls);
    out.display_text = std::move(recovered.remaining_text);
  }
  return out;
}

// Returns a copy, so the context lock is released before the caller goes on to run a tool.
std::optional<std::string> active_session(const McpState& state) {
  return state.context().lock_ignoring_poison()->active_session;
}

// The content of the last message whose role is "user", when it has one.
std::optional<std::string> last_user_content(const ChatRequest& request) {
  for (auto it = request.messages.rbegin(); it != request.messages.rend(); ++it) {
    if (it->role == "user") return it->content;
  }
  return std::nullopt;
}

// Takes sessions[0].session_id from the result text. An active session is left alone, and a text
// that is not an object with such a list, such as a plain error message, changes nothing.
void choose_first_listed_session(const McpState& state, const std::string& result_text) {
  if (active_session(state)) return;
  const nlohmann::json answer = nlohmann::json::parse(result_text, nullptr, false);
  if (!answer.is_object()) return;
  const auto sessions = answer.find("sessions");
  if (sessions == answer.end() || !sessions->is_array() || sessions->empty() || !sessions->front().is_object()) return;
  const auto id = sessions->front().find("session_id");
  if (id == sessions->front().end() || !id->is_string()) return;
  (void)tools::call_tool_by_name(state, "set_context", {{"session_id", *id}});
}

}  // namespace

Conversation::Conversation(McpState state, std::string url, std::function<bool()> should_stop)
    : state_(std::move(state)),
      url_(std::move(url)),
      client_(state_.allow_non_local_ollama(), std::move(should_stop)) {}

Result<Conversation> Conversation::start(const McpState& state, const ChatRequest& request,
                                         std::function<bool()> should_stop) {
  std::string url = request.ollama_url.value_or(std::string(kDefaultModelServerUrl));
  // Checked before anything else, so a refused URL leaves the active session and the history
  // untouched.
  QV_TRY_STATUS(validate_ollama_url(state.allow_non_local_ollama(), url));
  Conversation conversation(state, std::move(url), std::move(should_stop));
  conversation.model_ = request.model;
  conversation.turn_limit_ = request.max_iterations.value_or(kDefaultTurnLimit);
  // The history session is fixed here; a tool call that later switches the active session does not
  // move the history lines to another file.
  if (request.session_id) {
    (void)tools::call_tool_by_name(state, "set_context", {{"session_id", *request.session_id}});
    conversation.history_session_ = request.session_id;
  } else {
    conversation.history_session_ = active_session(state);
  }
  conversation.history_on_ = state.llm_history_enabled();
  if (conversation.history_on_ && conversation.history_session_) {
    const std::string& session = *conversation.history_session_;
    if (const auto path = tools::register_history_path(state, session)) {
      // Only the last user message is written: the request carries the whole conversation so far,
      // and writing all of it would repeat the earlier messages with each request.
      if (const auto content = last_user_content(request); content && !content->empty()) {
        history::append_user_message(*path, state.next_history_line(session), *content);
      }
    }
  }
  conversation.tools_ = build_tool_defs(request.allowed_tools);
  conversation.messages_ = build_initial_messages(request);
  return conversation;
}

std::variant<ModelReply, TurnFailure> Conversation::ask_model() {
  const nlohmann::json body = {{"model", model_}, {"messages", messages_}, {"tools", tools_}, {"stream", false}};
  // Tool results and model text can hold invalid UTF-8, on which a plain dump throws; the replace
  // handler substitutes those bytes.
  auto sent = client_.post_json(fmt::format("{}/api/chat", url_),
                                body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
  // Each failure returns before the reply is appended, so a failed turn leaves `messages_` as it
  // was.
  if (!sent.ok()) return TurnFailure{TurnFailure::Kind::Unreachable, sent.error(), {}};
  HttpReply& reply = *sent;
  if (!reply.success()) return TurnFailure{TurnFailure::Kind::HttpStatus, std::move(reply.body), reply.status_text()};
  const Result<json::Value> parsed = json::parse(reply.body);
  if (!parsed.ok()) return TurnFailure{TurnFailure::Kind::Unparsable, parsed.error(), {}};
  ModelReply out = read_reply(json::to_plain(*parsed));
  // Calls recovered from the text are stored as `tool_calls` too, so the tool messages that follow
  // have calls to answer. The content stays as received, call blocks included.
  messages_.push_back({{"role", "assistant"}, {"content", out.content}, {"tool_calls", out.calls}});
  return out;
}

std::string Conversation::run_tool(const ToolCallParts& call, std::string_view failure_prefix) {
  const Result<nlohmann::json> outcome = tools::call_tool_by_name(state_, call.name, call.arguments);
  // A failure is also turned into text and appended, which lets the model read the error and react
  // to it in the next turn.
  std::string result = outcome.ok() ? mcp_to_text(*outcome) : fmt::format("{}{}", failure_prefix, outcome.error());
  if (call.name == "list_sessions") choose_first_listed_session(state_, result);
  messages_.push_back({{"role", "tool"}, {"content", result}});
  return result;
}

// Takes its line number from the same per-session source as the user line written in `start`.
void Conversation::record_assistant_line(std::string_view text) const {
  if (!history_on_ || !history_session_) return;
  if (const auto path = state_.history_path_for_session(*history_session_)) {
    history::append_assistant_message(*path, state_.next_history_line(*history_session_), text);
  }
}

// Expects {"function": {"name": ..., "arguments": ...}}. Anything else gives an empty name or null
// arguments instead of a failure, and `run_tool` passes those on to the dispatcher as they are.
ToolCallParts tool_call_parts(const nlohmann::json& call) {
  ToolCallParts parts{{}, nullptr};
  if (!call.is_object()) return parts;
  const auto function = call.find("function");
  if (function == call.end() || !function->is_object()) return parts;
  if (const auto name = function->find("name"); name != function->end() && name->is_string()) {
    parts.name = name->get<std::string>();
  }
  if (const auto arguments = function->find("arguments"); arguments != function->end()) parts.arguments = *arguments;
  return parts;
}

std::string mcp_to_text(const nlohmann::json& result) {
  const std::string* first = protocol::first_text(result);
  std::string text = first ? *first : std::string();
  const nlohmann::json parsed = nlohmann::json::parse(text, nullptr, false);
  // Text that is not JSON, the empty string included, goes back unchanged.
  if (parsed.is_discarded()) return text;
  try {
    return json::dump_pretty(parsed);
  } catch (const std::exception&) {
    return text;
  }
}

nlohmann::json build_initial_messages(const ChatRequest& request) {
  std::string system = request.system ? *request.system : std::string(builtin_system_prompt());
  if (request.system_append) {
    // The trimmed view points into the request, which outlives it. A blank "  " adds nothing,
    // while " Be brief. " adds "Be brief." under the heading.
    const std::string_view guidelines = text::trim_unicode(*request.system_append);
    if (!guidelines.empty()) system += fmt::format("\n\nADDITIONAL GUIDELINES:\n{}", guidelines);
  }
  nlohmann::json messages = nlohmann::json::array();
  messages.push_back({{"role", "system"}, {"content", system}});
  for (const ChatMessage& message : request.messages) {
    messages.push_back({{"role", message.role}, {"content", message.content.value_or("")}});
  }
  return messages;
}

}  // namespace qv::mcp::ollama
