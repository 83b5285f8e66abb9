/*
 * Turns JSON tool arguments into chart nodes under a search node and reads their data back. The
 * handlers that take axes build a GraphConfig through read_axes, change the session's tree, and
 * then announce the change; get_chart_data reads without announcing anything. There are two routes
 * to a configured chart: add_chart prepares the parent's table and the chart in one call, while
 * add_graph needs a parent that already has table columns and leaves the axes to set_graph_config.
 * On either route the replies tell the caller to run the parent search before the chart has data.
 */
#include "mcp/tools/chart_tools.h"

#include "mcp/protocol.h"
#include "mcp/tools/arguments.h"
#include "mcp/tools/display_name.h"
#include "regex_analysis/commands/chart_data.h"
#include "regex_analysis/commands/chart_node_commands.h"
#include "regex_analysis/model/session_access.h"
#include "regex_analysis/model/value_lists.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>

namespace qv::mcp::tools::graph {
namespace {

namespace commands = regex_analysis::commands;
namespace model = regex_analysis::model;
using model::GraphAxisConfig;
using model::GraphChartType;
using model::NodeKind;

constexpr const char* kMissingYAxes = "Missing y_axes (array of {capture_ref, label?})";

// The names agents use: the stored names, except the heat map's lower-case "d".
Result<GraphChartType> parse_chart_type(const std::string& name) {
  // The match is exact and case sensitive, so "stackedbar" is refused. The names in the error text
  // below are a separate list, so a new chart type has to be added in both places.
  constexpr std::array<std::pair<std::string_view, GraphChartType>, 9> kNames = {{
      {"line", GraphChartType::Line},
      {"scatter", GraphChartType::Scatter},
      {"bar", GraphChartType::Bar},
      {"stackedBar", GraphChartType::StackedBar},
      {"histogram", GraphChartType::Histogram},
      {"cdf", GraphChartType::Cdf},
      {"boxPlot", GraphChartType::BoxPlot},
      {"heatmap2d", GraphChartType::Heatmap2D},
      {"timeline", GraphChartType::Timeline},
  }};
  for (const auto& [tool_name, type] : kNames) {
    if (tool_name == name) return type;
  }
  return errorf(
      "Unknown chart_type '{}'. Valid: histogram, line, scatter, bar, stackedBar, cdf, boxPlot, heatmap2d, timeline",
      name);
}

// `chart_type` when it is a string, else `fallback`.
Result<GraphChartType> chart_type_argument(const nlohmann::json& arguments, GraphChartType fallback) {
  const std::optional<std::string> name = argument::text(arguments, "chart_type");
  // The fallback covers an argument that is absent or not a string. A string that names no chart
  // type is an error, so a typing mistake does not silently become the fallback type.
  return name ? parse_chart_type(*name) : Result<GraphChartType>(fallback);
}

// Absent when missing or null.
const nlohmann::json* axis_argument(const nlohmann::json& arguments, std::string_view key) {
  const nlohmann::json* value = argument::value(arguments, key);
  return value && !value->is_null() ? value : nullptr;
}

bool equals_ascii_lower(std::string_view text, std::string_view lower) {
  // Passing both end iterators makes texts of different length unequal instead of reading past the
  // shorter one. Just `text` is lowered, so `lower` must already be lower case. The cast matters
  // because std::tolower is undefined for negative char values.
  return std::equal(text.begin(), text.end(), lower.begin(), lower.end(),
                    [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; });
}

// As written, for set_graph_config.
GraphAxisConfig raw_axis(const nlohmann::json& spec) {
  // A missing capture_ref becomes an empty string, while a missing label stays unset so that later
  // code can tell it from a given one.
  return {argument::text(spec, "capture_ref").value_or(""), argument::text(spec, "label")};
}

// For add_chart: one "$" in front of a named capture; an axis without one counts rows.
GraphAxisConfig normalised_axis(const nlohmann::json& spec) {
  GraphAxisConfig axis = raw_axis(spec);
  // Counting needs both an empty reference and the aggregator "count" in any letter case; with a
  // reference present, the aggregator has no effect here.
  const bool counts =
      axis.capture_ref.empty() && equals_ascii_lower(argument::text(spec, "aggregator").value_or(""), "count");
  if (!counts) {
    // Strips however many "$" there are and puts one back: "host" and "$$host" both become
    // "$host". For "$$" the search finds nothing, min turns npos into the size 2, and the
    // reference becomes empty rather than a lone "$".
    const size_t name = std::min(axis.capture_ref.find_first_not_of('$'), axis.capture_ref.size());
    axis.capture_ref = name == axis.capture_ref.size() ? "" : "$" + axis.capture_ref.substr(name);
  }
  // Tests the reference after normalising, so an axis given as "$" is labelled "Count" as well. A
  // label the caller supplied is kept.
  if (!axis.label && axis.capture_ref.empty()) axis.label = "Count";
  return axis;
}

// Builds a fresh configuration from the arguments, so an optional part that is left out ends up
// unset. `read_axis` decides how references are stored: normalised_axis for add_chart, raw_axis
// for set_graph_config.
template <typename ReadAxis>
Result<model::GraphConfig> read_axes(const nlohmann::json& arguments, GraphChartType type, ReadAxis read_axis) {
  const nlohmann::json* y_axes = axis_argument(arguments, "y_axes");
  // Null counts as missing here, as does any value that is not an array. An empty array passes and
  // gives a chart without Y axes.
  if (!y_axes || !y_axes->is_array()) return error(kMissingYAxes);
  model::GraphConfig config;
  config.chart_type = type;
  config.title = argument::text(arguments, "title");
  for (const nlohmann::json& spec : *y_axes) config.y_axes.push_back(read_axis(spec));
  if (const nlohmann::json* x = axis_argument(arguments, "x_axis")) config.x_axis = read_axis(*x);
  if (const nlohmann::json* color = axis_argument(arguments, "color_axis")) config.color_axis = read_axis(*color);
  return config;
}

// One table column per capture the chart reads, X axis first, then the Y axes, then colour.
std::vector<model::TableColumnSpec> capture_columns(const model::GraphConfig& config) {
  // The pointers refer into `config`, which must stay unchanged while they are used; they do not
  // leave this function.
  std::vector<const GraphAxisConfig*> axes;
  if (config.x_axis) axes.push_back(&*config.x_axis);
  for (const GraphAxisConfig& y : config.y_axes) axes.push_back(&y);
  if (config.color_axis) axes.push_back(&*config.color_axis);
  std::vector<model::TableColumnSpec> columns;
  for (const GraphAxisConfig* axis : axes) {
    const std::string& reference = axis->capture_ref;
    // Two axes may read the same capture, and it gets one column. The first axis in the order X,
    // Y, colour wins, so its label becomes the column's name.
    const bool known = std::any_of(columns.begin(), columns.end(),
                                   [&](const auto& column) { return column.capture_ref == reference; });
    if (reference.empty() || known) continue;
    // substr(1) relies on normalised_axis having put exactly one "$" in front: "$host" without a
    // label gives a column named "host". Empty references were skipped above, so the call stays in
    // range. A configuration read with raw_axis would lose the first letter of a reference written
    // without "$".
    columns.push_back({axis->label ? *axis->label : reference.substr(1), reference, std::nullopt});
  }
  return columns;
}

// Without a title from the caller, the default name of the chart type is used, so the node gets a
// name either way.
std::string chart_title(const model::GraphConfig& config) {
  return config.title ? *config.title : std::string(commands::default_chart_name(config.chart_type));
}

// The chart node under `parent_id` with its whole configuration, flagged as made by an agent.
Result<std::string> add_agent_chart(model::RegexTree& tree, const std::string& parent_id, model::GraphConfig config) {
  // The type and the title are read from `config` here, before it is moved into the node below.
  QV_TRY_ASSIGN(std::string id, commands::add_graph_node(tree, parent_id, config.chart_type, chart_title(config)));
  // The node is looked up by the id just returned, because add_graph_node gives back an id and not
  // the node. The configuration stored next replaces whatever the new node started with, which
  // adds the axes to its type.
  model::RegexNode* node = tree.find_node(id);
  node->graph_config = std::move(config);
  node->mcp_created = true;
  return id;
}

}  // namespace

// Arguments are parsed completely before the session is touched, so a bad chart type or missing
// y_axes leaves the tree as it was. Histogram is the type when none is given.
ToolOutcome add_chart(const McpState& state, const std::string& session_id, const nlohmann::json& arguments) {
  QV_TRY_ASSIGN(const std::string parent_id, argument::required_text(arguments, "parent_id"));
  QV_TRY_ASSIGN(const GraphChartType type, chart_type_argument(arguments, GraphChartType::Histogram));
  QV_TRY_ASSIGN(model::GraphConfig config, read_axes(arguments, type, normalised_axis));
  // Columns and title have to be taken now, since the lambda below moves `config` into the new
  // node.
  const std::vector<model::TableColumnSpec> columns = capture_columns(config);
  const std::string title = chart_title(config);

  QV_TRY_ASSIGN(const std::string graph_id,
                regex_analysis::with_session(*state.sessions(), session_id, [&](auto& entry) -> Result<std::string> {
                  model::RegexNode* parent = entry.tree.find_node(parent_id);
                  if (!parent) return errorf("Parent node '{}' not found", parent_id);
                  // The parent's kind is checked before its view or table is altered, so a refused
                  // node keeps its settings.
                  if (parent->node_kind != NodeKind::Search) {
                    return errorf("add_chart requires a Search node as parent. Node '{}' has kind {}.", parent_id,
                                  display_name(parent->node_kind));
                  }
                  // The parent is switched to the table view even if the user had chosen another
                  // one, because the chart reads its captures through table columns.
                  parent->result_view = model::NodeResultView::Table;
                  // An existing table keeps its name and columns; the chart's title names a table
                  // just when it is created here.
                  if (!parent->table_config) parent->table_config.emplace().table_name = title;
                  std::vector<model::TableColumnSpec>& table = parent->table_config->columns;
                  for (const model::TableColumnSpec& column : columns) {
                    // Columns are compared by the exact text of their reference, so calling the
                    // tool again for the same captures adds nothing. With "$host" present and
                    // "$host" and "$code" wanted, "$code" alone is appended, and the existing
                    // column keeps its label.
                    const bool present = std::any_of(table.begin(), table.end(), [&](const auto& existing) {
                      return existing.capture_ref == column.capture_ref;
                    });
                    if (!present) table.push_back(column);
                  }
                  return add_agent_chart(entry.tree, parent_id, std::move(config));
                }));
  // Reached just when the change succeeded, since a failure above has already returned.
  state.emit_tree_changed(session_id);
  nlohmann::json answer = nlohmann::json::object();
  answer["session_id"] = session_id;
  answer["graph_node_id"] = graph_id;
  answer["parent_id"] = parent_id;
  answer["message"] = fmt::format(
      "Parent node '{}' is now in Table view with {} column(s). Graph node '{}' is fully configured. Call run_search "
      "on node '{}' to populate the chart.",
      parent_id, columns.size(), graph_id, parent_id);
  return protocol::json_content(answer);
}

// Unlike add_chart, this leaves the parent untouched and refuses one that is not ready. The new
// chart has a type and perhaps a title, but no axes until set_graph_config supplies them.
ToolOutcome add_graph(const McpState& state, const std::string& session_id, const nlohmann::json& arguments) {
  QV_TRY_ASSIGN(const std::string parent_id, argument::required_text(arguments, "parent_id"));
  model::GraphConfig config;
  QV_TRY_ASSIGN(config.chart_type, chart_type_argument(arguments, GraphChartType::Histogram));
  config.title = argument::text(arguments, "title");

  QV_TRY_ASSIGN(const std::string graph_id,
                regex_analysis::with_session(*state.sessions(), session_id, [&](auto& entry) -> Result<std::string> {
                  const model::RegexNode* parent = entry.tree.find_node(parent_id);
                  if (!parent) return errorf("Parent node '{}' not found", parent_id);
                  if (parent->node_kind != NodeKind::Search) {
                    return error("Graph nodes can only be added under search nodes");
                  }
                  // The order of the tests matters: table_config is optional, so its presence is
                  // established before its columns are read.
                  if (parent->result_view != model::NodeResultView::Table || !parent->table_config ||
                      parent->table_config->columns.empty()) {
                    return errorf(
                        "Node '{}' is not in Table view with columns defined. Charts require a table-configured "
                        "parent. Use add_chart instead — it sets up the table view and chart in one call.",
                        parent_id);
                  }
                  return add_agent_chart(entry.tree, parent_id, std::move(config));
                }));
  state.emit_tree_changed(session_id);
  nlohmann::json answer = nlohmann::json::object();
  answer["session_id"] = session_id;
  answer["node_id"] = graph_id;
  answer["parent_id"] = parent_id;
  answer["message"] =
      "Graph node created. Call set_graph_config to assign capture refs to axes, then run_search on the parent to "
      "populate the chart.";
  return protocol::json_content(answer);
}

ToolOutcome set_graph_config(const McpState& state, const std::string& session_id, const nlohmann::json& arguments) {
  QV_TRY_ASSIGN(const std::string node_id, argument::required_text(arguments, "node_id"));
  // The current type is fetched first so that a call without chart_type keeps it; a bar chart
  // stays a bar chart while its axes change. A graph node without a configuration counts as a
  // histogram.
  QV_TRY_ASSIGN(const GraphChartType current,
                regex_analysis::with_session(*state.sessions(), session_id, [&](auto& entry) -> Result<GraphChartType> {
                  QV_TRY_ASSIGN(const model::RegexNode* node, regex_analysis::require_node(entry.tree, node_id));
                  if (node->node_kind != NodeKind::Graph) {
                    return errorf("Node '{}' is not a graph node — use add_graph first", node_id);
                  }
                  return node->graph_config ? node->graph_config->chart_type : GraphChartType::Histogram;
                }));
  QV_TRY_ASSIGN(const GraphChartType type, chart_type_argument(arguments, current));
  // Everything except the type comes from this call alone: y_axes is required each time, and
  // leaving out the title, x_axis or color_axis clears it instead of keeping the former value.
  QV_TRY_ASSIGN(model::GraphConfig config, read_axes(arguments, type, raw_axis));
  // The kind was checked above; the command only stores the settings and the summary.
  QV_TRY_STATUS(commands::ra_set_graph_config(*state.sessions(), session_id, node_id, std::move(config)));
  state.emit_tree_changed(session_id);
  return protocol::text_content(fmt::format(
      "Graph config updated for node '{}'. Run the parent search node (run_search) to populate the chart with data.",
      node_id));
}

ToolOutcome get_chart_data(const McpState& state, const std::string& session_id, const nlohmann::json& arguments) {
  QV_TRY_ASSIGN(const std::string node_id, argument::required_text(arguments, "node_id"));
  QV_TRY_ASSIGN(const commands::GraphDataResult data,
                commands::ra_get_graph_data(*state.sessions(), session_id, node_id));
  nlohmann::json answer = nlohmann::json::object();
  answer["session_id"] = session_id;
  answer["node_id"] = node_id;
  try {
    // The data goes through text to become a plain nlohmann::json value. By default the library's
    // dump throws on strings that are not valid UTF-8, and the handler below turns that into an
    // ordinary tool error.
    answer["data"] = nlohmann::json::parse(commands::to_json(data).dump());
  } catch (const nlohmann::json::exception& failure) {
    return errorf("Failed to serialise graph data: {}", failure.what());
  }
  return protocol::json_content(answer);
}

}  // namespace qv::mcp::tools::graph
