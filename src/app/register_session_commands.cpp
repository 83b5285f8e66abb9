/*
 * Fills the command table with the calls that work on analysis sessions: the session itself, its
 * node tree, saved files, markers, variables and regex macros. Every entry gives table.sync a
 * command name, the function that serves it and one reader per argument, in the order of the
 * function's parameters. state<SessionRegistry>() hands over the shared registry, while the
 * required and optional readers take named fields from the call.
 */
#include "app/commands.h"
#include "regex_analysis/commands/marker_commands.h"
#include "regex_analysis/commands/session_commands.h"
#include "regex_analysis/commands/session_files.h"
#include "regex_analysis/commands/variable_commands.h"
#include "regex_analysis/model/record_json.h"

namespace qv::app {

// Field names are matched as text when a call arrives, so renaming one here without its caller
// makes a required field go missing with no compile error. The readers are positional: two
// neighbouring strings swapped here could still compile and reach the function in each other's
// place.
void register_session_commands(commands::CommandTable& table) {
  using namespace commands;
  using namespace regex_analysis::commands;
  using regex_analysis::SessionRegistry;
  namespace model = regex_analysis::model;
  // Readers for values that are not plain JSON scalars. Passed next to the field name, each one
  // fixes the argument's type, so required("searchType", search_type) needs no template argument.
  const auto search_type = &model::read_enum<model::SearchType>;
  const auto result_view = &model::read_enum<model::NodeResultView>;
  const auto table_config = &model::read_as<model::TableConfig>;

  // Takes a file id because no session exists yet; the entries below that work on a session find
  // it by sessionId.
  table.sync("ra_create_session", &ra_create_session, state<SessionRegistry>(), required<std::string>("fileId"));
  table.sync("ra_clone_session", &ra_clone_session, state<SessionRegistry>(), required<std::string>("sessionId"));
  table.sync("ra_remove_session", &ra_remove_session, state<SessionRegistry>(), required<std::string>("sessionId"));
  table.sync("ra_reset_for_file", &ra_reset_for_file, state<SessionRegistry>(), required<std::string>("sessionId"),
             required<std::string>("fileId"));
  table.sync("ra_reset_session_to_blank", &ra_reset_session_to_blank, state<SessionRegistry>(),
             required<std::string>("sessionId"));
  table.sync("ra_is_dirty", &ra_is_dirty, state<SessionRegistry>(), required<std::string>("sessionId"));
  table.sync("ra_get_tree", &ra_get_tree, state<SessionRegistry>(), required<std::string>("sessionId"));
  table.sync("ra_add_node", &ra_add_node, state<SessionRegistry>(), required<std::string>("sessionId"),
             required<std::string>("parentId"), required<std::string>("pattern"), required<std::string>("replacement"),
             required("searchType", search_type));
  // replacement stands between optional fields because the readers follow the parameter order, not
  // a grouping into required and optional. A call may leave out extraPatterns, extraReplacements,
  // resultView and tableConfig, but not summary.
  table.sync("ra_update_node", &ra_update_node, state<SessionRegistry>(), required<std::string>("sessionId"),
             required<std::string>("nodeId"), required<std::string>("pattern"),
             optional<std::vector<std::string>>("extraPatterns"),
             optional<std::vector<std::string>>("extraReplacements"), required<std::string>("replacement"),
             required("searchType", search_type), optional("resultView", result_view),
             optional("tableConfig", table_config), required<std::string>("summary"));
  // The direction is signed, so one command can cover moves both ways.
  table.sync("ra_move_node", &ra_move_node, state<SessionRegistry>(), required<std::string>("sessionId"),
             required<std::string>("nodeId"), required<int32_t>("direction"));
  table.sync("ra_copy_subtree", &ra_copy_subtree, state<SessionRegistry>(), required<std::string>("sessionId"),
             required<std::string>("sourceNodeId"), required<std::string>("targetParentId"));
  table.sync("ra_delete_node", &ra_delete_node, state<SessionRegistry>(), required<std::string>("sessionId"),
             required<std::string>("nodeId"));
  table.sync("ra_set_node_enabled", &ra_set_node_enabled, state<SessionRegistry>(), required<std::string>("sessionId"),
             required<std::string>("nodeId"), required<bool>("enabled"));
  // Each bound is optional by itself: a call may give startLine, endLine, both or neither.
  table.sync("ra_set_node_range", &ra_set_node_range, state<SessionRegistry>(), required<std::string>("sessionId"),
             required<std::string>("nodeId"), optional<uint64_t>("startLine"), optional<uint64_t>("endLine"));
  table.sync("ra_set_node_window", &ra_set_node_window, state<SessionRegistry>(), required<std::string>("sessionId"),
             required<std::string>("nodeId"), required<std::string>("startToken"), required<std::string>("endToken"),
             optional<uint32_t>("linesBeforeStart"), optional<uint32_t>("linesAfterEnd"));
  // Unlike the window's line counts above, both context counts are required; the separator alone
  // may be left out.
  table.sync("ra_set_node_context", &ra_set_node_context, state<SessionRegistry>(), required<std::string>("sessionId"),
             required<std::string>("nodeId"), required<uint32_t>("linesBefore"), required<uint32_t>("linesAfter"),
             required<bool>("concatenate"), optional<std::string>("separator"));

  table.sync("ra_save", &ra_save, state<SessionRegistry>(), required<std::string>("sessionId"),
             required<std::string>("filePath"), optional<bool>("stripAiNodes"));
  // The one entry here that also receives the application handle. Its place after the registry
  // must match the function's parameters.
  table.sync("ra_load", &ra_load, state<SessionRegistry>(), app_handle(), required<std::string>("sessionId"),
             required<std::string>("filePath"));
  // The batch workspace and path commands declare no shared state: they work from the fields of
  // the call, so no session has to exist.
  table.sync("ra_save_batch_workspace", &ra_save_batch_workspace, required<std::string>("filePath"),
             required<std::string>("json"));
  table.sync("ra_load_batch_workspace", &ra_load_batch_workspace, required<std::string>("filePath"));
  table.sync("ra_path_exists", &ra_path_exists, required<std::string>("filePath"));

  // The description may be left out when a marker is added, but ra_update_marker below requires
  // one.
  table.sync("ra_add_marker", &ra_add_marker, state<SessionRegistry>(), required<std::string>("sessionId"),
             required<std::string>("nodeId"), required<uint64_t>("lineIndex"), optional<std::string>("description"));
  table.sync("ra_get_markers", &ra_get_markers, state<SessionRegistry>(), required<std::string>("sessionId"));
  table.sync("ra_update_marker", &ra_update_marker, state<SessionRegistry>(), required<std::string>("sessionId"),
             required<std::string>("markerId"), required<std::string>("description"));
  table.sync("ra_move_marker", &ra_move_marker, state<SessionRegistry>(), required<std::string>("sessionId"),
             required<std::string>("markerId"), required<int32_t>("direction"));
  table.sync("ra_delete_marker", &ra_delete_marker, state<SessionRegistry>(), required<std::string>("sessionId"),
             required<std::string>("markerId"));
  table.sync("ra_get_variables", &ra_get_variables, state<SessionRegistry>(), required<std::string>("sessionId"));
  // User variables and regex macros are addressed by name within a session, where nodes and
  // markers have ids.
  table.sync("ra_set_user_variable", &ra_set_user_variable, state<SessionRegistry>(),
             required<std::string>("sessionId"), required<std::string>("name"), required<std::string>("value"));
  table.sync("ra_delete_user_variable", &ra_delete_user_variable, state<SessionRegistry>(),
             required<std::string>("sessionId"), required<std::string>("name"));
  // A regex macro is set from a name and one pattern text; ra_update_macro in the transformation
  // commands takes a list of actions instead.
  table.sync("ra_set_regex_macro", &ra_set_regex_macro, state<SessionRegistry>(), required<std::string>("sessionId"),
             required<std::string>("name"), required<std::string>("pattern"));
  table.sync("ra_delete_regex_macro", &ra_delete_regex_macro, state<SessionRegistry>(),
             required<std::string>("sessionId"), required<std::string>("name"));
  table.sync("ra_get_regex_macros", &ra_get_regex_macros, state<SessionRegistry>(), required<std::string>("sessionId"));
}

}  // namespace qv::app
