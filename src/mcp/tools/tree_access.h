#pragma once
// How tool bodies reach a session's tree: the sessions registry is locked for the lookup and the
// change only, and the tree-changed event goes out after the lock is released and only when the
// change succeeded.
#include "mcp/state.h"
#include "regex_analysis/model/session_access.h"

#include <string>
#include <type_traits>

namespace qv::mcp::tools {

using regex_analysis::model::RegexNode;
using regex_analysis::session::SessionEntry;

// Runs body(SessionEntry&) under the registry's lock ("Session '{}' not found").
template <typename Body>
auto with_session(const McpState& state, const std::string& session_id, Body&& body) {
  return regex_analysis::with_session(*state.sessions(), session_id, body);
}

// Runs body(RegexNode&, SessionEntry&) on the session's node ("Node '{}' not found").
template <typename Body>
auto with_node(const McpState& state, const std::string& session_id, const std::string& node_id, Body&& body)
    -> std::invoke_result_t<Body&, RegexNode&, SessionEntry&> {
  return with_session(state, session_id,
                      [&](SessionEntry& entry) -> std::invoke_result_t<Body&, RegexNode&, SessionEntry&> {
                        RegexNode* node = entry.tree.find_node(node_id);
                        if (!node) return regex_analysis::node_not_found(node_id);
                        return body(*node, entry);
                      });
}

// with_session, then "mcp://tree-changed" when the change succeeded.
template <typename Change>
auto change_session(const McpState& state, const std::string& session_id, Change&& change) {
  auto outcome = with_session(state, session_id, change);
  if (outcome.ok()) state.emit_tree_changed(session_id);
  return outcome;
}

// with_node, then "mcp://tree-changed" when the change succeeded.
template <typename Change>
auto change_node(const McpState& state, const std::string& session_id, const std::string& node_id, Change&& change) {
  auto outcome = with_node(state, session_id, node_id, change);
  if (outcome.ok()) state.emit_tree_changed(session_id);
  return outcome;
}

}  // namespace qv::mcp::tools
