#pragma once
// The session's user variables and its regular-expression macros.
#include "base/result.h"
#include "regex_analysis/model/session_access.h"

#include <nlohmann/json_fwd.hpp>

#include <string>
#include <string_view>

namespace qv::regex_analysis::commands {

// Every variable of the table, {name, value, readOnly, varType}, in the table's own order.
Result<nlohmann::ordered_json> ra_get_variables(SessionRegistry& state, const std::string& session_id);
// Stores `value` unchanged as a user variable under the key of `name`, replacing any variable
// there. "Variable name cannot be empty" is answered before the session is looked for.
Status ra_set_user_variable(SessionRegistry& state, const std::string& session_id, const std::string& name,
                            std::string value);
// Removes the user variable under the key of `name`, and one stored under `name` as typed
// (trimmed) when that differs; computed variables stay. Nothing removed is no error.
Status ra_delete_user_variable(SessionRegistry& state, const std::string& session_id, const std::string& name);

// Names and patterns are stored as given: neither is checked.
Status ra_set_regex_macro(SessionRegistry& state, const std::string& session_id, const std::string& name,
                          std::string pattern);
Status ra_delete_regex_macro(SessionRegistry& state, const std::string& session_id, const std::string& name);
// name -> pattern.
Result<nlohmann::ordered_json> ra_get_regex_macros(SessionRegistry& state, const std::string& session_id);

}  // namespace qv::regex_analysis::commands
