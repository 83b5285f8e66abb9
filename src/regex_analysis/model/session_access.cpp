/*
 * Supplies the shared "not found" errors and the lookups that turn a missing session or node into
 * one.
 */
#include "regex_analysis/model/session_access.h"

namespace qv::regex_analysis {

Error session_not_found(std::string_view session_id) { return errorf("Session '{}' not found", session_id); }

Error node_not_found(std::string_view node_id) { return errorf("Node '{}' not found", node_id); }

Result<model::RegexTree> copy_session_tree(SessionRegistry& registry, const std::string& session_id) {
  // The tree is copied into the Result while with_session still holds the lock.
  return with_session(registry, session_id,
                      [](session::SessionEntry& entry) -> Result<model::RegexTree> { return entry.tree; });
}

// The pointer refers into `tree` and must not outlive it.
Result<model::RegexNode*> require_node(model::RegexTree& tree, std::string_view node_id) {
  model::RegexNode* node = tree.find_node(node_id);
  if (node == nullptr) return node_not_found(node_id);
  return node;
}

}  // namespace qv::regex_analysis
