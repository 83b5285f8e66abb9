/*
 * Turns a tool name and its JSON arguments into one outcome. call_tool unpacks a request and hands
 * over to call_tool_by_name, which counts the call, opens a history record, picks the body and
 * closes the record with the outcome. The session is resolved leniently for the history and
 * strictly for tools that need one.
 */
#include "mcp/tools/dispatcher.h"

#include "mcp/tools/call_history.h"
#include "mcp/tools/context_builtins.h"
#include "mcp/tools/tool_table.h"

namespace qv::mcp::tools {

Result<std::string> resolve_session_id(const McpState& state, const nlohmann::json& arguments) {
  if (arguments.is_object()) {
    const auto found = arguments.find("session_id");
    if (found != arguments.end() && found->is_string()) return found->get<std::string>();
  }
  // The context stays locked until the return, so the id is copied out before another thread can
  // switch it.
  QV_TRY_ASSIGN(const auto context, state.context().lock());
  if (const auto& active = context->active_session) return *active;
  return error("No session_id and no active context. Call set_context first.");
}

bool is_known_tool(std::string_view name) {
  return name == "set_context" || name == "get_context" || tool_table().find(name) != nullptr;
}

Result<std::string_view> tool_name_of(const std::optional<nlohmann::json>& params) {
  if (!params) return error("Missing params");
  if (!params->is_object()) return error("Missing tool name");
  const auto name = params->find("name");
  if (name == params->end() || !name->is_string()) return error("Missing tool name");
  // The view points into the string held by `params`, which must outlive it.
  return std::string_view(name->get_ref<const std::string&>());
}

Result<nlohmann::json> call_tool_by_name(const McpState& state, std::string_view name, const nlohmann::json& arguments,
                                         const CallStop& stop) {
  const McpState::CallInFlight counted = state.count_call();
  const bool history_on = state.llm_history_enabled();
  std::optional<std::string> history_session;
  if (history_on) {
    // Failure here is not an error: set_context has to work before any session is active.
    // Resolving ahead of the body also files a set_context call under the session that was active
    // before it.
    if (auto resolved = resolve_session_id(state, arguments); resolved.ok())
      history_session = std::move(resolved).value();
  }
  const CallHistory history = CallHistory::before(state, std::move(history_session), name, arguments);

  Result<nlohmann::json> outcome = nlohmann::json();
  if (name == "set_context") {
    outcome = context::set_context(state, arguments);
  } else if (name == "get_context") {
    outcome = context::get_context(state);
  } else if (const ToolEntry* entry = tool_table().find(name)) {
    std::string session_id;
    if (entry->needs_session) {
      // A tool refused for want of a session gets no result line.
      QV_TRY_ASSIGN(session_id, resolve_session_id(state, arguments));
    }
    outcome = entry->run(ToolCall{state, session_id, arguments, stop});
  } else {
    outcome = errorf("Unknown tool: {}", name);
  }
  history.after(outcome);
  return outcome;
}

Result<nlohmann::json> call_tool(const McpState& state, const std::optional<nlohmann::json>& params,
                                 const CallStop& stop) {
  QV_TRY_ASSIGN(const std::string_view name, tool_name_of(params));
  const auto member = params->find("arguments");
  // Static, so the reference passed on stays valid, and null, so no argument is found in it.
  static const nlohmann::json kNoArguments = nullptr;
  return call_tool_by_name(state, name, member == params->end() ? kNoArguments : *member, stop);
}

}  // namespace qv::mcp::tools
