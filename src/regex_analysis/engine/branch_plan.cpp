/*
 * Sorts the root's branches into layers by the global variables they read and write.
 * build_branch_plan collects each branch's keys through branch_io, notes the writer of each key,
 * links writers to readers, then takes off the branches that wait for nothing, layer by layer. A
 * branch is known by its index in `branches`, which `io`, `successors` and `in_degree` share.
 */
#include "regex_analysis/engine/branch_plan.h"

#include <algorithm>
#include <deque>
#include <map>

namespace qv::regex_analysis::executor {
namespace {

struct BranchIo {
  KeySet reads;
  KeySet writes;
};

bool runs_as_branch(const model::RegexTree& tree, const std::string& id) {
  const model::RegexNode* node = tree.find_node(id);
  // An id without a node passes. It has no reads or writes, so it ends up in the first layer.
  return node == nullptr || (node->enabled && node->node_kind == model::NodeKind::Search);
}

// What the branch's enabled search nodes read and write. Searches never substitute variables,
// so only templates and transformations count.
BranchIo branch_io(const model::RegexTree& tree, const std::string& branch_id) {
  BranchIo io;
  // Filled because the collectors need somewhere to put local names, then dropped: locals never
  // order branches.
  KeySet locals;
  std::vector<std::string> ids;
  collect_branch_node_ids(tree, branch_id, ids);
  for (const auto& id : ids) {
    const model::RegexNode* node = tree.find_node(id);
    if (node == nullptr || !node->enabled || node->node_kind != model::NodeKind::Search) continue;
    for (const auto& ref : extract_scoped_var_refs(node->replace_pattern)) {
      (ref.global ? io.reads : locals).insert(ref.key);
    }
    for (const auto& action : node->mapping_actions) {
      // Made anew for each action, so nothing left by the previous action's macros carries over.
      MacroGuard in_progress;
      collect_action_io(action, tree.macros, in_progress, io.reads, io.writes, locals);
    }
  }
  return io;
}

}  // namespace

Result<BranchPlan> build_branch_plan(const model::RegexTree& tree, const VarMap& user_vars) {
  const model::RegexNode* root = tree.find_node(tree.root_id);
  if (root == nullptr) return BranchPlan{};
  std::vector<std::string> branches;
  for (const auto& id : root->children) {
    if (runs_as_branch(tree, id)) branches.push_back(id);
  }

  std::vector<BranchIo> io;
  std::map<std::string, size_t> writer;
  for (size_t b = 0; b < branches.size(); ++b) {
    io.push_back(branch_io(tree, branches[b]));
    for (const auto& key : io[b].writes) {
      // emplace leaves an existing entry alone, so `it` still names the first writer for the
      // message.
      auto [it, inserted] = writer.emplace(key, b);
      if (!inserted) {
        return errorf("Invalid global variable configuration: '{}' is assigned by both '{}' and '{}'", key,
                      branches[it->second], branches[b]);
      }
    }
  }

  std::vector<std::vector<size_t>> successors(branches.size());
  std::vector<size_t> in_degree(branches.size(), 0);
  for (size_t b = 0; b < branches.size(); ++b) {
    for (const auto& key : io[b].reads) {
      if (io[b].writes.contains(key) || user_vars.contains(key)) continue;
      const auto it = writer.find(key);
      if (it == writer.end()) {
        return errorf("Global variable '{}' is read but never assigned and has no user default", key);
      }
      const size_t w = it->second;
      if (w == b) continue;
      auto& next = successors[w];
      // One link per pair, however many keys they share: if A writes X and Y and B reads both, B's
      // in-degree is 1, matching its single decrement below.
      if (std::find(next.begin(), next.end(), b) == next.end()) {
        next.push_back(b);
        ++in_degree[b];
      }
    }
  }

  BranchPlan plan;
  std::deque<size_t> ready;
  for (size_t b = 0; b < branches.size(); ++b) {
    if (in_degree[b] == 0) ready.push_back(b);
  }
  size_t placed = 0;
  while (!ready.empty()) {
    std::vector<std::string> layer;
    // The count is fixed before the loop, so a branch that becomes ready inside it waits for the
    // next layer. With A before B and C free, the layers are {A, C} and {B}.
    for (size_t n = ready.size(); n > 0; --n) {
      const size_t b = ready.front();
      ready.pop_front();
      layer.push_back(branches[b]);
      for (const size_t s : successors[b]) {
        if (--in_degree[s] == 0) ready.push_back(s);
      }
    }
    placed += layer.size();
    std::sort(layer.begin(), layer.end());
    plan.push_back(std::move(layer));
  }
  // Branches on a cycle, and those that depend on one, never reach in-degree 0 and so are never
  // placed.
  if (placed < branches.size()) return error("Cyclic global-variable dependencies detected between top-level branches");
  return plan;
}

}  // namespace qv::regex_analysis::executor
