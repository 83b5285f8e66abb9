/*
 * Turns each session or tree command into one callback that the session registry runs. Commands
 * that create, copy, drop or mark sessions, or ask for their dirty state, go through with_registry
 * and see the whole collection; the others go through with_session and see a single entry. Simple
 * node settings share with_node, which adds the node lookup. A node's spill files are not part of
 * the tree, so the removing commands gather the file handles from the nodes while these still
 * exist. Deleting a subtree also carries the rows out of the callback, so that their memory is
 * given back after it.
 */
#include "regex_analysis/commands/session_commands.h"

#include "base/memory_release.h"
#include "regex_analysis/model/session_format.h"
#include "regex_analysis/model/spill_store.h"
#include "regex_analysis/model/table_view_order.h"
#include "text/unicode.h"

#include <nlohmann/json.hpp>

#include <deque>

namespace qv::regex_analysis::commands {

using model::RegexNode;
using model::RegexTree;
using session::RegexAnalysisSessions;
using session::SessionEntry;

namespace {

// Calls visit(node) for the nodes reached breadth-first from `start` through the children lists
// (ids not in the tree are skipped).
template <typename Visit>
void visit_subtree(const RegexTree& tree, const std::string& start, Visit visit) {
  // Ids are queued rather than pointers. With a start node A whose children are B and C, and D
  // below B, the order is A, B, C, D. Nothing records the ids already seen, so the children lists
  // must not form a cycle, or the loop would not end. A start id that is not in the tree visits
  // nothing.
  std::deque<std::string> queue{start};
  while (!queue.empty()) {
    const RegexNode* node = tree.find_node(queue.front());
    queue.pop_front();
    if (!node) continue;
    // The node's children are read after this call, so the visitor must leave the node in place.
    visit(*node);
    queue.insert(queue.end(), node->children.begin(), node->children.end());
  }
}

// The handles are copied out of the nodes, so they stay usable after the nodes are deleted. Nodes
// without spilled results add nothing.
std::vector<disk_results::DiskResults> spilled_in_subtree(const RegexTree& tree, const std::string& start) {
  std::vector<disk_results::DiskResults> handles;
  visit_subtree(tree, start, [&](const RegexNode& node) {
    if (node.disk_results) handles.push_back(*node.disk_results);
  });
  return handles;
}

void delete_spill_files(const std::vector<disk_results::DiskResults>& handles) {
  for (const auto& handle : handles) disk_results::delete_files(handle);
}

// Runs `edit` on the node, or answers "Node '{}' not found".
template <typename Edit>
Status with_node(SessionRegistry& state, const std::string& session_id, const std::string& node_id, Edit edit) {
  // The node pointer is looked up and used inside the callback, so it is not kept beyond the
  // registry's access to the session. The edit itself has no way to fail: once the node is found,
  // the answer is success.
  return with_session(state, session_id, [&](SessionEntry& entry) -> Status {
    RegexNode* node = entry.tree.find_node(node_id);
    if (!node) return node_not_found(node_id);
    edit(*node);
    return success();
  });
}

}  // namespace

Result<std::string> ra_create_session(SessionRegistry& state, const std::string& file_id) {
  return with_registry(
      state, [&](RegexAnalysisSessions& sessions) -> Result<std::string> { return sessions.create_session(file_id); });
}

Result<std::string> ra_clone_session(SessionRegistry& state, const std::string& session_id) {
  return with_registry(state, [&](RegexAnalysisSessions& sessions) { return sessions.clone_session(session_id); });
}

Status ra_remove_session(SessionRegistry& state, const std::string& session_id) {
  return with_registry(state, [&](RegexAnalysisSessions& sessions) -> Status {
    const SessionEntry* entry = sessions.get_session_mut(session_id);
    if (!entry) return success();
    // Goes over the node map itself instead of walking down from the root, so a node that no
    // children list names has its files deleted too. This has to come before remove_session,
    // because the handles are held by the entry that the call drops.
    for (const auto& [id, node] : entry->tree.nodes) {
      if (node.disk_results) disk_results::delete_files(*node.disk_results);
    }
    sessions.remove_session(session_id);
    return success();
  });
}

Status ra_reset_for_file(SessionRegistry& state, const std::string& session_id, const std::string& file_id) {
  return with_session(state, session_id, [&](SessionEntry& entry) -> Status {
    entry.file_id = file_id;
    entry.tree.clear_all_results();
    return success();
  });
}

Status ra_reset_session_to_blank(SessionRegistry& state, const std::string& session_id) {
  return with_registry(state, [&](RegexAnalysisSessions& sessions) -> Status {
    // The entry is looked up by hand because mark_saved below belongs to the collection, which
    // with_session does not hand to its callback.
    SessionEntry* entry = sessions.get_session_mut(session_id);
    if (!entry) return session_not_found(session_id);
    entry->tree = RegexTree();
    // The tree id names the session's spill files, so it must stay the session's own.
    entry->tree.session_id = session_id;
    sessions.mark_saved(session_id);
    return success();
  });
}

Result<bool> ra_is_dirty(SessionRegistry& state, const std::string& session_id) {
  return with_registry(state, [&](RegexAnalysisSessions& sessions) -> Result<bool> {
    // An empty answer becomes false, so the caller cannot tell an unknown session from a saved
    // one.
    return sessions.is_dirty(session_id).value_or(false);
  });
}

Result<nlohmann::ordered_json> ra_get_tree(SessionRegistry& state, const std::string& session_id) {
  return with_session(state, session_id, [&](SessionEntry& entry) -> Result<nlohmann::ordered_json> {
    // Started explicitly as an array: a default-constructed JSON value is null, and would stay
    // null if there were no views to append.
    nlohmann::ordered_json views = nlohmann::ordered_json::array();
    for (const model::TreeNodeView& view : entry.tree.get_tree_view(model::table_view_row_count)) {
      // A view that cannot be converted ends the command with its error; no partial list is
      // answered.
      QV_TRY_ASSIGN(nlohmann::ordered_json node, model::to_json(view));
      views.push_back(std::move(node));
    }
    return views;
  });
}

Result<std::string> ra_add_node(SessionRegistry& state, const std::string& session_id, const std::string& parent_id,
                                std::string pattern, std::string replacement, model::SearchType search_type) {
  return with_session(state, session_id, [&](SessionEntry& entry) {
    // The strings are moved out of the command's own parameters, which the callback captures by
    // reference, so it must run at most once.
    return entry.tree.add_node(parent_id, std::move(pattern), std::move(replacement), search_type);
  });
}

Status ra_update_node(SessionRegistry& state, const std::string& session_id, const std::string& node_id,
                      std::string pattern, std::optional<std::vector<std::string>> extra_patterns,
                      std::optional<std::vector<std::string>> extra_replacements, std::string replacement,
                      model::SearchType search_type, std::optional<model::NodeResultView> result_view,
                      std::optional<model::TableConfig> table_config, std::string summary) {
  // Built before the session is looked up. Absent extra lists turn into empty ones, so update_node
  // cannot tell the two apart, while an absent result view or table config stays visibly absent to
  // it.
  model::NodeUpdate update{
      .pattern = std::move(pattern),
      .extra_patterns = std::move(extra_patterns).value_or(std::vector<std::string>{}),
      .replacement = std::move(replacement),
      .extra_replacements = std::move(extra_replacements).value_or(std::vector<std::string>{}),
      .search_type = search_type,
      .result_view = result_view,
      .table_config = std::move(table_config),
      .summary = std::move(summary),
  };
  return with_session(state, session_id,
                      [&](SessionEntry& entry) { return entry.tree.update_node(node_id, std::move(update)); });
}

Status ra_move_node(SessionRegistry& state, const std::string& session_id, const std::string& node_id,
                    int32_t direction) {
  return with_session(state, session_id, [&](SessionEntry& entry) { return entry.tree.move_node(node_id, direction); });
}

Result<std::string> ra_copy_subtree(SessionRegistry& state, const std::string& session_id,
                                    const std::string& source_node_id, const std::string& target_parent_id) {
  return with_session(state, session_id, [&](SessionEntry& entry) {
    return entry.tree.copy_subtree_with_summary(source_node_id, target_parent_id, std::nullopt);
  });
}

// Empty results are left out, so an empty answer means that there are no rows to let go;
// delete_with_subtree relies on that. Unlike the helpers around it, this function is outside the
// unnamed namespaces and can be called from other source files.
std::vector<model::ResultRows> rows_in_subtree(const RegexTree& tree, const std::string& start) {
  std::vector<model::ResultRows> rows;
  visit_subtree(tree, start, [&](const RegexNode& node) {
    if (!node.results.empty()) rows.push_back(node.results);
  });
  return rows;
}

namespace {

// The number of nodes removed; with `must_exist`, an unknown node is refused.
Result<DeletedSubtree> delete_with_subtree(SessionRegistry& state, const std::string& session_id,
                                           const std::string& node_id, bool must_exist) {
  // The deleted nodes' rows are let go once the registry's lock is released, not under it.
  std::vector<model::ResultRows> released;
  Result<DeletedSubtree> deleted = with_session(state, session_id, [&](SessionEntry& entry) -> Result<DeletedSubtree> {
    // Without must_exist an unknown id passes on: the walks below find nothing, the node count
    // stays 0, and delete_node gives the verdict.
    if (must_exist && !entry.tree.find_node(node_id)) return node_not_found(node_id);
    DeletedSubtree removed;
    // Counted before the deletion, since the subtree can no longer be walked afterwards. A node
    // with two children, one of which has a child of its own, counts as 4.
    visit_subtree(entry.tree, node_id, [&](const RegexNode&) { ++removed.nodes; });
    const size_t markers_before = entry.tree.markers.size();
    // Collected first and deleted only once the nodes are gone, so a refused deletion (the
    // root) leaves every file in place.
    const auto handles = spilled_in_subtree(entry.tree, node_id);
    released = rows_in_subtree(entry.tree, node_id);
    QV_TRY_STATUS(entry.tree.delete_node(node_id));
    // delete_node drops the markers itself, so their number is taken from the difference: 5 before
    // and 3 after gives 2. The subtraction is unsigned and needs the list not to grow in between.
    removed.markers = markers_before - entry.tree.markers.size();
    delete_spill_files(handles);
    return removed;
  });
  if (!released.empty()) {
    // The rows must be freed first, as only memory that is already free can go back to the system.
    released.clear();
    return_free_memory_to_system();
  }
  return deleted;
}

}  // namespace

Status ra_delete_node(SessionRegistry& state, const std::string& session_id, const std::string& node_id) {
  // The counts are dropped here; only a failure is passed on.
  QV_TRY_STATUS(delete_with_subtree(state, session_id, node_id, false));
  return success();
}

Result<DeletedSubtree> delete_subtree(SessionRegistry& state, const std::string& session_id,
                                      const std::string& node_id) {
  return delete_with_subtree(state, session_id, node_id, true);
}

Status ra_set_node_enabled(SessionRegistry& state, const std::string& session_id, const std::string& node_id,
                           bool enabled) {
  return with_session(state, session_id,
                      [&](SessionEntry& entry) { return entry.tree.set_node_enabled(node_id, enabled); });
}

Status ra_set_node_range(SessionRegistry& state, const std::string& session_id, const std::string& node_id,
                         std::optional<uint64_t> start_line, std::optional<uint64_t> end_line) {
  return with_node(state, session_id, node_id, [&](RegexNode& node) {
    // One end is enough for a range: a start of 10 without an end is stored with its end left
    // open.
    if (!start_line && !end_line) {
      node.range.reset();
    } else {
      node.range = model::NodeRange{start_line, end_line};
    }
  });
}

Status ra_set_node_window(SessionRegistry& state, const std::string& session_id, const std::string& node_id,
                          std::string start_token, std::string end_token, std::optional<uint32_t> lines_before_start,
                          std::optional<uint32_t> lines_after_end) {
  return with_node(state, session_id, node_id, [&](RegexNode& node) {
    // Trimming serves only this test. A token with spaces around it is stored with them, and a
    // blank end token does not remove the window.
    if (text::trim_unicode(start_token).empty()) {
      node.window.reset();
    } else {
      node.window =
          model::NodeWindow{std::move(start_token), std::move(end_token), lines_before_start, lines_after_end};
    }
  });
}

Status ra_set_node_context(SessionRegistry& state, const std::string& session_id, const std::string& node_id,
                           uint32_t lines_before, uint32_t lines_after, bool concatenate,
                           std::optional<std::string> separator) {
  return with_node(state, session_id, node_id, [&](RegexNode& node) {
    // Removing the context also forgets the concatenate flag and the separator. Lines on one side
    // are enough to keep it, as with 0 before and 2 after.
    if (lines_before == 0 && lines_after == 0) {
      node.context.reset();
    } else {
      node.context = model::NodeContext{lines_before, lines_after, concatenate, std::move(separator).value_or("")};
    }
  });
}

}  // namespace qv::regex_analysis::commands
