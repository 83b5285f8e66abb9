/*
 * Adds, lists, moves, edits and removes the actions of a node, whose list order is their order of
 * execution. Each call reads its required arguments first and then reaches the node through
 * change_node or with_node. Calls that name an action go through change_action, which turns the id
 * into a position just before the change, so callers never depend on an index from an earlier
 * listing. Capture references are resolved against the node's own search pattern, and their key
 * and group are stored together. Nothing here runs the node, so the answers ask for a new run.
 */
#include "mcp/tools/transformation_tools.h"

#include "base/uuid.h"
#include "mcp/protocol.h"
#include "mcp/tools/action_params.h"
#include "mcp/tools/arguments.h"
#include "mcp/tools/capture_ref.h"
#include "mcp/tools/display_name.h"
#include "mcp/tools/tree_access.h"
#include "regex_analysis/model/value_lists.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <type_traits>

namespace qv::mcp::tools::search {
namespace {

namespace model = regex_analysis::model;
using model::ActionParams;
using model::MappingAction;

// `params` as the call gave it; JSON null when absent.
const nlohmann::json& params_of(const nlohmann::json& arguments) {
  // Static because the function returns a reference, which has to stay valid after the return when
  // the call gave no params.
  static const nlohmann::json kAbsent;
  const nlohmann::json* params = argument::value(arguments, "params");
  return params ? *params : kAbsent;
}

// Position of the first action of the node's own list with that id; nested lists of a
// conditional are not looked into.
Result<size_t> action_index(const RegexNode& node, const std::string& action_id) {
  const auto& actions = node.mapping_actions;
  const auto found =
      std::find_if(actions.begin(), actions.end(), [&](const MappingAction& a) { return a.id == action_id; });
  // An empty list ends here too, so a position that is returned is always valid for the node it
  // was looked up on.
  if (found == actions.end()) return errorf("Action '{}' not found on node '{}'", action_id, node.id);
  return static_cast<size_t>(found - actions.begin());
}

// change_node, with change(node, position of the action).
template <typename Change>
auto change_action(const McpState& state, const std::string& session_id, const std::string& node_id,
                   const std::string& action_id, Change&& change) {
  using Outcome = std::invoke_result_t<Change&, RegexNode&, size_t>;
  // The lookup happens inside the callback, on the same node that is then changed; a position
  // found earlier could be out of date. An unknown id returns before `change` is called, and the
  // explicit Outcome type lets that error and the result of `change` share one return type.
  return change_node(state, session_id, node_id, [&](RegexNode& node, SessionEntry&) -> Outcome {
    QV_TRY_ASSIGN(const size_t index, action_index(node, action_id));
    return change(node, index);
  });
}

// Every field of `given` that is set replaces the stored one; the others keep their values.
template <auto... Fields>
void take_set_fields(ActionParams& stored, ActionParams& given) {
  ((given.*Fields ? void(stored.*Fields = std::move(given.*Fields)) : void()), ...);
}

// The list names the fields an edit can replace; a field left out of it would keep its stored
// value whatever the call gave. A nested action list that is given replaces the stored one as a
// whole and is not merged with it. As unset fields are skipped, an edit can overwrite a value but
// cannot clear one.
void take_given(ActionParams& stored, ActionParams given) {
  take_set_fields<&ActionParams::color, &ActionParams::text, &ActionParams::amount, &ActionParams::var_name,
                  &ActionParams::format, &ActionParams::find, &ActionParams::replace_with, &ActionParams::start,
                  &ActionParams::length, &ActionParams::input_base, &ActionParams::output_base,
                  &ActionParams::bit_width, &ActionParams::direction, &ActionParams::every_nth,
                  &ActionParams::condition_mode, &ActionParams::condition_operator, &ActionParams::condition_value,
                  &ActionParams::condition_value_source, &ActionParams::condition_numeric_format,
                  &ActionParams::condition_else_enabled, &ActionParams::true_actions, &ActionParams::false_actions,
                  &ActionParams::lhs_capture_ref, &ActionParams::rhs_capture_ref, &ActionParams::bigint_mode,
                  &ActionParams::capture_bases>(stored, given);
}

// Writes an explicit null, so that a key stays in the listing when its value is unset.
template <typename T>
nlohmann::json or_null(const std::optional<T>& value) {
  return value ? nlohmann::json(*value) : nlohmann::json(nullptr);
}

// The parameters agents are shown: always these eight keys, null when unset.
nlohmann::json listed_params(const ActionParams& params) {
  nlohmann::json listed = nlohmann::json::object();
  listed["color"] = or_null(params.color);
  listed["text"] = or_null(params.text);
  listed["find"] = or_null(params.find);
  listed["replace"] = or_null(params.replace_with);
  listed["amount"] = or_null(params.amount);
  listed["bit_width"] = or_null(params.bit_width);
  listed["format"] = or_null(params.format);
  // A math action keeps its expression in `text`.
  listed["expression"] = or_null(params.text);
  return listed;
}

// The index is the position at the time of listing and goes stale after a move or removal, while
// action_id stays with the action.
nlohmann::json listed_action(const MappingAction& action, size_t index) {
  nlohmann::json listed = nlohmann::json::object();
  listed["index"] = index;
  listed["action_id"] = action.id;
  listed["action_type"] = model::enum_name(action.action_type);
  // An action without a stored reference shows its group number as text: group 2 is listed as "2".
  listed["capture_ref"] = action.capture_ref.value_or(std::to_string(action.capture_group));
  listed["params"] = listed_params(action.params);
  return listed;
}

}  // namespace

// The action is prepared outside the node, and only the parts that depend on the search pattern
// are filled in by `append`. An unknown action type is refused before the node is looked up.
ToolOutcome add_transformation(const McpState& state, const std::string& session_id, const nlohmann::json& args) {
  QV_TRY_ASSIGN(const std::string node_id, argument::required_text(args, "node_id"));
  QV_TRY_ASSIGN(const std::string type_name, argument::required_text(args, "action_type"));
  QV_TRY_ASSIGN(const std::string reference, argument::required_text(args, "capture_ref"));
  const nlohmann::json& params = params_of(args);
  MappingAction action;
  QV_TRY_ASSIGN(action.action_type, parse_action_type(type_name));
  // Needs the parsed type from the line above, since the builder reads the parameters according to
  // the action type.
  action.params = build_action_params(action.action_type, params);
  action.id = random_uuid_v4();

  const auto append = [&](RegexNode& node, SessionEntry&) -> Status {
    // Checked before anything is resolved or appended, so a node of another kind keeps its list as
    // it was.
    if (node.node_kind != model::NodeKind::Search) {
      return errorf(
          "Node '{}' has kind '{}' — transformations only apply to Search nodes. Call get_tree to verify the "
          "correct node_id.",
          node_id, display_name(node.node_kind));
    }
    // Resolved here because it takes the node's pattern. An absent or empty value leaves what the
    // builder put into lhs_capture_ref.
    if (const auto lhs = argument::text(params, "lhsCaptureRef"); lhs && !lhs->empty()) {
      action.params.lhs_capture_ref = resolve_capture_ref(node.search_pattern, *lhs).key;
    }
    const StoredCaptureRef target = resolve_capture_ref(node.search_pattern, reference);
    action.capture_group = target.group;
    action.capture_ref = target.key;
    // Appended at the end, so the new action runs after the existing ones. It is copied, not
    // moved, because the message below still reads its id and capture_ref.
    node.mapping_actions.push_back(action);
    return success();
  };
  QV_TRY_STATUS(change_node(state, session_id, node_id, append));
  return protocol::text_content(fmt::format(
      "Transformation '{}' added to node '{}' targeting capture group {} (resolved from '{}'), action id={}. "
      "IMPORTANT: You must call run_search on node '{}' for the transformation to be applied to the results.",
      type_name, node_id, *action.capture_ref, reference, action.id, node_id));
}

ToolOutcome list_transformations(const McpState& state, const std::string& session_id, const nlohmann::json& args) {
  QV_TRY_ASSIGN(const std::string node_id, argument::required_text(args, "node_id"));
  QV_TRY_ASSIGN(nlohmann::json actions,
                with_node(state, session_id, node_id, [](RegexNode& node, SessionEntry&) -> Result<nlohmann::json> {
                  nlohmann::json listed = nlohmann::json::array();
                  for (size_t i = 0; i < node.mapping_actions.size(); ++i) {
                    listed.push_back(listed_action(node.mapping_actions[i], i));
                  }
                  return listed;
                }));
  nlohmann::json answer = nlohmann::json::object();
  answer["session_id"] = session_id;
  answer["node_id"] = node_id;
  // Counted before the next line moves the array away.
  answer["action_count"] = actions.size();
  answer["actions"] = std::move(actions);
  answer["note"] = "Actions execute in index order (0 first). Output of each action feeds the next.";
  return protocol::json_content(answer);
}

// Swaps the action with its neighbour, one step for each call. In A, B, C, moving C up gives A, C,
// B and returns index 1; reaching the top takes a second call.
ToolOutcome move_transformation(const McpState& state, const std::string& session_id, const nlohmann::json& args) {
  QV_TRY_ASSIGN(const std::string node_id, argument::required_text(args, "node_id"));
  QV_TRY_ASSIGN(const std::string action_id, argument::required_text(args, "action_id"));
  const std::optional<std::string> direction = argument::text(args, "direction");
  if (!direction) return error("Missing direction (\"up\" or \"down\")");
  const auto move = [&](RegexNode& node, size_t index) -> Result<size_t> {
    auto& actions = node.mapping_actions;
    // The direction is compared exactly, so "Up" is refused. This happens after the action was
    // found, so an unknown id is reported ahead of a wrong direction.
    if (*direction == "up") {
      if (index == 0) return errorf("Action '{}' is already at the top.", action_id);
      std::swap(actions[index], actions[index - 1]);
      return index - 1;
    }
    if (*direction == "down") {
      // Adding to the index avoids subtracting from an unsigned size. At the last position the
      // swap below would reach past the end of the list.
      if (index + 1 == actions.size()) return errorf("Action '{}' is already at the bottom.", action_id);
      std::swap(actions[index], actions[index + 1]);
      return index + 1;
    }
    return errorf("Invalid direction '{}'. Use \"up\" or \"down\".", *direction);
  };
  QV_TRY_ASSIGN(const size_t moved_to, change_action(state, session_id, node_id, action_id, move));
  return protocol::text_content(
      fmt::format("Action '{}' moved {} to index {}. Re-run the node to apply.", action_id, *direction, moved_to));
}

// Arguments that are absent leave their part of the action alone. The id and the position in the
// list do not change, so the order of execution stays the same.
ToolOutcome edit_transformation(const McpState& state, const std::string& session_id, const nlohmann::json& args) {
  QV_TRY_ASSIGN(const std::string node_id, argument::required_text(args, "node_id"));
  QV_TRY_ASSIGN(const std::string action_id, argument::required_text(args, "action_id"));
  const nlohmann::json& params = params_of(args);
  const std::optional<std::string> type_name = argument::text(args, "action_type");
  const std::optional<std::string> reference = argument::text(args, "capture_ref");
  const auto edit = [&](RegexNode& node, size_t index) -> Status {
    MappingAction& action = node.mapping_actions[index];
    if (type_name) {
      // Comes first for two reasons: an unknown type name ends the edit before any other field is
      // touched, and the builder below has to read the params for the new type. Without
      // action_type it uses the stored type.
      QV_TRY_ASSIGN(action.action_type, parse_action_type(*type_name));
    }
    if (reference) {
      const StoredCaptureRef target = resolve_capture_ref(node.search_pattern, *reference);
      // Key and group are replaced together, so that both keep pointing at the same capture.
      action.capture_ref = target.key;
      action.capture_group = target.group;
    }
    // The builder's defaults (a pad text, a lookup fallback) count as given and replace stored values.
    take_given(action.params, build_action_params(action.action_type, params));
    return success();
  };
  QV_TRY_STATUS(change_action(state, session_id, node_id, action_id, edit));
  return protocol::text_content(
      fmt::format("Action '{}' on node '{}' updated. Re-run the node to apply.", action_id, node_id));
}

// Later actions move down by one: removing B from A, B, C leaves C at index 1, and C then receives
// the output of A.
ToolOutcome remove_transformation(const McpState& state, const std::string& session_id, const nlohmann::json& args) {
  QV_TRY_ASSIGN(const std::string node_id, argument::required_text(args, "node_id"));
  QV_TRY_ASSIGN(const std::string action_id, argument::required_text(args, "action_id"));
  const auto remove = [](RegexNode& node, size_t index) -> Result<model::ActionType> {
    // Copied before the erase, which destroys the action; the message still names its type.
    const model::ActionType type = node.mapping_actions[index].action_type;
    node.mapping_actions.erase(node.mapping_actions.begin() + static_cast<std::ptrdiff_t>(index));
    return type;
  };
  QV_TRY_ASSIGN(const model::ActionType removed, change_action(state, session_id, node_id, action_id, remove));
  return protocol::text_content(fmt::format("Action '{}' ({}) removed from node '{}'. Re-run to apply.", action_id,
                                            display_name(removed), node_id));
}

}  // namespace qv::mcp::tools::search
