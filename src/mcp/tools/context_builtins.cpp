/*
 * Stores and reports the session that tools fall back on when a call names none. set_context
 * settles on an id, checks that it exists and then writes it to the shared context; get_context
 * reads that value back along with the UI selection. Sessions and context have separate locks, and
 * each is released before the next is taken.
 */
#include "mcp/tools/context_builtins.h"

#include "json/write.h"
#include "mcp/protocol.h"

namespace qv::mcp::tools::context {
namespace {

// An unset value becomes JSON null, so its key still appears in the answer.
nlohmann::json optional_text(const std::optional<std::string>& text) {
  return text ? nlohmann::json(*text) : nlohmann::json(nullptr);
}

// Guesses a session just when there is no choice to make: none open and several open are distinct
// errors, because the caller has to react differently. The lock ends with this function, which
// lets set_context lock the sessions again afterwards.
Result<std::string> only_open_session(const McpState& state) {
  QV_TRY_ASSIGN(auto sessions, state.sessions()->lock());
  const auto open = (*sessions).list_sessions();
  if (open.empty()) return error("No sessions open in Quorvane. Open a log file first.");
  if (open.size() > 1) {
    return error(
        "Missing session_id — multiple sessions are open. Call list_sessions to see them, then pass the correct "
        "session_id.");
  }
  return open.front().first;
}

}  // namespace

Result<nlohmann::json> set_context(const McpState& state, const nlohmann::json& arguments) {
  std::string session_id;
  // A session_id that is not a string, such as 5 or null, is treated as missing and leads to the
  // single open session instead of a type error.
  if (arguments.is_object() && arguments.contains("session_id") && arguments["session_id"].is_string()) {
    session_id = arguments["session_id"].get<std::string>();
  } else {
    QV_TRY_ASSIGN(session_id, only_open_session(state));
  }
  {
    // The check comes before the write, so an unknown id leaves the previous active session in
    // place. The braces limit how long the lock is held.
    QV_TRY_ASSIGN(auto sessions, state.sessions()->lock());
    if (!(*sessions).get_session_mut(session_id)) return errorf("Session '{}' not found", session_id);
  }
  {
    QV_TRY_ASSIGN(auto context, state.context().lock());
    context->active_session = session_id;
  }
  nlohmann::json answer = nlohmann::json::object();
  answer["active_session"] = session_id;
  answer["message"] = fmt::format(
      "Context set to session '{}'. \nIMPORTANT: this writes to a PROCESS-GLOBAL context that every MCP client "
      "shares — REST callers SHOULD pass session_id explicitly in each tool body rather than relying on this. SSE "
      "clients can rely on it within a single connection. If you are seeing get_context return null right after "
      "this call, you are using REST and another client cleared it; pass session_id explicitly going forward.",
      session_id);
  return protocol::text_content(json::dump_pretty(answer));
}

Result<nlohmann::json> get_context(const McpState& state) {
  nlohmann::json answer = nlohmann::json::object();
  {
    // All four values are read under one lock, so they belong to the same moment and cannot mix
    // two selections.
    QV_TRY_ASSIGN(const auto context, state.context().lock());
    answer["active_session"] = optional_text(context->active_session);
    answer["selected_capture_ref"] = optional_text(context->selected_capture_ref);
    answer["selected_node_id"] = optional_text(context->selected_node_id);
    answer["selected_session_id"] = optional_text(context->selected_session_id);
  }
  answer["note"] =
      "This context is shared across ALL MCP clients connected to this Quorvane process. REST callers should pass "
      "session_id in each tool body for predictable behaviour; SSE clients can rely on set_context within their "
      "session.";
  return protocol::text_content(json::dump_pretty(answer));
}

}  // namespace qv::mcp::tools::context
