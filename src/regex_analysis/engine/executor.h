#pragma once
// Running an analysis tree over a text source. The engine works on the run's private copy of the
// tree, synchronously on the caller's thread; only independent top-level branches and sibling
// subtrees without variables run as parallel jobs (scoped_workers.h), each on its own tree copy, and
// their outputs are merged back in a fixed order so results never depend on thread timing.
#include "base/result.h"
#include "file_model/text_buffer.h"
#include "regex_analysis/engine/run_stats.h"
#include "regex_analysis/engine/variable_refs.h"
#include "regex_analysis/model/regex_tree.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace qv::regex_analysis::executor {

// What every node of one branch shares; children run on the same thread get it unchanged.
struct RunContext {
  file_model::TextBuffer& source;
  std::optional<std::string> source_path;  // the file behind `source`; absent for text in memory
  RunStats& stats;
  const CancelFlag& cancel;
  const ProgressFn& progress;
  const VarMap& user_vars;
  VarMap& global_vars;
  VarMap& local_vars;
  VarMap& run_state;
  bool parallel = false;
  size_t worker_cap = 1;         // at least 1
  std::uint64_t result_cap = 0;  // per search; 0 = none

  // The same context for another top-level branch, which gets local variables of its own.
  RunContext with_local_vars(VarMap& locals) const {
    return {source,      source_path, stats,     cancel,   progress,   user_vars,
            global_vars, locals,      run_state, parallel, worker_cap, result_cap};
  }
};

// A node's run ended normally or stopped at the cancel flag; errors end the whole run.
struct NodeOutcome {
  bool cancelled = false;
};

// Runs the node, then its subtree depth first. Rows already stored stay when it fails.
Result<NodeOutcome> execute_node(model::RegexTree& tree, const std::string& node_id, const RunContext& context);

struct RunSettings {
  bool parallel = false;
  size_t worker_cap = 0;         // 0 = the thread budget (one per online processor by default)
  std::uint64_t result_cap = 0;  // per search; 0 = none
};

// Runs the subtree of `node_id`, or every top-level branch in dependency layers for the root.
// Variables assigned by the run become computed variables of the tree (also when cancelled).
Result<RunStats> run_from_node(model::RegexTree& tree, const std::string& node_id, file_model::TextBuffer& source,
                               const std::optional<std::string>& source_path, const CancelFlag& cancel,
                               const ProgressFn& progress, const RunSettings& settings);

}  // namespace qv::regex_analysis::executor
