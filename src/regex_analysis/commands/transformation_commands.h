#pragma once
// Editing a node's transformations and the session's transformation macros. Nothing runs here:
// only replacing a node's whole list marks the node and its descendants stale.
#include "base/result.h"
#include "regex_analysis/model/records.h"
#include "regex_analysis/model/session_access.h"

#include <nlohmann/json_fwd.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qv::regex_analysis::commands {

// The new transformation's id ("act_{}"), appended to the node's list with `capture_ref` set.
Result<std::string> ra_add_action(SessionRegistry& sessions, const std::string& session_id, const std::string& node_id,
                                  size_t capture_group, const std::optional<std::string>& capture_ref,
                                  model::ActionType action_type, model::ActionParams params);
// Replaces the transformation's parameters whole (no merge).
Status ra_update_action(SessionRegistry& sessions, const std::string& session_id, const std::string& action_id,
                        model::ActionParams params);
Status ra_delete_action(SessionRegistry& sessions, const std::string& session_id, const std::string& action_id);
// Swaps the transformation with the one `direction` places away; out of range changes nothing.
Status ra_move_action(SessionRegistry& sessions, const std::string& session_id, const std::string& action_id,
                      int32_t direction);
Status ra_set_actions(SessionRegistry& sessions, const std::string& session_id, const std::string& node_id,
                      std::vector<model::MappingAction> actions);

// Puts an empty macro under `name`, replacing one of that name.
Status ra_add_macro(SessionRegistry& sessions, const std::string& session_id, const std::string& name);
// Replaces an existing macro's transformations; an unknown name creates nothing.
Status ra_update_macro(SessionRegistry& sessions, const std::string& session_id, const std::string& name,
                       std::vector<model::MappingAction> actions);
// Moves macro `old_name` to `new_name` (replacing one there); transformations naming it are left.
Status ra_rename_macro(SessionRegistry& sessions, const std::string& session_id, const std::string& old_name,
                       const std::string& new_name);
Status ra_delete_macro(SessionRegistry& sessions, const std::string& session_id, const std::string& name);
// Every macro as {name, actions}.
Result<nlohmann::ordered_json> ra_get_macros(SessionRegistry& sessions, const std::string& session_id);
Result<std::vector<std::string>> ra_get_macro_names(SessionRegistry& sessions, const std::string& session_id);

}  // namespace qv::regex_analysis::commands
