#pragma once
// Consecutive children of a top-level branch whose subtrees touch no variables, run at the same
// time: each child's subtree on a worker thread with its own copy of the tree, the branch's rows
// shared read-only, the outputs merged in child order. Order cannot change such subtrees' results.
#include "regex_analysis/engine/executor.h"

#include <string>
#include <vector>

namespace qv::regex_analysis::executor {

// `children` (two or more, in order) are children of `parent_id`, which has already run. Runs
// them in chunks of at most the context's worker cap; workers send no progress texts.
Result<NodeOutcome> run_sibling_group(model::RegexTree& tree, const std::string& parent_id,
                                      const std::vector<std::string>& children, const RunContext& context);

}  // namespace qv::regex_analysis::executor
