/*
 * Runs the children of one parent in chunks, each child's subtree as a job on its own clone of the
 * tree. A job first puts the parent's rows into its clone, then executes the child there and
 * answers with the clone, its stats and its run state. The calling thread merges these outputs
 * into the real tree between chunks, so no merge runs beside a job.
 */
#include "regex_analysis/engine/sibling_group.h"

#include "file_model/in_memory_buffer_manager.h"
#include "regex_analysis/engine/branch_output.h"
#include "regex_analysis/engine/scoped_workers.h"
#include "regex_analysis/model/result_access.h"

namespace qv::regex_analysis::executor {

Result<NodeOutcome> run_sibling_group(model::RegexTree& tree, const std::string& parent_id,
                                      const std::vector<std::string>& children, const RunContext& context) {
  const model::RegexNode* parent = tree.find_node(parent_id);
  if (parent == nullptr) return errorf("Node '{}' not found", parent_id);
  // Read once, as an inline child would read them; the parent's own rows stay untouched. Spilled
  // rows stay in their file, which each worker reads a block at a time as an inline child does.
  const disk_results::DiskResults* spilled = model::spilled_rows_for_child_search(*parent);
  // Left empty for spilled rows, so that run_child hands over exactly one of the two forms.
  const model::ResultRows shared = spilled ? model::ResultRows{} : model::parent_results_for_child_search(*parent);
  const std::string file_id = context.source.metadata().fileId;
  const ProgressFn silent = [](const std::string&) {};

  const auto run_child = [&](const std::string& child_id, model::RegexTree copy,
                             const VarMap& globals_at_start) -> Result<BranchRunOutput> {
    // Nodes below a top-level branch read their parent's rows, never the source: an empty source
    // only carries the file id.
    auto source = file_model::InMemoryBufferManager::from_text(file_id, "(sub-branch)", "");
    // This reference points into copy, so it must not be used once copy is moved into output
    // below.
    model::RegexNode& parent_copy = *copy.find_node(parent_id);
    if (spilled) {
      parent_copy.disk_results = *spilled;
    } else {
      parent_copy.shared_rows = shared;
    }
    BranchRunOutput output{child_id, std::move(copy), {}, {}};
    // Changes to the globals and locals end with the job, because the output has no place for
    // them.
    VarMap global_copy = globals_at_start;
    VarMap local_vars;
    const RunContext worker{*source,     std::nullopt, output.stats,     context.cancel, silent, context.user_vars,
                            global_copy, local_vars,   output.run_state, false,          1,      context.result_cap};
    QV_TRY_ASSIGN(NodeOutcome outcome, execute_node(output.tree, child_id, worker));
    output.stats.cancelled = outcome.cancelled;
    return output;
  };

  // With 5 children and a cap of 2 the chunks are [0,2), [2,4) and [4,5); the cap must be at least
  // 1 for the loop to advance.
  for (size_t start = 0; start < children.size(); start += context.worker_cap) {
    if (is_cancelled(context.cancel)) return NodeOutcome{true};
    const size_t end = std::min(children.size(), start + context.worker_cap);
    const VarMap globals_at_start = context.global_vars;
    std::vector<model::RegexTree> copies;
    copies.reserve(end - start);
    // Cloned before the jobs start and after earlier chunks were merged, so the clones come from a
    // tree that nobody is changing.
    for (size_t i = start; i < end; ++i) copies.push_back(tree.branch_clone(children[i]));
    auto outputs = run_scoped_jobs<BranchRunOutput>(
        end - start, [&](size_t i) { return run_child(children[start + i], std::move(copies[i]), globals_at_start); },
        "Sub-branch worker panicked");
    // Checks the whole chunk before merging: one failure leaves this chunk unmerged, while earlier
    // chunks stay merged.
    for (auto& output : outputs) {
      if (!output.ok()) return std::move(output).take_error();
    }
    for (auto& output : outputs) {
      merge_branch_output(tree, std::move(output).value(), context.stats, context.global_vars, context.run_state);
    }
  }
  return NodeOutcome{false};
}

}  // namespace qv::regex_analysis::executor
