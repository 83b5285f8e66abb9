/*
 * Folds a branch that ran on its own copy of the tree back into the run: node data by id, then
 * counters, then variables.
 */
#include "regex_analysis/engine/branch_output.h"

#include "regex_analysis/model/run_merge.h"

#include <vector>

namespace qv::regex_analysis::executor {

void merge_branch_output(model::RegexTree& tree, BranchRunOutput output, RunStats& stats, VarMap& global_vars,
                         VarMap& run_state) {
  // The branch's nodes as the run's tree lists them: nodes the copy added are not taken over.
  std::vector<std::string> ids;
  collect_branch_node_ids(tree, output.node_id, ids);
  for (const auto& id : ids) {
    model::RegexNode* node = tree.find_node(id);
    model::RegexNode* ran = output.tree.find_node(id);
    // An id found in only one of the two trees is skipped, so the run's node keeps its data.
    if (node == nullptr || ran == nullptr) continue;
    model::take_run_data(*node, *ran);
  }
  stats.regex_ops += output.stats.regex_ops;
  stats.action_ops += output.stats.action_ops;
  stats.total_results += output.stats.total_results;
  stats.cancelled = stats.cancelled || output.stats.cancelled;
  for (auto& warning : output.stats.warnings) stats.warnings.push_back(std::move(warning));
  // Existing keys are overwritten, so of two outputs with the same key the one merged last wins.
  for (const auto& [key, value] : output.run_state) {
    global_vars[key] = value;
    run_state[key] = value;
  }
}

}  // namespace qv::regex_analysis::executor
