#pragma once
// The commands that create, copy, reset and remove analysis sessions and edit a session's node
// tree. Each locks the session registry once for its whole body and answers the tree
// operation's own error texts unchanged.
#include "base/result.h"
#include "regex_analysis/model/records.h"
#include "regex_analysis/model/session_access.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qv::regex_analysis::commands {

// --- Sessions ---
Result<std::string> ra_create_session(SessionRegistry& state, const std::string& file_id);
Result<std::string> ra_clone_session(SessionRegistry& state, const std::string& session_id);
// Deletes the session's spill files, then forgets the session; an unknown id is no error.
Status ra_remove_session(SessionRegistry& state, const std::string& session_id);
// Re-targets the session at another open file and clears every node's run results.
Status ra_reset_for_file(SessionRegistry& state, const std::string& session_id, const std::string& file_id);
// A fresh tree under the session's id, recorded as saved.
Status ra_reset_session_to_blank(SessionRegistry& state, const std::string& session_id);
// False for an unknown session.
Result<bool> ra_is_dirty(SessionRegistry& state, const std::string& session_id);

// --- The tree ---
// Every node's view (root first), with each node's row count in its current view order.
Result<nlohmann::ordered_json> ra_get_tree(SessionRegistry& state, const std::string& session_id);
Result<std::string> ra_add_node(SessionRegistry& state, const std::string& session_id, const std::string& parent_id,
                                std::string pattern, std::string replacement, model::SearchType search_type);
Status ra_update_node(SessionRegistry& state, const std::string& session_id, const std::string& node_id,
                      std::string pattern, std::optional<std::vector<std::string>> extra_patterns,
                      std::optional<std::vector<std::string>> extra_replacements, std::string replacement,
                      model::SearchType search_type, std::optional<model::NodeResultView> result_view,
                      std::optional<model::TableConfig> table_config, std::string summary);
Status ra_move_node(SessionRegistry& state, const std::string& session_id, const std::string& node_id,
                    int32_t direction);
Result<std::string> ra_copy_subtree(SessionRegistry& state, const std::string& session_id,
                                    const std::string& source_node_id, const std::string& target_parent_id);
// Removes the node with its subtree and the spill files of the removed nodes.
Status ra_delete_node(SessionRegistry& state, const std::string& session_id, const std::string& node_id);
struct DeletedSubtree {
  size_t nodes = 0;
  size_t markers = 0;  // the markers that pointed into the removed nodes
};
// The same for a node that must exist ("Node '{}' not found"), answering what went.
Result<DeletedSubtree> delete_subtree(SessionRegistry& state, const std::string& session_id,
                                      const std::string& node_id);
Status ra_set_node_enabled(SessionRegistry& state, const std::string& session_id, const std::string& node_id,
                           bool enabled);

// --- Node settings applied at the next run (nothing is marked stale) ---
// Both ends absent removes the range.
Status ra_set_node_range(SessionRegistry& state, const std::string& session_id, const std::string& node_id,
                         std::optional<uint64_t> start_line, std::optional<uint64_t> end_line);
// A start token that is blank removes the window.
Status ra_set_node_window(SessionRegistry& state, const std::string& session_id, const std::string& node_id,
                          std::string start_token, std::string end_token, std::optional<uint32_t> lines_before_start,
                          std::optional<uint32_t> lines_after_end);
// Zero lines on both sides removes the context.
Status ra_set_node_context(SessionRegistry& state, const std::string& session_id, const std::string& node_id,
                           uint32_t lines_before, uint32_t lines_after, bool concatenate,
                           std::optional<std::string> separator);

}  // namespace qv::regex_analysis::commands
