#pragma once
// What a branch run on a thread of its own hands back, and how it joins the run's tree.
#include "regex_analysis/engine/executor.h"
#include "regex_analysis/engine/run_stats.h"
#include "regex_analysis/engine/variable_refs.h"
#include "regex_analysis/model/regex_tree.h"

#include <string>
#include <vector>

namespace qv::regex_analysis::executor {

struct BranchRunOutput {
  std::string node_id;
  model::RegexTree tree;  // the thread's copy after its run
  RunStats stats;         // `cancelled` set from the branch's outcome
  VarMap run_state;
};

// The in-memory rows of those of the nodes that have some let go, each node left idle.
void clear_rows_of(model::RegexTree& tree, const std::vector<std::string>& node_ids);

// What a worker's context tells when one of its nodes' re-run is under way: the copy was cloned
// without rows, so `origin`, the tree it was cloned from, lets go of the nodes' old rows, then
// whoever `outer` tells (the holders above `origin`). Workers of one chunk call it at once, each
// for nodes of its own branch, while the thread that owns `origin` waits for them.
RowsReplacedFn letting_go_in_origin(model::RegexTree& origin, const RowsReplacedFn* outer);

// The tree's nodes of the branch take over the output's run data; counters, warnings and the
// cancelled flag join `stats`; the output's run state goes into `global_vars` and `run_state`.
void merge_branch_output(model::RegexTree& tree, BranchRunOutput output, RunStats& stats, VarMap& global_vars,
                         VarMap& run_state);

}  // namespace qv::regex_analysis::executor
