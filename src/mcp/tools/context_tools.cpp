/*
 * Answers questions about what the user has selected in the UI and manages markers on result
 * lines. The selection tools first copy the shared context and then look the node up in its
 * session, so the context lock is not held during the lookup. The marker tools check their
 * arguments, hand the work to the marker commands, and announce a change once the command has
 * succeeded.
 */
#include "mcp/tools/context_tools.h"

#include "mcp/protocol.h"
#include "mcp/tools/arguments.h"
#include "regex_analysis/commands/marker_commands.h"
#include "regex_analysis/model/result_access.h"

#include <fmt/format.h>

namespace qv::mcp::tools::context {
namespace {

namespace commands = regex_analysis::commands;
using regex_analysis::model::enum_name;

// A copy of the shared context's values, usable after its lock is gone. Any of them may be unset,
// independently of the others.
struct Selection {
  std::optional<std::string> session_id;
  std::optional<std::string> node_id;
  std::optional<std::string> capture_ref;
  std::optional<std::string> active_session;
};

// The lock is released on return, so callers may go on to take the sessions lock without holding
// both.
Result<Selection> selection_of(const McpState& state) {
  QV_TRY_ASSIGN(const auto context, state.context().lock());
  return Selection{context->selected_session_id, context->selected_node_id, context->selected_capture_ref,
                   context->active_session};
}

// "$3" gives "3" and "$$host" gives "host". For a text of nothing but "$", min replaces npos with
// the size and the result is empty; without it substr would throw.
std::string without_leading_dollars(const std::string& reference) {
  return reference.substr(std::min(reference.find_first_not_of('$'), reference.size()));
}

}  // namespace

ToolOutcome get_selected_node(const McpState& state) {
  QV_TRY_ASSIGN(const Selection selected, selection_of(state));
  // The node is looked up in the session it was selected in. The active session is no substitute
  // here, so having called set_context is not enough.
  if (!selected.session_id || !selected.node_id) {
    return error(
        "No node is currently selected in the Quorvane UI. Ask the user to click a node in the Regex Hierarchy panel "
        "first, or use get_tree to list available nodes and call set_context to set the session, then reference a "
        "node by its ID.");
  }
  const std::string& session_id = *selected.session_id;
  const std::string& node_id = *selected.node_id;
  return regex_analysis::with_session(*state.sessions(), session_id, [&](auto& entry) -> ToolOutcome {
    const auto* node = entry.tree.find_node(node_id);
    // A selection can outlive its node, for instance after a deletion, so a stored id that finds
    // nothing is reported as an error.
    if (!node) return errorf("Node '{}' not found in session '{}'", node_id, session_id);
    nlohmann::json answer = nlohmann::json::object();
    answer["session_id"] = session_id;
    answer["node_id"] = node_id;
    answer["summary"] = node->summary;
    answer["pattern"] = node->search_pattern;
    answer["node_kind"] = std::string(enum_name(node->node_kind));
    // A count that is not available is reported as 0, so 0 does not prove that a search ran and
    // matched nothing.
    answer["result_count"] = regex_analysis::model::get_result_count(entry.tree, node_id).value_or(0);
    answer["parent_id"] = node->parent_id ? nlohmann::json(*node->parent_id) : nlohmann::json(nullptr);
    answer["children"] = node->children;
    answer["capture_max"] = node->capture_max_text;
    answer["tip"] =
        "Use this node_id with add_search (as parent_id), add_transformation, set_replacement, or add_chart.";
    answer["capture_tip"] =
        "Named captures from capture_max can be used as capture_ref in add_transformation (prefix with $ or use "
        "numeric index).";
    return protocol::json_content(answer);
  });
}

ToolOutcome get_selected_capture(const McpState& state) {
  QV_TRY_ASSIGN(const Selection selected, selection_of(state));
  if (!selected.capture_ref) {
    return error(
        "No capture group is currently focused in the Transformation Actions panel. Ask the user to click a capture "
        "group row (e.g. '$3 (addr)') in the Transformation Actions panel first.");
  }
  // The session of the selection takes precedence over the active one, which steps in when the
  // selection names none. get_selected_node has no such fallback.
  const std::optional<std::string> session_id = selected.session_id ? selected.session_id : selected.active_session;
  if (!session_id) return error("No active session. Call set_context first.");
  if (!selected.node_id) return error("No node selected. Click a node in the Regex Hierarchy panel first.");
  // capture_max_text is looked up by keys without "$", whereas the answer returns the reference as
  // it was selected.
  const std::string key = without_leading_dollars(*selected.capture_ref);

  // Stays null when the session, the node or the key is not found. The example is an extra, so its
  // absence does not fail the call; a failed lock still does.
  nlohmann::json example = nullptr;
  {
    auto sessions = state.sessions()->lock();
    if (!sessions.ok()) return std::move(sessions).take_error();
    if (auto* entry = (**sessions).get_session_mut(*session_id)) {
      if (const auto* node = entry->tree.find_node(*selected.node_id)) {
        const auto found = node->capture_max_text.find(key);
        // The text is copied while the lock is held, because the iterator points into a node that
        // others may change once the block ends.
        if (found != node->capture_max_text.end()) example = found->second;
      }
    }
  }
  nlohmann::json answer = nlohmann::json::object();
  answer["session_id"] = *session_id;
  answer["node_id"] = *selected.node_id;
  answer["capture_ref"] = *selected.capture_ref;
  answer["example_value"] = std::move(example);
  // With "$3" selected, the tip recommends "$3" for a direct action, a duplicate on "3", and
  // transformations on that duplicate as "3.1".
  answer["tip"] = fmt::format(
      "Use capture_ref \"{}\" in add_transformation to act on this capture. For duplicate: add duplicate on \"{}\", "
      "then transforms on \"{}.1\".",
      *selected.capture_ref, key, key);
  return protocol::json_content(answer);
}

// The description is optional here. The answer takes it from the created marker, not from the
// arguments, so the caller sees what was stored.
ToolOutcome add_marker(const McpState& state, const std::string& session_id, const nlohmann::json& args) {
  QV_TRY_ASSIGN(const std::string node_id, argument::required_text(args, "node_id"));
  QV_TRY_ASSIGN(const uint64_t line_index, argument::required_count(args, "line_index"));
  QV_TRY_ASSIGN(const auto marker, commands::ra_add_marker(*state.sessions(), session_id, node_id, line_index,
                                                           argument::text(args, "description")));
  state.emit_markers_changed(session_id);
  nlohmann::json answer = nlohmann::json::object();
  answer["marker_id"] = marker.id;
  answer["node_id"] = node_id;
  answer["line_index"] = line_index;
  answer["description"] = marker.description;
  // In a fmt string a doubled brace prints one brace, so the four opening braces print two. For
  // marker id m1 the text reads {{report:marker m1}}, the form to paste into a template.
  answer["message"] = fmt::format(
      "Marker '{}' added to node '{}' at result line {}. Visible in the Marker Table panel. Reference in report "
      "templates as {{{{report:marker {}}}}}.",
      marker.description, node_id, line_index, marker.id);
  return protocol::json_content(answer);
}

ToolOutcome list_markers(const McpState& state, const std::string& session_id) {
  QV_TRY_ASSIGN(const nlohmann::ordered_json listed, commands::ra_get_markers(*state.sessions(), session_id));
  nlohmann::json markers = nlohmann::json::array();
  // Renames the command's camelCase keys to the snake_case the tools use: nodeId becomes node_id
  // and lineIndex becomes line_index. Other fields of a marker are left out.
  for (const auto& marker : listed) {
    markers.push_back({{"id", marker["id"]},
                       {"description", marker["description"]},
                       {"node_id", marker["nodeId"]},
                       {"line_index", marker["lineIndex"]}});
  }
  nlohmann::json answer = nlohmann::json::object();
  // The count has to be taken before the array is moved into the answer on the next line.
  answer["count"] = markers.size();
  answer["markers"] = std::move(markers);
  return protocol::json_content(answer);
}

ToolOutcome delete_marker(const McpState& state, const std::string& session_id, const nlohmann::json& args) {
  QV_TRY_ASSIGN(const std::string marker_id, argument::required_text(args, "marker_id"));
  // A failure returns here, so no change event goes out for a marker that was not deleted.
  QV_TRY_STATUS(commands::ra_delete_marker(*state.sessions(), session_id, marker_id));
  state.emit_markers_changed(session_id);
  return protocol::json_content({{"message", fmt::format("Marker '{}' deleted.", marker_id)}});
}

// Replaces the text of an existing marker; unlike in add_marker, the description is required. The
// answer repeats the text that was passed in.
ToolOutcome update_marker(const McpState& state, const std::string& session_id, const nlohmann::json& args) {
  QV_TRY_ASSIGN(const std::string marker_id, argument::required_text(args, "marker_id"));
  QV_TRY_ASSIGN(std::string description, argument::required_text(args, "description"));
  QV_TRY_STATUS(commands::ra_update_marker(*state.sessions(), session_id, marker_id, description));
  state.emit_markers_changed(session_id);
  nlohmann::json answer = nlohmann::json::object();
  answer["marker_id"] = marker_id;
  // Moving is fine at this point because the command above was the last other user of the text.
  answer["description"] = std::move(description);
  answer["message"] = "Marker updated.";
  return protocol::json_content(answer);
}

}  // namespace qv::mcp::tools::context
