/*
 * Adds the commands for macros and node actions to the command table, in the same form as the
 * session commands: a name, the serving function and one reader per parameter. Every entry takes
 * the shared SessionRegistry and a sessionId. Two structured readers, actions and params, turn
 * JSON into model values before the function is called.
 */
#include "app/commands.h"
#include "regex_analysis/commands/transformation_commands.h"
#include "regex_analysis/model/record_json.h"

namespace qv::app {

void register_transformation_commands(commands::CommandTable& table) {
  using namespace commands;
  using namespace regex_analysis::commands;
  using regex_analysis::SessionRegistry;
  namespace model = regex_analysis::model;
  // A lambda, since read_list needs the element reader as a second argument while a field reader
  // is called with the JSON value alone. ra_update_macro and ra_set_actions share it.
  const auto actions = [](const json::Value& value) {
    return json::read_list<model::MappingAction>(value, &model::read_as<model::MappingAction>);
  };
  const auto params = &model::read_as<model::ActionParams>;
  table.sync("ra_get_macro_names", &ra_get_macro_names, state<SessionRegistry>(), required<std::string>("sessionId"));
  table.sync("ra_rename_macro", &ra_rename_macro, state<SessionRegistry>(), required<std::string>("sessionId"),
             required<std::string>("oldName"), required<std::string>("newName"));
  table.sync("ra_update_macro", &ra_update_macro, state<SessionRegistry>(), required<std::string>("sessionId"),
             required<std::string>("name"), required("actions", actions));
  table.sync("ra_delete_macro", &ra_delete_macro, state<SessionRegistry>(), required<std::string>("sessionId"),
             required<std::string>("name"));
  // Takes a name without actions; those arrive through ra_update_macro.
  table.sync("ra_add_macro", &ra_add_macro, state<SessionRegistry>(), required<std::string>("sessionId"),
             required<std::string>("name"));
  table.sync("ra_get_macros", &ra_get_macros, state<SessionRegistry>(), required<std::string>("sessionId"));
  table.sync("ra_set_actions", &ra_set_actions, state<SessionRegistry>(), required<std::string>("sessionId"),
             required<std::string>("nodeId"), required("actions", actions));
  table.sync("ra_move_action", &ra_move_action, state<SessionRegistry>(), required<std::string>("sessionId"),
             required<std::string>("actionId"), required<int32_t>("direction"));
  table.sync("ra_delete_action", &ra_delete_action, state<SessionRegistry>(), required<std::string>("sessionId"),
             required<std::string>("actionId"));
  // Has no actionType field, unlike ra_add_action: a call names an existing action and gives its
  // parameters.
  table.sync("ra_update_action", &ra_update_action, state<SessionRegistry>(), required<std::string>("sessionId"),
             required<std::string>("actionId"), required("params", params));
  // captureGroup is required even when the optional captureRef is given.
  table.sync("ra_add_action", &ra_add_action, state<SessionRegistry>(), required<std::string>("sessionId"),
             required<std::string>("nodeId"), required<size_t>("captureGroup"), optional<std::string>("captureRef"),
             required("actionType", &model::read_enum<model::ActionType>), required("params", params));
}

}  // namespace qv::app
