/*
 * Passes marker requests on to the tree of the named session. Each command runs inside
 * with_session and returns what the tree's own method answers; only the listing is put together
 * here, as JSON in the tree's order.
 */
#include "regex_analysis/commands/marker_commands.h"

#include "regex_analysis/model/record_json.h"

#include <nlohmann/json.hpp>

namespace qv::regex_analysis::commands {

using session::SessionEntry;

Result<model::MarkerEntry> ra_add_marker(SessionRegistry& state, const std::string& session_id,
                                         const std::string& node_id, uint64_t line_index,
                                         std::optional<std::string> description) {
  return with_session(state, session_id, [&](SessionEntry& entry) {
    // The description is moved out of the parameter, so this callback can deliver it only once.
    return entry.tree.add_marker(node_id, static_cast<size_t>(line_index), std::move(description));
  });
}

Result<nlohmann::ordered_json> ra_get_markers(SessionRegistry& state, const std::string& session_id) {
  return with_session(state, session_id, [&](SessionEntry& entry) -> Result<nlohmann::ordered_json> {
    // An explicit array makes a session without markers answer [] instead of null.
    nlohmann::ordered_json markers = nlohmann::ordered_json::array();
    for (const model::MarkerEntry& marker : entry.tree.markers) markers.push_back(model::to_json(marker));
    return markers;
  });
}

Status ra_update_marker(SessionRegistry& state, const std::string& session_id, const std::string& marker_id,
                        std::string description) {
  return with_session(state, session_id,
                      [&](SessionEntry& entry) { return entry.tree.update_marker(marker_id, std::move(description)); });
}

Status ra_move_marker(SessionRegistry& state, const std::string& session_id, const std::string& marker_id,
                      int32_t direction) {
  // The sign of direction matters: 1 swaps with the next marker, -1 with the previous one.
  return with_session(state, session_id,
                      [&](SessionEntry& entry) { return entry.tree.move_marker(marker_id, direction); });
}

Status ra_delete_marker(SessionRegistry& state, const std::string& session_id, const std::string& marker_id) {
  return with_session(state, session_id, [&](SessionEntry& entry) { return entry.tree.delete_marker(marker_id); });
}

}  // namespace qv::regex_analysis::commands
