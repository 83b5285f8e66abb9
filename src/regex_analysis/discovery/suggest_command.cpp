/*
 * Finds the session and node, samples the node's rows and hands the lines to the tree builder.
 * Each failed step returns an error before the next one starts.
 */
#include "regex_analysis/discovery/suggest_command.h"

#include "regex_analysis/model/result_access.h"

namespace qv::regex_analysis::discovery {

Result<SuggestSearchesResult> ra_suggest_searches(SessionRegistry& sessions, const std::string& session_id,
                                                  const std::string& node_id, uint64_t offset, uint64_t limit,
                                                  uint64_t random_count, std::optional<uint32_t> random_seed) {
  QV_TRY_ASSIGN(auto lock, sessions.lock());
  auto* session = lock->get_session_mut(session_id);
  if (!session) return errorf("Session '{}' not found", session_id);
  // The node belongs to the session, so the pointer is used only while the lock is held.
  const model::RegexNode* node = session->tree.find_node(node_id);
  if (!node) return errorf("Node '{}' not found", node_id);
  const std::vector<std::string> lines =
      sample_lines(model::parent_results_for_child_search(*node), offset, limit, random_count, random_seed);
  // Stops an empty sample here, whether there were no rows or the offset lay past the last one.
  if (lines.empty()) return error("No results to analyse \u2014 run the parent search first.");
  return build_suggest_tree(lines);
}

}  // namespace qv::regex_analysis::discovery
