/*
 * Edits an analysis tree kept as a map from id to node, in which a child names its parent and the
 * parent lists its children, so an edit to the structure has to keep both ends in step. Nodes,
 * actions and markers draw their ids from one counter. Work on a whole branch mostly goes through
 * subtree_ids, which gives the ids in display order and ends even if the links form a loop.
 * Results are either marked stale, which keeps the rows, or cleared, which drops them from memory.
 * Failures come back as a Status or Result.
 */
#include "regex_analysis/model/regex_tree.h"

#include "regex_analysis/model/table_view_order.h"
#include "text/unicode.h"

#include <algorithm>
#include <unordered_set>

namespace qv::regex_analysis::model {
namespace {

Error node_not_found(std::string_view id) { return errorf("Node '{}' not found", id); }

// Swaps items i and i + direction when the target lies inside the list.
template <typename T>
void swap_by(std::vector<T>& items, size_t i, int32_t direction) {
  // Signed arithmetic lets a step above the first item come out negative instead of wrapping: i =
  // 0 and direction = -1 give -1, and nothing moves. A target outside the list is ignored without
  // an error, so callers still report success. A direction of 2 exchanges two items and does not
  // shift the one between them.
  const int64_t target = static_cast<int64_t>(i) + direction;
  if (target >= 0 && target < static_cast<int64_t>(items.size())) {
    std::swap(items[i], items[static_cast<size_t>(target)]);
  }
}

// Trimming serves only as the test, so the texts kept retain their own spaces: {"a ", "  ", "b"}
// becomes {"a ", "b"}.
std::vector<std::string> without_blank_entries(std::vector<std::string> texts) {
  std::erase_if(texts, [](const std::string& t) { return text::trim_unicode(t).empty(); });
  return texts;
}

}  // namespace

// A new tree starts with its root, the one node made without a parent. Its key is root_id, which
// must already have its value from the member's initializer.
RegexTree::RegexTree() {
  RegexNode root(root_id, std::nullopt);
  root.summary = "Root File";
  nodes.emplace(root_id, std::move(root));
}

// The view is copied into a string to match the map's key. Null is how callers learn that an id is
// unknown, and a returned pointer is good only until that node is erased.
RegexNode* RegexTree::find_node(std::string_view id) {
  auto it = nodes.find(std::string(id));
  return it == nodes.end() ? nullptr : &it->second;
}

const RegexNode* RegexTree::find_node(std::string_view id) const {
  auto it = nodes.find(std::string(id));
  return it == nodes.end() ? nullptr : &it->second;
}

// Shared by take_id and clone_subtree_into, so the message is the same whether one id fails or a
// whole copy is refused in advance.
Error RegexTree::ids_exhausted() {
  return error("This tree has used up its identifier numbers; save it and start a new session");
}

// One counter serves every prefix, so after act_7 the next marker is mk_8. Deleting something does
// not give its number back. The last number is still handed out; the counter then stands one past
// the limit and later calls fail.
Result<std::string> RegexTree::take_id(std::string_view prefix) {
  if (next_id > kLastIdNumber) return ids_exhausted();
  return fmt::format("{}{}", prefix, next_id++);
}

Result<std::string> RegexTree::add_node(const std::string& parent_id, std::string pattern, std::string replacement,
                                        SearchType search_type) {
  // The parent is checked before take_id, so an unknown parent uses up no number.
  RegexNode* parent = find_node(parent_id);
  if (!parent) return errorf("Parent node '{}' not found", parent_id);
  QV_TRY_ASSIGN(std::string id, take_id(ids::kNodePrefix));
  RegexNode node(id, parent_id);
  node.search_pattern = std::move(pattern);
  node.replace_pattern = std::move(replacement);
  node.search_type = search_type;
  // The new node goes last in its parent's execution order. This is done before the emplace, so
  // the parent pointer is not used after the map has changed.
  parent->children.push_back(id);
  nodes.emplace(id, std::move(node));
  return id;
}

Status RegexTree::move_node(const std::string& node_id, int32_t direction) {
  if (node_id == root_id) return error("Cannot move root node");
  RegexNode* node = find_node(node_id);
  if (!node) return node_not_found(node_id);
  if (!node->parent_id) return errorf("Node '{}' has no parent", node_id);
  RegexNode* parent = find_node(*node->parent_id);
  if (!parent) return errorf("Parent node '{}' not found", *node->parent_id);
  // The order of siblings is held in the parent's list alone, so a move swaps ids there and leaves
  // the node map untouched.
  auto& siblings = parent->children;
  auto it = std::find(siblings.begin(), siblings.end(), node_id);
  if (it == siblings.end()) {
    return errorf("Node '{}' is not listed under parent '{}'", node_id, *node->parent_id);
  }
  swap_by(siblings, static_cast<size_t>(it - siblings.begin()), direction);
  return success();
}

Status RegexTree::delete_node(const std::string& node_id) {
  if (node_id == root_id) return error("Cannot delete root node");
  // The node is unlinked from its parent while it can still be looked up; the erasing below would
  // lose its parent_id.
  if (const RegexNode* node = find_node(node_id); node && node->parent_id) {
    if (RegexNode* parent = find_node(*node->parent_id)) std::erase(parent->children, node_id);
  }
  // An unknown id gives an empty list and the call still succeeds, removing just the markers that
  // name that id.
  const std::vector<std::string> doomed = subtree_ids(node_id);
  // These views point into the strings of doomed, which must stay unchanged for as long as the set
  // is used.
  const std::unordered_set<std::string_view> gone(doomed.begin(), doomed.end());
  std::erase_if(markers, [&](const MarkerEntry& m) { return m.node_id == node_id || gone.contains(m.node_id); });
  for (const std::string& id : doomed) {
    // The root could be listed here only if some child link led to it, and even then it stays.
    if (id != root_id) nodes.erase(id);
  }
  return success();
}

Status RegexTree::update_node(const std::string& node_id, NodeUpdate update) {
  RegexNode* node = find_node(node_id);
  if (!node) return node_not_found(node_id);
  // For other kinds of node the patterns, search type and view in the update are dropped without
  // an error, and only the summary is taken.
  if (node->node_kind == NodeKind::Search) {
    node->search_pattern = std::move(update.pattern);
    node->extra_patterns = without_blank_entries(std::move(update.extra_patterns));
    node->replace_pattern = std::move(update.replacement);
    node->extra_replacements = without_blank_entries(std::move(update.extra_replacements));
    node->search_type = update.search_type;
    // The view and its table configuration change as a pair. Without a result_view both stay; with
    // one, an update that has no table_config also removes the stored one.
    if (update.result_view) {
      node->result_view = *update.result_view;
      node->table_config = std::move(update.table_config);
    }
  }
  node->summary = std::move(update.summary);
  // The whole branch goes stale, as children read the rows of their parent. This happens even when
  // only the summary has changed.
  mark_stale(node_id);
  return success();
}

Status RegexTree::set_node_enabled(const std::string& node_id, bool enabled) {
  if (node_id == root_id && !enabled) return error("Cannot disable root node");
  RegexNode* node = find_node(node_id);
  if (!node) return node_not_found(node_id);
  node->enabled = enabled;
  // Enabling keeps existing rows and marks them stale, while disabling drops them for the whole
  // branch. A disabled branch is left idle, so enabling it again finds nothing to mark. The
  // enabled flags of nodes further down are not changed either way.
  if (enabled) {
    mark_stale(node_id);
  } else {
    clear_subtree_runtime(node_id);
  }
  return success();
}

// The new list replaces the old one with its ids as given. They need to be unique in the tree,
// because the action methods below find an action by id alone.
Status RegexTree::set_actions(const std::string& node_id, std::vector<MappingAction> actions) {
  RegexNode* node = find_node(node_id);
  if (!node) return node_not_found(node_id);
  node->mapping_actions = std::move(actions);
  mark_stale(node_id);
  return success();
}

Result<std::string> RegexTree::add_action(const std::string& node_id, size_t capture_group, ActionType action_type,
                                          ActionParams params) {
  RegexNode* node = find_node(node_id);
  if (!node) return node_not_found(node_id);
  QV_TRY_ASSIGN(std::string id, take_id(ids::kActionPrefix));
  // The id is copied into the action because it is also returned. The action runs last and has no
  // capture_ref.
  node->mapping_actions.push_back(MappingAction{id, capture_group, std::nullopt, action_type, std::move(params)});
  return id;
}

namespace {

// The top-level list holding `action_id` and the action's position in it, in the first node
// (in map order) that has it.
template <typename Nodes>
std::pair<std::vector<MappingAction>*, size_t> locate_action(Nodes& nodes, const std::string& action_id) {
  // Actions nested in the parameters of a conditional are not searched, so their ids count as not
  // found. The returned pointer leads into the node itself, so callers edit the list in place;
  // when it is null the index means nothing.
  for (auto& [id, node] : nodes) {
    auto& list = node.mapping_actions;
    auto it = std::find_if(list.begin(), list.end(), [&](const MappingAction& a) { return a.id == action_id; });
    if (it != list.end()) return {&list, static_cast<size_t>(it - list.begin())};
  }
  return {nullptr, 0};
}

Error action_not_found(std::string_view id) { return errorf("Action '{}' not found", id); }
Error marker_not_found(std::string_view id) { return errorf("Marker '{}' not found", id); }

}  // namespace

Status RegexTree::delete_action(const std::string& action_id) {
  auto [list, index] = locate_action(nodes, action_id);
  if (!list) return action_not_found(action_id);
  // Erasing by id rather than by index also removes any duplicate of the action in this list, but
  // not in other nodes.
  std::erase_if(*list, [&](const MappingAction& a) { return a.id == action_id; });
  return success();
}

// The parameters are replaced as a whole and not merged, so an option missing from the new ones
// becomes unset. The action's type, capture group and place stay.
Status RegexTree::update_action(const std::string& action_id, ActionParams params) {
  auto [list, index] = locate_action(nodes, action_id);
  if (!list) return action_not_found(action_id);
  (*list)[index].params = std::move(params);
  return success();
}

Status RegexTree::move_action(const std::string& action_id, int32_t direction) {
  auto [list, index] = locate_action(nodes, action_id);
  if (!list) return action_not_found(action_id);
  swap_by(*list, index, direction);
  return success();
}

// The node must exist, while line_index is stored as given. A missing description becomes an empty
// text. The caller gets a copy, which does not follow later edits of the marker.
Result<MarkerEntry> RegexTree::add_marker(const std::string& node_id, size_t line_index,
                                          std::optional<std::string> description) {
  if (!find_node(node_id)) return node_not_found(node_id);
  QV_TRY_ASSIGN(std::string id, take_id(ids::kMarkerPrefix));
  markers.push_back(MarkerEntry{id, std::move(description).value_or(""), node_id, line_index, std::nullopt});
  return markers.back();
}

Status RegexTree::delete_marker(const std::string& marker_id) {
  // The count of erased entries doubles as the test for whether the marker existed.
  if (std::erase_if(markers, [&](const MarkerEntry& m) { return m.id == marker_id; }) == 0) {
    return marker_not_found(marker_id);
  }
  return success();
}

Status RegexTree::update_marker(const std::string& marker_id, std::string description) {
  auto it = std::find_if(markers.begin(), markers.end(), [&](const MarkerEntry& m) { return m.id == marker_id; });
  if (it == markers.end()) return marker_not_found(marker_id);
  it->description = std::move(description);
  return success();
}

// All markers of the tree share one list, so the neighbour it changes places with may belong to
// another node.
Status RegexTree::move_marker(const std::string& marker_id, int32_t direction) {
  auto it = std::find_if(markers.begin(), markers.end(), [&](const MarkerEntry& m) { return m.id == marker_id; });
  if (it == markers.end()) return marker_not_found(marker_id);
  swap_by(markers, static_cast<size_t>(it - markers.begin()), direction);
  return success();
}

// Works in stages: collect the source nodes, make sure the ids suffice, build the copies aside,
// then insert them. A failure in the first two leaves the tree as it was. The top copy gets
// new_parent_id but is not added to that parent's children, which is left to the caller.
Result<std::string> RegexTree::clone_subtree_into(const std::string& source_id,
                                                  const std::optional<std::string>& new_parent_id) {
  // Read the whole source subtree first: a copy may land inside it, and a child id that names no
  // node must fail the copy before anything is created.
  struct Pending {
    const RegexNode* source;
    std::optional<size_t> parent;  // index into `order` of the parent's copy
  };
  std::vector<Pending> order;
  std::vector<std::pair<std::string, std::optional<size_t>>> stack{{source_id, std::nullopt}};
  while (!stack.empty()) {
    auto [id, parent] = std::move(stack.back());
    stack.pop_back();
    const RegexNode* node = find_node(id);
    if (!node) return node_not_found(id);
    // A proper tree cannot yield more entries than it has nodes. With 3 nodes, a loop is reported
    // on the fifth visit, when order already holds 4.
    if (order.size() > nodes.size()) return errorf("Node '{}' is part of a cycle", id);
    order.push_back(Pending{node, parent});
    const size_t self = order.size() - 1;
    // Children are pushed last to first so that the first is taken first. That puts parents before
    // their children and keeps siblings in order, and the building loop below relies on both.
    for (auto child = node->children.rbegin(); child != node->children.rend(); ++child) {
      stack.emplace_back(*child, self);
    }
  }
  // Each node takes one number and one more for each top-level action: two nodes with 3 and 0
  // actions need 4 + 1 = 5. Nested actions keep their ids and are not counted.
  size_t numbers_needed = 0;
  for (const Pending& p : order) numbers_needed += 1 + p.source->mapping_actions.size();
  // The first number used is next_id itself, hence the -1: from 10, five numbers end at 14. Once
  // this check has passed, the take_id calls below cannot fail, so their results are used without
  // a test.
  if (next_id + numbers_needed - 1 > kLastIdNumber) return ids_exhausted();

  std::vector<RegexNode> copies;
  copies.reserve(order.size());
  for (const Pending& p : order) {
    // The copy brings the source's runtime state with it, so rows, spill handle and cached view
    // order are dropped again below and the new node starts idle.
    RegexNode copy = *p.source;
    copy.id = take_id(ids::kNodePrefix).value();
    // The parent's copy already exists and has its new id, because order lists parents first.
    copy.parent_id = p.parent ? std::optional(copies[*p.parent].id) : new_parent_id;
    copy.children.clear();
    copy.results.clear();
    ++copy.results_revision;
    copy.disk_results.reset();
    copy.view_order_cache.clear();
    copy.state = NodeState::Idle;
    for (MappingAction& action : copy.mapping_actions) action.id = take_id(ids::kActionPrefix).value();
    if (p.parent) copies[*p.parent].children.push_back(copy.id);
    copies.push_back(std::move(copy));
  }
  std::string top = copies.front().id;
  // Nodes are inserted only now because the loop above still reads the sources through pointers
  // into the map.
  for (RegexNode& copy : copies) {
    std::string id = copy.id;
    nodes.insert_or_assign(std::move(id), std::move(copy));
  }
  return top;
}

Result<std::string> RegexTree::copy_subtree_with_summary(const std::string& source_id,
                                                         const std::string& target_parent_id,
                                                         std::optional<std::string> summary) {
  if (source_id == root_id) return error("Cannot copy root node");
  if (!find_node(target_parent_id)) return errorf("Target parent node '{}' not found", target_parent_id);
  QV_TRY_ASSIGN(std::string copy_id, clone_subtree_into(source_id, target_parent_id));
  // Only the top of the copy takes the new summary; the nodes below keep theirs.
  if (summary) find_node(copy_id)->summary = std::move(*summary);
  // The target is looked up again because nodes were inserted since the check. Linking comes last,
  // so copying A under its own child B gives a copy of B without the new child.
  find_node(target_parent_id)->children.push_back(copy_id);
  return copy_id;
}

// Makes a light tree for one branch: settings, macros and configuration are copied, and rows in
// memory are left out, while a spill handle is carried over. Markers and variables are not copied.
// An unknown branch_id gives a tree with no nodes at all.
RegexTree RegexTree::branch_clone(const std::string& branch_id) const {
  RegexTree copy;
  // Removes the root made by the constructor, so that the real root can be added under its id
  // below.
  copy.nodes.clear();
  copy.root_id = root_id;
  copy.session_id = session_id;
  copy.session_file_path = session_file_path;
  copy.spill_config = spill_config;
  copy.macros = macros;
  copy.regex_macros = regex_macros;
  copy.next_id = next_id;
  for (const std::string& id : subtree_ids(branch_id)) {
    const RegexNode& node = *find_node(id);
    RegexNode lean(node.id, node.parent_id);
    // Assigning through the base type copies the configuration, including the state, and leaves
    // the runtime members as newly made.
    static_cast<NodeConfig&>(lean) = node;
    lean.capture_max_text.clear();
    lean.disk_results = node.disk_results;
    copy.nodes.emplace(id, std::move(lean));
  }
  // Adds a bare node for each ancestor, so the path up to the root can be followed. Each lists
  // just the child on that path: for root, a, b and branch b, a lists b and the root lists a.
  // Their other settings are defaults. The contains test also ends the climb if parent links form
  // a loop.
  const RegexNode* below = find_node(branch_id);
  while (below != nullptr && below->parent_id && !copy.nodes.contains(*below->parent_id)) {
    const RegexNode* parent = find_node(*below->parent_id);
    if (parent == nullptr) break;
    RegexNode link(parent->id, parent->parent_id);
    link.children = {below->id};
    copy.nodes.emplace(parent->id, std::move(link));
    below = parent;
  }
  return copy;
}

// The node itself comes first, which mark_descendants_stale relies on, and then its branch with
// parents before children. Ids that name no node are passed over, where clone_subtree_into would
// fail.
std::vector<std::string> RegexTree::subtree_ids(const std::string& node_id) const {
  std::vector<std::string> found;
  std::vector<const std::string*> stack{&node_id};
  // The size test ends the walk if child links form a loop: with 3 nodes it stops at 4 entries, so
  // ids may then repeat.
  while (!stack.empty() && found.size() <= nodes.size()) {
    const std::string& id = *stack.back();
    stack.pop_back();
    const RegexNode* node = find_node(id);
    if (!node) continue;
    found.push_back(id);
    for (auto child = node->children.rbegin(); child != node->children.rend(); ++child) {
      // The stack points at the ids inside the child lists, which holds because the walk changes
      // nothing in the tree.
      stack.push_back(&*child);
    }
  }
  return found;
}

namespace {

void make_stale(RegexNode& node) {
  // Only the outcome of a finished run can go stale. An idle node has none and stays idle.
  if (node.state == NodeState::Success || node.state == NodeState::Error || node.state == NodeState::NoResults) {
    node.state = NodeState::Stale;
  }
}

}  // namespace

void RegexTree::mark_stale(const std::string& node_id) {
  // The lookup needs no null test, as subtree_ids lists only ids it has found.
  for (const std::string& id : subtree_ids(node_id)) make_stale(*find_node(id));
}

void RegexTree::mark_descendants_stale(const std::string& node_id) {
  const std::vector<std::string> ids = subtree_ids(node_id);
  // Skips the first entry, the node itself. An unknown id gives an empty list, where starting at
  // begin() + 1 would be past the end.
  for (auto id = ids.begin() + (ids.empty() ? 0 : 1); id != ids.end(); ++id) make_stale(*find_node(*id));
}

void RegexTree::clear_subtree_runtime(const std::string& node_id) {
  for (const std::string& id : subtree_ids(node_id)) find_node(id)->clear_runtime();
}

void RegexTree::clear_all_results() {
  // Goes over the map and not down from the root, so nodes that no child list names are cleared
  // too.
  for (auto& [id, node] : nodes) node.clear_runtime();
  clear_generated_outputs();
  variables.clear();
}

Status RegexTree::set_table_column_widths(const std::string& node_id, std::vector<double> widths) {
  RegexNode* node = find_node(node_id);
  if (!node) return node_not_found(node_id);
  if (!node->table_config) return error("Node has no table configuration");
  auto& view_state = node->table_config->view_state;
  if (!view_state) view_state.emplace();
  view_state->column_widths = std::move(widths);
  // A state left with nothing in it is removed, so clearing the widths of a table without sort or
  // filters makes it equal to one that never had a view state.
  if (view_state->is_empty()) view_state.reset();
  return success();
}

Status RegexTree::update_table_view_state(const std::string& node_id, TableViewState view_state) {
  RegexNode* node = find_node(node_id);
  if (!node) return node_not_found(node_id);
  if (node->result_view != NodeResultView::Table) return error("Node is not in table result view");
  if (!node->table_config) return error("Node has no table configuration");
  auto& stored = node->table_config->view_state;
  // The old state is copied because stored is overwritten before the two are compared.
  const std::optional<TableViewState> before = stored;
  // An update without widths keeps the stored ones: with {80, 120} stored, an update that only
  // sets a sort ends up with the sort and both widths. Widths are therefore emptied through
  // set_table_column_widths.
  std::vector<double> kept_widths = stored ? stored->column_widths : std::vector<double>{};
  if (view_state.is_empty() && kept_widths.empty()) {
    stored.reset();
  } else {
    if (view_state.column_widths.empty()) view_state.column_widths = std::move(kept_widths);
    stored = std::move(view_state);
  }
  // Only the nodes below are marked, since they read this node's rows through its view. The node's
  // own results do not depend on how they are sorted or filtered for display.
  if (view_change_reorders_rows(before, stored)) mark_descendants_stale(node_id);
  return success();
}

}  // namespace qv::regex_analysis::model
