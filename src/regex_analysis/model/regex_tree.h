#pragma once
// The analysis tree of one session: nodes rooted at the log file ("root"), plus the session-wide
// markers, transformation macros, regex macros and variables.
//
// Invariants every operation keeps: `nodes` holds the root, which has no parent and cannot be
// deleted, disabled, moved or copied; every other node names an existing parent and is listed
// exactly once in its `children`; identifiers come from one counter and are never reused.
// Not thread-safe: the session registry's lock is held for any read or edit.
#include "base/result.h"
#include "regex_analysis/model/disk_results.h"
#include "regex_analysis/model/ids.h"
#include "regex_analysis/model/regex_node.h"
#include "regex_analysis/model/session_data.h"
#include "regex_analysis/model/variable_table.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace qv::regex_analysis::model {

// The arguments of RegexTree::update_node.
struct NodeUpdate {
  std::string pattern;
  std::vector<std::string> extra_patterns;
  std::string replacement;
  std::vector<std::string> extra_replacements;
  SearchType search_type = SearchType::Pcre2;
  std::optional<NodeResultView> result_view;  // when absent, `table_config` is ignored
  std::optional<TableConfig> table_config;
  std::string summary;
};

// The history node and the file its lines live in.
struct LlmHistoryNode {
  std::string node_id;
  std::filesystem::path path;
};

// Row count of a node's current view, for the tree view (the table view order's size where
// table filters apply).
using ResultCounter = std::function<uint64_t(const RegexNode&)>;

class RegexTree {
 public:
  // Largest identifier number handed out; the counter stops there.
  static constexpr uint64_t kLastIdNumber = UINT32_MAX;
  // Bounds of expand_regex_macros.
  static constexpr size_t kMaxMacroPasses = 10;
  static constexpr size_t kMaxExpandedPatternBytes = 1'048'576;

  // A tree holding only the root ("root", summary "Root File"); the counter starts at 1.
  RegexTree();

  std::string root_id{ids::kRootId};
  std::vector<MarkerEntry> markers;  // user order
  std::string session_id;            // "ra_{}", written by the session registry
  std::optional<std::string> session_file_path;
  std::optional<disk_results::SpillConfig> spill_config;
  std::unordered_map<std::string, RegexNode> nodes;
  VariableTable variables;
  std::map<std::string, ActionMacro> macros;
  std::map<std::string, std::string> regex_macros;
  // The next identifier number; kLastIdNumber + 1 once every number is used.
  uint64_t next_id = 1;

  RegexNode* find_node(std::string_view id);
  const RegexNode* find_node(std::string_view id) const;

  // --- Nodes. Errors are the texts shown to the user. ---
  Result<std::string> add_node(const std::string& parent_id, std::string pattern, std::string replacement,
                               SearchType search_type);
  // Swaps the node with the sibling `direction` places on; out of range changes nothing.
  Status move_node(const std::string& node_id, int32_t direction);
  // Deletes the node, its subtree and the markers pointing into them; an unknown id is no error.
  Status delete_node(const std::string& node_id);
  Status update_node(const std::string& node_id, NodeUpdate update);
  Status set_node_enabled(const std::string& node_id, bool enabled);
  Status set_actions(const std::string& node_id, std::vector<MappingAction> actions);

  // --- Transformations: found by id among the top-level lists of all nodes. ---
  Result<std::string> add_action(const std::string& node_id, size_t capture_group, ActionType action_type,
                                 ActionParams params);
  Status delete_action(const std::string& action_id);
  Status update_action(const std::string& action_id, ActionParams params);
  Status move_action(const std::string& action_id, int32_t direction);

  // --- Markers. ---
  Result<MarkerEntry> add_marker(const std::string& node_id, size_t line_index, std::optional<std::string> description);
  Status delete_marker(const std::string& marker_id);
  Status update_marker(const std::string& marker_id, std::string description);
  Status move_marker(const std::string& marker_id, int32_t direction);

  // --- Copies. ---
  // Copies the subtree with fresh ids (pre-order), idle and without rows; the top copy is not
  // attached to any parent's children.
  Result<std::string> clone_subtree_into(const std::string& source_id, const std::optional<std::string>& new_parent_id);
  // Copies the subtree under `target_parent_id`, as its last child.
  Result<std::string> copy_subtree_with_summary(const std::string& source_id, const std::string& target_parent_id,
                                                std::optional<std::string> summary);
  // A copy for a worker that runs one branch of a parallel run, holding what that run reads: the
  // tree's settings and macros, the branch's subtree without the rows held in memory (spilled rows
  // stay reachable through the copied handles), and its ancestors as bare links (id, parent, the
  // one child on the way down). It costs the branch's size, not the tree's, so a run of many
  // small branches stays linear.
  RegexTree branch_clone(const std::string& branch_id) const;

  // --- Runtime resets and table settings. ---
  void mark_stale(const std::string& node_id);
  // The node's descendants only: what they read of it changed, its own rows did not.
  void mark_descendants_stale(const std::string& node_id);
  void clear_subtree_runtime(const std::string& node_id);
  void clear_all_results();
  Status set_table_column_widths(const std::string& node_id, std::vector<double> widths);
  // A change of sort or filters changes what the node's children read, so they become stale.
  Status update_table_view_state(const std::string& node_id, TableViewState view_state);

  // --- Report, template and history nodes. ---
  Result<std::string> add_report(const std::string& parent_id, std::string_view name);
  Result<std::string> get_template_doc(const std::string& node_id) const;
  Status set_template_doc(const std::string& node_id, std::string doc);
  Status set_generated_auto_save(const std::string& node_id, bool enabled, std::string path_pattern);
  // Forgets the last output of every generated node, keeping its auto-save settings.
  void clear_generated_outputs();
  // The history node, created as the root's first child on first need; its file defaults to
  // "{sessionId}.llmhistory.jsonl" in `folder`.
  Result<LlmHistoryNode> ensure_llm_history_node(const std::filesystem::path& folder);

  // --- Regex macros. ---
  // `pattern` with every "${name}" of a known macro replaced by its text, pass after pass until
  // nothing changes. Fails when the expansion does not settle within kMaxMacroPasses passes
  // (macros that refer to each other) or grows beyond kMaxExpandedPatternBytes.
  Result<std::string> expand_regex_macros(std::string_view pattern) const;

  // --- Saved form. ---
  // One view per node with its live run values; `count` gives each node's row count (default:
  // the rows stored, in memory or on disk, without table filters).
  std::vector<TreeNodeView> get_tree_view(const ResultCounter& count = {}) const;
  // What a session file holds: configuration only, every node idle with no rows.
  SessionData to_session_data() const;
  // Replaces all nodes and markers by `views` and resets the id counter; keeps only user
  // variables. Refuses (leaving the tree unchanged) a view list with a malformed or repeated node
  // id, a child listed twice, or a cycle of children or parents.
  Status load_from_views(std::vector<TreeNodeView> views);
  // Replaces the tree's content by a session file's, with the checks of load_from_views.
  Status load_from_session_data(SessionData data);

  // "{prefix}{n}" with the counter's current value, then counts on; for nodes a command builds
  // itself (ids::kNodePrefix).
  Result<std::string> take_id(std::string_view prefix);

 private:
  static Error ids_exhausted();
  // Ids of the node and its descendants that exist, in pre-order (children lists as stored).
  std::vector<std::string> subtree_ids(const std::string& node_id) const;
};

}  // namespace qv::regex_analysis::model
