// One node's pipeline: source rows, line range and token window, search, context lines,
// transformations and templates, storage in memory or on disk; then its children.
#include "regex_analysis/engine/executor.h"
#include "regex_analysis/engine/multi_search.h"
#include "regex_analysis/engine/regex_search.h"
#include "regex_analysis/engine/result_steps.h"
#include "regex_analysis/engine/row_filters.h"
#include "regex_analysis/engine/row_source.h"
#include "regex_analysis/engine/sibling_group.h"
#include "regex_analysis/model/result_access.h"
#include "regex_analysis/model/spill_files.h"
#include "regex_analysis/model/spill_store.h"
#include "text/unicode.h"

#include <fmt/format.h>

#include <algorithm>
#include <memory>

namespace qv::regex_analysis::executor {
namespace {

using model::RegexNode;
using model::RegexTree;

// The rows a child node reads from its parent: the shared rows of a worker's copy, else the
// parent's rows as its view presents them (from disk when spilled); none without a parent.
model::ResultRows parent_rows_of(const RegexTree& tree, const RegexNode& node) {
  const RegexNode* parent = node.parent_id ? tree.find_node(*node.parent_id) : nullptr;
  if (parent == nullptr) return {};
  if (parent->shared_rows) return *parent->shared_rows;
  return model::parent_results_for_child_search(*parent);
}

// The parent's spill file, when a child may read its rows from there block by block.
const disk_results::DiskResults* spilled_parent_rows(const RegexTree& tree, const RegexNode& node) {
  const RegexNode* parent = node.parent_id ? tree.find_node(*node.parent_id) : nullptr;
  if (parent == nullptr || parent->shared_rows) return nullptr;
  return model::spilled_rows_for_child_search(*parent);
}

bool has_context_lines(const RegexNode& node) {
  return node.context && (node.context->lines_before > 0 || node.context->lines_after > 0);
}

// Where a node's source rows come from.
enum class NodePlace { Detached, TopLevel, Child };

NodePlace place_of(const RegexTree& tree, const RegexNode& node) {
  if (!node.parent_id) return NodePlace::Detached;
  return *node.parent_id == tree.root_id ? NodePlace::TopLevel : NodePlace::Child;
}

bool is_constrained(const RegexNode& node) {
  const bool ranged = node.range && (node.range->start_line || node.range->end_line);
  return ranged || (node.window && !qv::text::trim_unicode(node.window->start_token).empty());
}

// The node's search settings for one call.
struct NodeSearch {
  std::string pattern;                // the effective main pattern
  std::vector<std::string> patterns;  // main pattern then the extra patterns; empty for one pattern
  bool constrained = false;
};

SearchOutcome search_rows(const NodeSearch& search, const RowSource& rows, const RowWalkInput& input) {
  if (!search.patterns.empty()) return search_results_multi(search.patterns, rows, input);
  return search_results(search.pattern, rows, input);
}

// The run's spill files of the node, when the tree spills: the node's own stay as they are until
// the run is handed back.
std::optional<SpillTarget> spill_target(const RegexTree& tree, const RegexNode& node) {
  if (!tree.spill_config) return std::nullopt;
  const auto& dir = tree.spill_config->dir;
  return SpillTarget{disk_results::run_jsonl_path(dir, tree.session_id, node.id),
                     disk_results::run_index_path(dir, tree.session_id, node.id), tree.spill_config->threshold};
}

RowWalkInput walk_input(const RunContext& context, const RowDestination& out) {
  return {context.stats, context.cancel, context.progress, context.result_cap, out};
}

// The source's lines stream through the search a block at a time, a constrained node's after a
// first pass that finds its window.
SearchOutcome search_top_level(const RegexNode& node, const NodeSearch& search, const RunContext& context,
                               const RowDestination& out) {
  if (!search.constrained && search.patterns.empty()) {
    const RootSearchInput input{
        context.source, context.source_path, context.stats, context.cancel, context.progress, context.result_cap, out};
    return search_root_file(search.pattern, node.search_type, input);
  }
  const std::uint64_t line_count = context.source.metadata().lineCount;
  if (!search.constrained) {
    context.progress("Loading file lines for multi-expression root search...");
    return search_source_lines_multi(search.patterns, context.source, context.source_path, walk_input(context, out));
  }
  const model::NodeRange range = node.range.value_or(model::NodeRange{});
  const LineSpan lines = lines_of_range(line_count, range.start_line, range.end_line);
  RowSource rows = RowSource::lines(context.source, lines.first, lines.end);
  if (node.window) {
    QV_TRY_ASSIGN(const std::optional<RowSpan> window, window_span(rows, *node.window, context.stats));
    rows = window ? RowSource::lines(context.source, lines.first + window->first, lines.first + window->last + 1)
                  : RowSource::lines(context.source, lines.first, lines.first);
  }
  context.progress(fmt::format("Searching {} constrained lines for node '{}'", rows.size(), node.id));
  return search_rows(search, rows, walk_input(context, out));
}

// A constrained child searches the parent's rows within its range and window, read as the search
// goes.
SearchOutcome search_child(const RegexNode& node, const NodeSearch& search, const RowSource& parent_rows,
                           const RunContext& context, const RowDestination& out) {
  if (!search.constrained) return search_rows(search, parent_rows, walk_input(context, out));
  RowSource rows = parent_rows;
  if (node.range) {
    QV_TRY_ASSIGN(rows, parent_rows.within_lines(*node.range));
  }
  if (node.window) {
    QV_TRY_ASSIGN(const std::optional<RowSpan> window, window_span(rows, *node.window, context.stats));
    rows = rows.slice(window);
  }
  return search_rows(search, rows, walk_input(context, out));
}

// The rows a child searches and looks its context lines up in: a spilled parent's file, read a
// block at a time, or rows held in memory.
struct ParentRows {
  const disk_results::DiskResults* spilled = nullptr;
  model::ResultRows held;

  RowSource source() const { return spilled ? RowSource::spilled_texts(*spilled) : RowSource(held); }
};

ParentRows parent_rows_for(const RegexTree& tree, const RegexNode& node) {
  ParentRows parent;
  parent.spilled = spilled_parent_rows(tree, node);
  if (parent.spilled == nullptr) parent.held = parent_rows_of(tree, node);
  return parent;
}

// The steps from the node's found rows to its result rows: context lines among the source's lines
// or the parent's rows, the transformations and template, the extra templates.
ResultSteps result_steps(const RegexTree& tree, const RegexNode& node, const std::string& pattern, NodePlace place,
                         const ParentRows& parent, const RunContext& context) {
  std::optional<ContextLines> around;
  if (has_context_lines(node)) {
    const model::NodeContext& lines = *node.context;
    if (place == NodePlace::TopLevel) around = ContextLines::among_source_lines(context.source, lines);
    if (place == NodePlace::Child) {
      around = parent.spilled ? ContextLines::among_spilled_rows(*parent.spilled, lines)
                              : ContextLines::among_rows(parent.held.rows(), lines);
    }
  }
  RowTransformation transformation(pattern, node.replace_pattern, node.mapping_actions, tree.macros, context.stats,
                                   context.cancel, context.progress, context.user_vars, context.global_vars,
                                   context.local_vars, context.run_state);
  std::vector<std::string> templates;
  if (!node.extra_replacements.empty()) {
    templates.push_back(node.replace_pattern);
    templates.insert(templates.end(), node.extra_replacements.begin(), node.extra_replacements.end());
  }
  return ResultSteps(std::move(around), std::move(transformation), std::move(templates));
}

void store_in_memory(RegexNode& node, model::ResultRows rows) {
  node.capture_max_text = compute_capture_max_text(rows);
  node.results = std::move(rows);
  node.disk_results.reset();
  ++node.results_revision;
}

// Spills when the tree asks for it and the rows exceed its threshold; a failed spill keeps the
// rows in memory with a warning.
void store_rows(const RegexTree& tree, RegexNode& node, model::ResultRows rows, const RunContext& context) {
  if (tree.spill_config && rows.size() > tree.spill_config->threshold) {
    const auto& dir = tree.spill_config->dir;
    auto written = disk_results::write_results(rows.rows(), disk_results::run_jsonl_path(dir, tree.session_id, node.id),
                                               disk_results::run_index_path(dir, tree.session_id, node.id));
    if (written.ok()) {
      node.disk_results = std::move(written->first);
      node.results.clear();
      ++node.results_revision;
      node.capture_max_text = std::move(written->second);
      return;
    }
    const std::string message = fmt::format("Spill write failed for node '{}': {} — {} results kept in memory", node.id,
                                            written.error(), rows.size());
    context.progress("[Spill] Warning: " + message);
    context.stats.warnings.push_back(message);
  }
  store_in_memory(node, std::move(rows));
}

// Rows that went to the spill files as they were made become the node's rows.
void store_spilled(RegexNode& node, SpilledRows spilled) {
  node.results.clear();
  node.disk_results = std::move(spilled.handle);
  ++node.results_revision;
  node.capture_max_text = std::move(spilled.widest);
}

// A search's rows, in memory or already spilled, stored as the node's rows; their count.
std::size_t store_search(const RegexTree& tree, RegexNode& node, SearchRows searched, const RunContext& context) {
  if (searched.spilled) {
    const std::size_t count = searched.spilled->handle.row_count;
    store_spilled(node, std::move(*searched.spilled));
    return count;
  }
  model::ResultRows rows = searched.take_rows();
  const std::size_t count = rows.size();
  store_rows(tree, node, std::move(rows), context);
  return count;
}

// What a node's own step leaves to do: nothing more, stop the run, or run its children.
enum class NodeStep { Done, Cancelled, RunChildren };

// The node itself, without its children: from its source rows to its stored results.
Result<NodeStep> run_node_step(RegexTree& tree, const std::string& node_id, const RunContext& context) {
  if (is_cancelled(context.cancel)) return NodeStep::Cancelled;
  RegexNode* found = tree.find_node(node_id);
  if (found == nullptr) return errorf("Node '{}' not found", node_id);
  RegexNode& node = *found;

  if (!node.enabled) {
    context.progress(fmt::format("Skipping disabled branch '{}'", node_id));
    std::vector<std::string> ids;
    collect_branch_node_ids(tree, node_id, ids);
    for (const auto& id : ids) {
      if (RegexNode* below = tree.find_node(id)) below->clear_runtime();
    }
    return NodeStep::Done;
  }
  if (node.node_kind != model::NodeKind::Search) {
    node.state = model::NodeState::Idle;
    return NodeStep::Done;
  }

  NodeSearch search;
  QV_TRY_ASSIGN(search.pattern, tree.expand_regex_macros(node.search_pattern));
  context.progress(fmt::format("Processing node '{}'{}", node_id, search.pattern.empty() ? " (empty pattern)" : ""));
  if (search.pattern.empty()) {
    if (node_id != tree.root_id) {
      // Children then run over no rows, not over rows an earlier run spilled.
      node.disk_results.reset();
      node.clear_runtime();
    }
    return NodeStep::RunChildren;
  }

  search.constrained = is_constrained(node);
  if (!node.extra_patterns.empty()) {
    search.patterns.push_back(search.pattern);
    search.patterns.insert(search.patterns.end(), node.extra_patterns.begin(), node.extra_patterns.end());
  }

  const NodePlace place = place_of(tree, node);
  ParentRows parent;
  if (place == NodePlace::Child) parent = parent_rows_for(tree, node);
  ResultSteps steps = result_steps(tree, node, search.pattern, place, parent, context);
  const RowDestination out{spill_target(tree, node), &steps};
  SearchOutcome searched = SearchRows{};
  if (place == NodePlace::TopLevel) searched = search_top_level(node, search, context, out);
  if (place == NodePlace::Child) searched = search_child(node, search, parent.source(), context, out);
  parent = {};
  if (!searched.ok()) return std::move(searched).take_error();

  // A search stopped by the cancel flag keeps the rows made so far, uncounted; transformations
  // stopped by it count them.
  const bool transformations_cancelled = steps.transformation_cancelled();
  if (searched->cancelled && !transformations_cancelled) {
    if (searched->spilled) {
      store_spilled(node, std::move(*searched->spilled));
    } else {
      store_in_memory(node, searched->take_rows());
    }
    node.state = model::NodeState::Error;
    return NodeStep::Cancelled;
  }
  context.progress(fmt::format("Applying actions/replacements for node '{}'", node.id));
  const std::size_t count = store_search(tree, node, std::move(*searched), context);
  node.state = transformations_cancelled ? model::NodeState::Error
               : count > 0               ? model::NodeState::Success
                                         : model::NodeState::NoResults;
  context.stats.total_results += count;
  return transformations_cancelled ? NodeStep::Cancelled : NodeStep::RunChildren;
}

// A node whose children are being run, and the next of them to run.
struct ChildWalk {
  std::string node_id;
  std::vector<std::string> children;  // as they stood when the node ran
  bool grouping = false;              // consecutive children without variables may run as a group
  size_t next = 0;
};

ChildWalk child_walk(const RegexTree& tree, const std::string& node_id, const RunContext& context) {
  const RegexNode& node = *tree.find_node(node_id);
  return {node_id, node.children, context.parallel && context.worker_cap >= 2 && node.parent_id == tree.root_id};
}

}  // namespace

// Depth first, with a stack of its own rather than the call stack: a tree loaded from a file may
// be a chain thousands of nodes deep.
Result<NodeOutcome> execute_node(RegexTree& tree, const std::string& node_id, const RunContext& context) {
  QV_TRY_ASSIGN(const NodeStep first, run_node_step(tree, node_id, context));
  if (first == NodeStep::Cancelled) return NodeOutcome{true};
  std::vector<ChildWalk> walks;
  if (first == NodeStep::RunChildren) walks.push_back(child_walk(tree, node_id, context));
  while (!walks.empty()) {
    ChildWalk& walk = walks.back();
    if (walk.next >= walk.children.size()) {
      walks.pop_back();
      continue;
    }
    const size_t begin = walk.next;
    size_t end = begin + 1;
    if (walk.grouping && !subtree_has_var_activity(tree, walk.children[begin])) {
      while (end < walk.children.size() && !subtree_has_var_activity(tree, walk.children[end])) ++end;
    }
    walk.next = end;
    if (end - begin >= 2) {
      const std::vector<std::string> group(walk.children.begin() + begin, walk.children.begin() + end);
      QV_TRY_ASSIGN(const NodeOutcome outcome, run_sibling_group(tree, walk.node_id, group, context));
      if (outcome.cancelled) return outcome;
      continue;
    }
    const std::string child = walk.children[begin];
    QV_TRY_ASSIGN(const NodeStep step, run_node_step(tree, child, context));
    if (step == NodeStep::Cancelled) return NodeOutcome{true};
    if (step == NodeStep::RunChildren) walks.push_back(child_walk(tree, child, context));
  }
  return NodeOutcome{false};
}

}  // namespace qv::regex_analysis::executor
