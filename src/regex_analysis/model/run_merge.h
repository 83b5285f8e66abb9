#pragma once
// How the results of a run, made on a copy of a session's tree, join the session's live tree,
// which the user (or an agent) may have edited while the run went on.
#include "regex_analysis/model/regex_tree.h"

namespace qv::regex_analysis::model {

// `into` takes over the run data of `from`: rows, spill handle, widest capture texts and state.
// The revision of `into` is raised so cached views of its old rows are not reused.
void take_run_data(RegexNode& into, RegexNode& from);

// Merges into `live` what the run changed in `ran`, a copy of the tree that was `before` when the
// run started. Only nodes whose run data the run changed are touched, each by id:
// - a node deleted during the run stays deleted (spill files the run wrote for it are removed);
// - a node whose run inputs (its search settings or an ancestor's, the tree's macros) changed
//   during the run keeps the edit and its own rows, takes nothing of the run and reads as stale;
// - any other node takes the run's data; spill files the run wrote for it become its own pair.
// Nodes added during the run are left alone. The run's computed variables replace the live
// tree's; user variables stay as the live tree has them.
void merge_run_results(RegexTree& live, const RegexTree& before, RegexTree& ran);

// What the run made is let go, none of it merged: the spill files it wrote are removed.
void drop_run_results(const RegexTree& before, const RegexTree& ran);

}  // namespace qv::regex_analysis::model
