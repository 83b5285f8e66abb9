/*
 * Edits the transformations and macros held in a session's tree. Each command passes with_session
 * a lambda that works on the session's entry, and the lambda's result becomes the command's
 * answer. Transformation commands leave the work and its errors to the tree's own methods. Macro
 * commands change the tree's macro map directly, keeping each macro's own name equal to its key.
 */
#include "regex_analysis/commands/transformation_commands.h"

#include "regex_analysis/model/record_json.h"

#include <nlohmann/json.hpp>

#include <utility>

namespace qv::regex_analysis::commands {

using session::SessionEntry;

Result<std::string> ra_add_action(SessionRegistry& sessions, const std::string& session_id, const std::string& node_id,
                                  size_t capture_group, const std::optional<std::string>& capture_ref,
                                  model::ActionType action_type, model::ActionParams params) {
  // The lambda captures by reference and moves `params` out of this frame, so it must run once and
  // before this function returns.
  return with_session(sessions, session_id, [&](SessionEntry& session) -> Result<std::string> {
    QV_TRY_ASSIGN(std::string id, session.tree.add_action(node_id, capture_group, action_type, std::move(params)));
    // The tree's add_action takes no capture_ref, so it is set afterwards on the last entry of the
    // node's list. This holds only while add_action appends. The unchecked find_node relies on the
    // line above having returned early for a failed add.
    session.tree.find_node(node_id)->mapping_actions.back().capture_ref = capture_ref;
    return id;
  });
}

Status ra_update_action(SessionRegistry& sessions, const std::string& session_id, const std::string& action_id,
                        model::ActionParams params) {
  return with_session(sessions, session_id,
                      [&](SessionEntry& session) { return session.tree.update_action(action_id, std::move(params)); });
}

Status ra_delete_action(SessionRegistry& sessions, const std::string& session_id, const std::string& action_id) {
  return with_session(sessions, session_id,
                      [&](SessionEntry& session) { return session.tree.delete_action(action_id); });
}

Status ra_move_action(SessionRegistry& sessions, const std::string& session_id, const std::string& action_id,
                      int32_t direction) {
  return with_session(sessions, session_id,
                      [&](SessionEntry& session) { return session.tree.move_action(action_id, direction); });
}

Status ra_set_actions(SessionRegistry& sessions, const std::string& session_id, const std::string& node_id,
                      std::vector<model::MappingAction> actions) {
  return with_session(sessions, session_id,
                      [&](SessionEntry& session) { return session.tree.set_actions(node_id, std::move(actions)); });
}

Status ra_add_macro(SessionRegistry& sessions, const std::string& session_id, const std::string& name) {
  return with_session(sessions, session_id, [&](SessionEntry& session) -> Status {
    // The name goes in twice, as key and as field, because the listing serialises the macro value
    // alone. Adding a name already in use empties that macro.
    session.tree.macros.insert_or_assign(name, model::ActionMacro{name, {}});
    return success();
  });
}

Status ra_update_macro(SessionRegistry& sessions, const std::string& session_id, const std::string& name,
                       std::vector<model::MappingAction> actions) {
  return with_session(sessions, session_id, [&](SessionEntry& session) -> Status {
    const auto macro = session.tree.macros.find(name);
    // An unknown name still reports success, so the caller can't tell from the status that nothing
    // was stored.
    if (macro != session.tree.macros.end()) macro->second.actions = std::move(actions);
    return success();
  });
}

Status ra_rename_macro(SessionRegistry& sessions, const std::string& session_id, const std::string& old_name,
                       const std::string& new_name) {
  return with_session(sessions, session_id, [&](SessionEntry& session) -> Status {
    auto& macros = session.tree.macros;
    // Taking the entry out before storing it makes renaming a macro to its own name harmless: it
    // leaves the map and goes back under the same key. Storing first and erasing afterwards would
    // lose it.
    auto node = macros.extract(old_name);
    // An empty handle means there is no macro `old_name`; a macro already under `new_name` is then
    // left alone.
    if (!node) return success();
    node.mapped().name = new_name;
    macros.insert_or_assign(new_name, std::move(node.mapped()));
    return success();
  });
}

Status ra_delete_macro(SessionRegistry& sessions, const std::string& session_id, const std::string& name) {
  return with_session(sessions, session_id, [&](SessionEntry& session) -> Status {
    // Erasing an absent name does nothing and counts as success.
    session.tree.macros.erase(name);
    return success();
  });
}

Result<nlohmann::ordered_json> ra_get_macros(SessionRegistry& sessions, const std::string& session_id) {
  return with_session(sessions, session_id, [&](SessionEntry& session) -> Result<nlohmann::ordered_json> {
    // Created explicitly as an array, so that a session without macros gives [] and not null.
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const auto& [name, macro] : session.tree.macros) list.push_back(model::to_json(macro));
    return list;
  });
}

Result<std::vector<std::string>> ra_get_macro_names(SessionRegistry& sessions, const std::string& session_id) {
  return with_session(sessions, session_id, [&](SessionEntry& session) -> Result<std::vector<std::string>> {
    // Names are copied out in the map's own iteration order, the same order that ra_get_macros
    // lists them in.
    std::vector<std::string> names;
    for (const auto& [name, macro] : session.tree.macros) names.push_back(name);
    return names;
  });
}

}  // namespace qv::regex_analysis::commands
