#pragma once
// What a branch run on a thread of its own hands back, and how it joins the run's tree.
#include "regex_analysis/engine/run_stats.h"
#include "regex_analysis/engine/variable_refs.h"
#include "regex_analysis/model/regex_tree.h"

#include <string>

namespace qv::regex_analysis::executor {

struct BranchRunOutput {
  std::string node_id;
  model::RegexTree tree;  // the thread's copy after its run
  RunStats stats;         // `cancelled` set from the branch's outcome
  VarMap run_state;
};

// The tree's nodes of the branch take over the output's run data; counters, warnings and the
// cancelled flag join `stats`; the output's run state goes into `global_vars` and `run_state`.
void merge_branch_output(model::RegexTree& tree, BranchRunOutput output, RunStats& stats, VarMap& global_vars,
                         VarMap& run_state);

}  // namespace qv::regex_analysis::executor
