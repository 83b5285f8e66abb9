#pragma once
// The order of a root run's top-level branches: a branch that reads a global variable runs after
// the branch that assigns it. Branches of one layer do not depend on each other and may run at the
// same time.
#include "base/result.h"
#include "regex_analysis/engine/variable_refs.h"
#include "regex_analysis/model/regex_tree.h"

#include <string>
#include <vector>

namespace qv::regex_analysis::executor {

// Layers in execution order; each layer's branch ids sorted byte by byte.
using BranchPlan = std::vector<std::vector<std::string>>;

// Plans the enabled search children of the root (ids naming no node are kept: running them
// fails). Fails when two branches assign one global variable, when a branch reads a global
// variable that nothing assigns and the user has not defined, or on a dependency cycle.
Result<BranchPlan> build_branch_plan(const model::RegexTree& tree, const VarMap& user_vars);

}  // namespace qv::regex_analysis::executor
