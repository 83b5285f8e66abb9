// Conversions between the tree and its saved form, and the checks a loaded file must pass.
#include "regex_analysis/model/regex_tree.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

namespace qv::regex_analysis::model {

// A spill handle takes precedence over rows in memory. When a view order exists its length counts,
// even if it is zero: 500 spilled rows with a view order of 120 entries give 120.
uint64_t stored_row_count(const RegexNode& node) {
  if (!node.disk_results) return node.results.size();
  const auto& order = node.disk_results->view_order;
  return order ? order->size() : node.disk_results->row_count;
}

TreeNodeView TreeNodeView::from(const RegexNode& node, uint64_t result_count) {
  TreeNodeView view;
  // Copies just the NodeConfig part of the node, so its rows and spill handle stay out of the
  // view.
  static_cast<NodeConfig&>(view) = node;
  view.result_count = result_count;
  view.results_on_disk = node.disk_results.has_value();
  return view;
}

namespace {

// Root first, then "node_{n}" by number: a stable order for files people diff.
bool written_before(const TreeNodeView& a, const TreeNodeView& b) {
  // Comparing numbers puts node_2 before node_10, which plain text order would reverse. The id
  // itself settles equal ranks.
  auto rank = [](const std::string& id) {
    const auto number = ids::counted_suffix(id, ids::kNodePrefix);
    return std::make_pair(id == ids::kRootId ? 0 : 1, number.value_or(0));
  };
  return std::make_pair(rank(a.id), a.id) < std::make_pair(rank(b.id), b.id);
}

// Ids that do not carry the prefix leave the running maximum as it was, and nullopt means no
// numbered id has been met yet.
std::optional<uint32_t> max_suffix(std::optional<uint32_t> current, std::string_view id, std::string_view prefix) {
  const auto number = ids::counted_suffix(id, prefix);
  if (!number) return current;
  return current ? std::max(*current, *number) : *number;
}

Error invalid_file(std::string_view reason) { return errorf("Invalid session file: {}", reason); }

// A node reached again while walking `up` from it (each node has at most one entry there), or
// nullopt when every walk ends. Linear: nodes proven to end are remembered.
std::optional<std::string> find_cycle(const std::unordered_map<std::string_view, std::string_view>& up) {
  // Walking marks nodes on the current path, Ends those whose walk is known to stop.
  enum class Mark { Walking, Ends };
  std::unordered_map<std::string_view, Mark> marks;
  for (const auto& [start, first_step] : up) {
    std::vector<std::string_view> path;
    std::string_view at = start;
    for (;;) {
      auto mark = marks.find(at);
      if (mark != marks.end()) {
        // Meeting a node of the current path again closes a loop. With node_1 -> node_2 -> node_1,
        // the walk from node_1 marks both and returns to node_1, which is reported. Meeting an
        // Ends node stops the walk without a cycle.
        if (mark->second == Mark::Walking) return std::string(at);
        break;
      }
      marks.emplace(at, Mark::Walking);
      path.push_back(at);
      auto next = up.find(at);
      if (next == up.end()) break;
      at = next->second;
    }
    // Reached only when the walk stopped, so the whole path can be settled. Left as Walking, these
    // nodes would look like a cycle to the next walk that joins them.
    for (std::string_view id : path) marks[id] = Mark::Ends;
  }
  return std::nullopt;
}

// A session file is outside input: ids end up in file names and the tree's walks follow the
// children lists, so malformed ids, repeats and cycles are refused before anything changes.
Status check_views(const std::vector<TreeNodeView>& views) {
  // The views in these containers point into the strings of `views`, which must stay unchanged
  // until the checks are done.
  std::unordered_set<std::string_view> seen;
  std::unordered_map<std::string_view, std::string_view> parent_of;  // by parentId
  std::unordered_map<std::string_view, std::string_view> lister_of;  // by children lists
  for (const TreeNodeView& view : views) {
    if (!ids::is_node_id(view.id)) {
      return invalid_file(fmt::format("node id '{}' is neither \"root\" nor \"node_\" followed by a number", view.id));
    }
    if (!seen.insert(view.id).second) return invalid_file(fmt::format("node '{}' is listed twice", view.id));
    if (view.parent_id) parent_of.emplace(view.id, *view.parent_id);
  }
  for (const TreeNodeView& view : views) {
    for (const std::string& child : view.children) {
      if (!ids::is_node_id(child)) {
        return invalid_file(
            fmt::format("node '{}' lists the child id '{}', which is neither \"root\" nor "
                        "\"node_\" followed by a number",
                        view.id, child));
      }
      if (child == ids::kRootId) return invalid_file(fmt::format("node '{}' lists the root as its child", view.id));
      // A child may have one lister, and a repeat within the same list is refused too. This also
      // gives find_cycle its single step up per node.
      if (!lister_of.emplace(child, view.id).second) {
        return invalid_file(fmt::format("node '{}' is listed as a child more than once", child));
      }
    }
  }
  // Parent ids and children lists are separate records in the file, so either can hold a cycle
  // that the other lacks; both are walked.
  if (auto id = find_cycle(parent_of)) {
    return invalid_file(fmt::format("the parents of node '{}' form a cycle", *id));
  }
  if (auto id = find_cycle(lister_of)) {
    return invalid_file(fmt::format("the children lists around node '{}' form a cycle", *id));
  }
  return success();
}

}  // namespace

std::vector<TreeNodeView> RegexTree::get_tree_view(const ResultCounter& count) const {
  std::vector<TreeNodeView> views;
  views.reserve(nodes.size());
  for (const auto& [id, node] : nodes) {
    // An empty `count` falls back to the stored rows, which ignores table filters.
    views.push_back(TreeNodeView::from(node, count ? count(node) : stored_row_count(node)));
  }
  std::sort(views.begin(), views.end(), written_before);
  return views;
}

SessionData RegexTree::to_session_data() const {
  SessionData data;
  for (const VarDescriptor& variable : variables.get_all()) {
    if (variable.var_type == VarType::User) data.user_variables[variable.name] = variable.value;
  }
  // The constant counter writes every result count as 0. With the texts and state reset below, a
  // run alone does not alter these values in the saved file.
  data.nodes = get_tree_view([](const RegexNode&) { return 0; });
  for (TreeNodeView& view : data.nodes) {
    view.capture_max_text.clear();
    view.state = NodeState::Idle;
  }
  data.macros = macros;
  data.regex_macros = regex_macros;
  data.markers = markers;
  data.session_file_path = session_file_path;
  return data;
}

Status RegexTree::load_from_views(std::vector<TreeNodeView> views) {
  // Checked before the first clear, so a refused file leaves the tree as it was.
  QV_TRY_STATUS(check_views(views));
  nodes.clear();
  markers.clear();
  variables.clear();
  // Nodes and mapping actions draw their numbers from one counter, so the largest of either kind
  // decides where it resumes.
  std::optional<uint32_t> largest;
  for (TreeNodeView& view : views) {
    largest = max_suffix(largest, view.id, ids::kNodePrefix);
    for (const MappingAction& action : view.mapping_actions) {
      largest = max_suffix(largest, action.id, ids::kActionPrefix);
    }
    RegexNode node(view.id, view.parent_id);
    // Takes over the NodeConfig part only; the file's result count and disk flag are dropped.
    // State and capture texts belong to that part, hence the resets that follow.
    static_cast<NodeConfig&>(node) = std::move(view);
    node.state = NodeState::Idle;
    node.capture_max_text.clear();
    // The key is copied out first because the node holding it is moved in the same call.
    std::string id = node.id;
    nodes.insert_or_assign(std::move(id), std::move(node));
  }
  // With node_4 and an action numbered 7 the next id is 8; with no numbered id it is 1. Widening
  // before the addition keeps the largest 32-bit number from wrapping to 0.
  next_id = largest ? uint64_t{*largest} + 1 : 1;
  if (!find_node(root_id)) {
    RegexNode root(root_id, std::nullopt);
    root.summary = "Root File";
    nodes.emplace(root_id, std::move(root));
  }
  return success();
}

Status RegexTree::load_from_session_data(SessionData data) {
  // Must come first: it can refuse the file, and it clears the markers and variables that are
  // filled in below.
  QV_TRY_STATUS(load_from_views(std::move(data.nodes)));
  macros = std::move(data.macros);
  regex_macros = std::move(data.regex_macros);
  markers = std::move(data.markers);
  session_file_path = std::move(data.session_file_path);
  clear_generated_outputs();
  std::optional<uint32_t> largest;
  for (const MarkerEntry& marker : markers) largest = max_suffix(largest, marker.id, ids::kMarkerPrefix);
  // Markers share the counter but were not seen by load_from_views. If that left next_id at 8, a
  // marker numbered 9 raises it to 10, while one numbered 2 leaves it at 8.
  if (largest) next_id = std::max(next_id, uint64_t{*largest} + 1);
  for (auto& [name, value] : data.user_variables) variables.set_user(name, std::move(value));
  return success();
}

}  // namespace qv::regex_analysis::model
