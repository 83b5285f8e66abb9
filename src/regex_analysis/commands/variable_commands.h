#pragma once
// The session's user variables and its regular-expression macros.
#include "base/result.h"
#include "regex_analysis/commands/session_access.h"

#include <nlohmann/json_fwd.hpp>

#include <string>
#include <string_view>

namespace qv::regex_analysis::commands {

// The canonical key "%g:{}%" of a user variable, whatever scope prefix or percent signs the user
// typed ("myVar", "%g:myVar%", " L:myVar ", "%u: myVar%" all give "%g:myVar%"); the empty text
// when no name is left. Pure: report generation calls it from any thread.
std::string normalize_user_var_name(std::string_view name);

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
