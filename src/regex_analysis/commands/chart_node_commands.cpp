/*
 * Creates chart nodes in a session's tree, replaces their settings and computes their data. The
 * ra_ functions find the session through with_session and do all their work inside its callback,
 * so the tree is used only while the session is held. A new node gets its chart type and a name at
 * once, and ra_set_graph_config later replaces both.
 */
#include "regex_analysis/commands/chart_node_commands.h"

#include <array>
#include <utility>

namespace qv::regex_analysis::commands {

using model::GraphChartType;
using model::NodeKind;

// The enum value is the index, so the names must stand in the enum's order. The assertion below
// compares only the counts and does not notice two swapped names.
std::string_view default_chart_name(GraphChartType chart_type) {
  static constexpr std::array<std::string_view, 9> kNames = {
      "Line Chart", "Scatter Plot", "Bar Chart", "Stacked Bar", "Histogram", "CDF", "Box Plot", "Heatmap", "Timeline"};
  static_assert(kNames.size() == model::EnumNames<GraphChartType>::names.size());
  return kNames[static_cast<size_t>(chart_type)];
}

Result<std::string> add_graph_node(model::RegexTree& tree, const std::string& parent_id, GraphChartType chart_type,
                                   const std::optional<std::string>& summary) {
  model::RegexNode* parent = tree.find_node(parent_id);
  if (!parent) return errorf("Parent node '{}' not found", parent_id);
  if (parent->node_kind != NodeKind::Search) return error("Graph nodes can only be added under search nodes");
  // Taken after the checks, so a refused request uses up no id.
  QV_TRY_ASSIGN(std::string id, tree.take_id(model::ids::kNodePrefix));
  model::RegexNode node(id, parent_id);
  node.node_kind = NodeKind::Graph;
  node.result_view = model::NodeResultView::Graph;
  node.summary = summary ? *summary : std::string(default_chart_name(chart_type));
  // Creates the settings with just the type, so a new line chart gets as far as the axis checks in
  // compute_graph_data_for_node.
  node.graph_config.emplace().chart_type = chart_type;
  // The parent pointer is last used before the insertion into tree.nodes, so it need not stay
  // valid across it.
  parent->children.push_back(id);
  tree.nodes.emplace(id, std::move(node));
  return id;
}

Result<std::string> ra_add_graph_node(SessionRegistry& sessions, const std::string& session_id,
                                      const std::string& parent_id, GraphChartType chart_type,
                                      const std::optional<std::string>& summary) {
  return with_session(sessions, session_id, [&](session::SessionEntry& session) {
    return add_graph_node(session.tree, parent_id, chart_type, summary);
  });
}

Status ra_set_graph_config(SessionRegistry& sessions, const std::string& session_id, const std::string& node_id,
                           model::GraphConfig config) {
  return with_session(sessions, session_id, [&](session::SessionEntry& session) -> Status {
    model::RegexNode* node = session.tree.find_node(node_id);
    if (!node) return node_not_found(node_id);
    if (node->node_kind != NodeKind::Graph) return error("Node is not a graph node");
    // Read the title before config is moved away on the next line. A title that is present but
    // empty still counts and gives an empty name.
    node->summary = config.title ? *config.title : std::string(default_chart_name(config.chart_type));
    node->graph_config = std::move(config);
    return success();
  });
}

Result<GraphDataResult> ra_get_graph_data(SessionRegistry& sessions, const std::string& session_id,
                                          const std::string& node_id) {
  // The chart is computed inside the callback, including any reading of spilled rows, so a large
  // chart holds the session for that long.
  return with_session(sessions, session_id, [&](session::SessionEntry& session) {
    return compute_graph_data_for_node(session.tree, node_id);
  });
}

}  // namespace qv::regex_analysis::commands
