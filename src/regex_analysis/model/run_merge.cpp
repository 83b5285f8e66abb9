#include "regex_analysis/model/run_merge.h"

#include "regex_analysis/model/spill_store.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <unordered_map>
#include <vector>

namespace qv::regex_analysis::model {
namespace {

// Whether the run stored or cleared anything in the node.
bool changed_by_run(const RegexNode& before, const RegexNode& ran) {
  return ran.results_revision != before.results_revision || ran.state != before.state ||
         ran.disk_results != before.disk_results;
}

// The settings a node's rows are made from. An ancestor's view (its table filters and order) also
// decides what its children search.
bool same_inputs(const NodeConfig& a, const NodeConfig& b, bool as_ancestor) {
  const bool own = a.parent_id == b.parent_id && a.enabled == b.enabled && a.node_kind == b.node_kind &&
                   a.search_pattern == b.search_pattern && a.extra_patterns == b.extra_patterns &&
                   a.replace_pattern == b.replace_pattern && a.extra_replacements == b.extra_replacements &&
                   a.search_type == b.search_type && a.range == b.range && a.window == b.window &&
                   a.context == b.context && a.mapping_actions == b.mapping_actions;
  return own && (!as_ancestor || (a.result_view == b.result_view && a.table_config == b.table_config));
}

// Whether a node and every ancestor are still set up as when the run started. What is known of an
// ancestor chain is remembered, so a tree thousands deep costs one pass rather than a walk up to
// the root for every node.
class UnchangedInputs {
 public:
  UnchangedInputs(const RegexTree& live, const RegexTree& before)
      : live_(live),
        before_(before),
        macros_unchanged_(live.macros == before.macros && live.regex_macros == before.regex_macros) {}

  bool operator()(const std::string& node_id) {
    if (!macros_unchanged_) return false;
    const RegexNode* was = before_.find_node(node_id);
    if (was == nullptr || !unchanged(*was, false)) return false;
    return !was->parent_id || ancestors_unchanged(*was->parent_id);
  }

 private:
  bool unchanged(const RegexNode& was, bool as_ancestor) const {
    const RegexNode* now = live_.find_node(was.id);
    return now != nullptr && same_inputs(*now, was, as_ancestor);
  }

  // The node named `id` and all above it, judged as ancestors.
  bool ancestors_unchanged(const std::string& id) {
    std::vector<const RegexNode*> path;  // from `id` up to the first node already judged
    std::optional<bool> above;
    for (const std::string* next = &id; above == std::nullopt;) {
      if (auto known = judged_.find(*next); known != judged_.end()) {
        above = known->second;
      } else if (const RegexNode* was = before_.find_node(*next);
                 was == nullptr || path.size() > before_.nodes.size()) {
        above = false;
      } else {
        path.push_back(was);
        if (was->parent_id)
          next = &*was->parent_id;
        else
          above = true;
      }
    }
    bool verdict = *above;
    for (auto node = path.rbegin(); node != path.rend(); ++node) {
      verdict = verdict && unchanged(**node, true);
      judged_.emplace((*node)->id, verdict);
    }
    return verdict;
  }

  const RegexTree& live_;
  const RegexTree& before_;
  bool macros_unchanged_;
  std::unordered_map<std::string, bool> judged_;
};

bool is_result_state(NodeState state) {
  return state == NodeState::Success || state == NodeState::Error || state == NodeState::NoResults;
}

// Removes the spill files the run wrote for the node; the node's own pair is not the run's.
void delete_run_files(const RegexNode& before, const RegexNode& ran) {
  if (ran.disk_results && ran.disk_results != before.disk_results) disk_results::delete_files(*ran.disk_results);
}

// The live node keeps its edit and its own rows.
void refuse_run_data(RegexNode* live_node, const RegexNode& before, const RegexNode& ran) {
  delete_run_files(before, ran);
  if (live_node && is_result_state(ran.state)) live_node->state = NodeState::Stale;
}

// The run's spill files of a node that took its data become the node's own pair. Should they fail
// to move, the node keeps naming the run's pair, which holds the same rows.
void settle_spill(RegexNode& node) {
  if (!node.disk_results || !disk_results::is_run_file(node.disk_results->jsonl_path)) return;
  const Status settled = disk_results::settle_run_files(node.disk_results->jsonl_path, node.disk_results->index_path);
  if (!settled.ok()) std::fprintf(stderr, "[RA][spill] %s\n", settled.error().c_str());
}

void merge_variables(VariableTable& live, const VariableTable& before, const VariableTable& ran) {
  live.clear();
  for (const VarDescriptor& variable : ran.get_all()) {
    const VarDescriptor* was = before.find(variable.name);
    const bool assigned = variable.var_type != VarType::User || was == nullptr || was->value != variable.value;
    if (assigned) live.set(variable.name, variable.value);
  }
}

}  // namespace

void take_run_data(RegexNode& into, RegexNode& from) {
  into.results = std::move(from.results);
  into.results_revision = std::max(into.results_revision, from.results_revision) + 1;
  into.capture_max_text = std::move(from.capture_max_text);
  into.state = from.state;
  into.disk_results = std::move(from.disk_results);
  from.disk_results.reset();
}

void merge_run_results(RegexTree& live, const RegexTree& before, RegexTree& ran) {
  UnchangedInputs inputs_unchanged(live, before);
  for (auto& [id, ran_node] : ran.nodes) {
    const RegexNode* was = before.find_node(id);
    if (was == nullptr || !changed_by_run(*was, ran_node)) continue;
    RegexNode* live_node = live.find_node(id);
    if (live_node != nullptr && inputs_unchanged(id)) {
      take_run_data(*live_node, ran_node);
      settle_spill(*live_node);
    } else {
      refuse_run_data(live_node, *was, ran_node);
    }
  }
  merge_variables(live.variables, before.variables, ran.variables);
}

void drop_run_results(const RegexTree& before, const RegexTree& ran) {
  for (const auto& [id, ran_node] : ran.nodes) {
    if (const RegexNode* was = before.find_node(id)) delete_run_files(*was, ran_node);
  }
}

}  // namespace qv::regex_analysis::model
