/*
 * Reads and changes two stores of a session's tree: the variable table and the map of
 * regular-expression macros. User variables are addressed by a normalised key, computed before the
 * session is looked up, while macros use the name exactly as given. The listings are copied into
 * JSON inside the with_session callback, so the caller holds no reference into the session.
 */
#include "regex_analysis/commands/variable_commands.h"

#include "regex_analysis/model/value_lists.h"
#include "text/unicode.h"

#include <nlohmann/json.hpp>

namespace qv::regex_analysis::commands {

using session::SessionEntry;

Result<nlohmann::ordered_json> ra_get_variables(SessionRegistry& state, const std::string& session_id) {
  return with_session(state, session_id, [&](SessionEntry& entry) -> Result<nlohmann::ordered_json> {
    // Starts as an array so that an empty table gives [] and not null.
    nlohmann::ordered_json variables = nlohmann::ordered_json::array();
    for (const model::VarDescriptor& variable : entry.tree.variables.get_all()) {
      // nlohmann turns a braced list of pairs, each led by a string, into an object, so every
      // variable becomes one object with four members in this order.
      variables.push_back({{"name", variable.name},
                           {"value", variable.value},
                           {"readOnly", variable.read_only},
                           {"varType", model::enum_name(variable.var_type)}});
    }
    return variables;
  });
}

Status ra_set_user_variable(SessionRegistry& state, const std::string& session_id, const std::string& name,
                            std::string value) {
  // The same normalisation is used when deleting, so a variable can be removed under any spelling
  // that leads to the same key.
  const std::string key = model::normalize_user_var_name(name);
  if (key.empty()) return error("Variable name cannot be empty");
  return with_session(state, session_id, [&](SessionEntry& entry) -> Status {
    entry.tree.variables.set_user(key, std::move(value));
    return success();
  });
}

Status ra_delete_user_variable(SessionRegistry& state, const std::string& session_id, const std::string& name) {
  const std::string key = model::normalize_user_var_name(name);
  const std::string typed(text::trim_unicode(name));
  // With neither form of the name left there is nothing to remove, and success is returned even if
  // the session doesn't exist.
  if (key.empty() && typed.empty()) return success();
  return with_session(state, session_id, [&](SessionEntry& entry) -> Status {
    // Also under the name as typed, for a variable stored under a key that is not canonical.
    if (!key.empty()) entry.tree.variables.delete_user(key);
    // The comparison avoids a second delete under the same key when the trimmed name is already
    // canonical.
    if (!typed.empty() && typed != key) entry.tree.variables.delete_user(typed);
    return success();
  });
}

Status ra_set_regex_macro(SessionRegistry& state, const std::string& session_id, const std::string& name,
                          std::string pattern) {
  return with_session(state, session_id, [&](SessionEntry& entry) -> Status {
    // An existing macro of this name has its pattern replaced.
    entry.tree.regex_macros.insert_or_assign(name, std::move(pattern));
    return success();
  });
}

Status ra_delete_regex_macro(SessionRegistry& state, const std::string& session_id, const std::string& name) {
  return with_session(state, session_id, [&](SessionEntry& entry) -> Status {
    // A name that isn't in the map is no error.
    entry.tree.regex_macros.erase(name);
    return success();
  });
}

Result<nlohmann::ordered_json> ra_get_regex_macros(SessionRegistry& state, const std::string& session_id) {
  return with_session(state, session_id, [&](SessionEntry& entry) -> Result<nlohmann::ordered_json> {
    // An explicit object, so no macros gives {} and not null. ordered_json keeps insertion order,
    // so members follow the map's iteration order.
    nlohmann::ordered_json macros = nlohmann::ordered_json::object();
    for (const auto& [name, pattern] : entry.tree.regex_macros) macros[name] = pattern;
    return macros;
  });
}

}  // namespace qv::regex_analysis::commands
