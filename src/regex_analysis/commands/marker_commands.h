#pragma once
// The session's markers: bookmarks on result rows, kept in the order the user arranges them.
#include "base/result.h"
#include "regex_analysis/model/records.h"
#include "regex_analysis/model/session_access.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <string>

namespace qv::regex_analysis::commands {

// A marker on row `line_index` of the node (not checked against the node's rows), appended last.
Result<model::MarkerEntry> ra_add_marker(SessionRegistry& state, const std::string& session_id,
                                         const std::string& node_id, uint64_t line_index,
                                         std::optional<std::string> description);
// Every marker in list order.
Result<nlohmann::ordered_json> ra_get_markers(SessionRegistry& state, const std::string& session_id);
Status ra_update_marker(SessionRegistry& state, const std::string& session_id, const std::string& marker_id,
                        std::string description);
// Swaps the marker with the one `direction` places away; outside the list nothing changes.
Status ra_move_marker(SessionRegistry& state, const std::string& session_id, const std::string& marker_id,
                      int32_t direction);
// Removes every marker with the id.
Status ra_delete_marker(SessionRegistry& state, const std::string& session_id, const std::string& marker_id);

}  // namespace qv::regex_analysis::commands
