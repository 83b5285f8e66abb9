/*
 * Answers what a chart node should draw and turns that answer into JSON.
 * compute_graph_data_for_node looks up the node and its parent, fetches the parent's rows through
 * chart_rows and hands them to the function for the chart type: the aggregations for summaries,
 * line_series and cumulative_distribution for the rest. Each gives one alternative of
 * GraphDataResult, which owns its strings and numbers and so may outlive the rows. to_json then
 * picks the write overload for that alternative. A failed Result means the request cannot be
 * answered, while a GraphError is a successful answer carrying a message.
 */
#include "regex_analysis/commands/chart_data.h"

#include "regex_analysis/commands/chart_aggregations.h"
#include "regex_analysis/commands/chart_values.h"
#include "regex_analysis/model/result_access.h"
#include "regex_analysis/model/session_access.h"
#include "regex_analysis/model/view_rows.h"

#include <nlohmann/json.hpp>

#include <cmath>

namespace qv::regex_analysis::commands {
namespace {

using model::GraphChartType;
using nlohmann::ordered_json;

// Starts from an explicit array, so an empty vector is written as []; a default JSON value would
// stay null if nothing were pushed.
template <typename Item, typename Write>
ordered_json list_of(const std::vector<Item>& items, Write write) {
  ordered_json list = ordered_json::array();
  for (const Item& item : items) list.push_back(write(item));
  return list;
}

// The object keeps insertion order, so "type" set here comes out as the first key of every result.
ordered_json tagged(const char* type) {
  ordered_json object = ordered_json::object();
  object["type"] = type;
  return object;
}

// The keys below are the output format and do not follow one spelling: xLabel here, total_count
// and x_min in other overloads. They cannot be derived from the field names.
ordered_json write(const LineSeriesResult& r) {
  ordered_json out = tagged("lineSeries");
  out["series"] = list_of(r.series, [](const LineSeriesData& s) {
    return ordered_json{{"label", s.label}, {"x", s.x}, {"y", s.y}};
  });
  out["xLabel"] = r.x_label;
  return out;
}

ordered_json write(const HistogramResult& r) {
  ordered_json out = tagged("histogram");
  out["edges"] = r.edges;
  out["counts"] = r.counts;
  out["p50"] = r.p50;
  out["p95"] = r.p95;
  out["p99"] = r.p99;
  out["total_count"] = r.total_count;
  return out;
}

ordered_json write(const CategoricalBarResult& r) {
  ordered_json out = tagged("categoricalBar");
  out["categories"] = r.categories;
  out["series"] = list_of(r.series, [](const BarSeriesData& s) {
    return ordered_json{{"label", s.label}, {"values", s.values}};
  });
  return out;
}

ordered_json write(const BoxPlotResult& r) {
  ordered_json out = tagged("boxPlot");
  out["boxes"] = list_of(r.boxes, [](const BoxData& b) {
    return ordered_json{{"label", b.label}, {"min", b.min},          {"q1", b.q1}, {"median", b.median}, {"q3", b.q3},
                        {"max", b.max},     {"outliers", b.outliers}};
  });
  return out;
}

ordered_json write(const TimelineResult& r) {
  ordered_json out = tagged("timeline");
  out["lanes"] = list_of(r.lanes, [](const TimelineLane& lane) {
    ordered_json events = list_of(lane.events, [](const TimelineEvent& e) {
      // nlohmann reads a braced list of pairs that start with a string as an object, not as an
      // array of arrays.
      ordered_json event{{"start", e.start}, {"end", e.end}, {"label", e.label}};
      // Without a colour text the key is left out altogether rather than written as null.
      if (e.color_label) event["colorLabel"] = *e.color_label;
      return event;
    });
    return ordered_json{{"label", lane.label}, {"events", std::move(events)}};
  });
  out["x_min"] = r.x_min;
  out["x_max"] = r.x_max;
  return out;
}

ordered_json write(const Heatmap2DResult& r) {
  ordered_json out = tagged("heatmap2D");
  out["xEdges"] = r.x_edges;
  out["xLabels"] = r.x_labels;
  out["yEdges"] = r.y_edges;
  out["yLabels"] = r.y_labels;
  out["z"] = r.z;
  out["xLabel"] = r.x_label;
  out["yLabel"] = r.y_label;
  return out;
}

ordered_json write(const GraphError& r) {
  ordered_json out = tagged("graphError");
  out["message"] = r.message;
  return out;
}

// Builds one series per Y axis over a shared list of X values. The caller must have checked that
// an X axis is set, as it is dereferenced at once.
GraphDataResult line_series(std::span<const model::ResultLine> rows, const model::GraphConfig& config) {
  const model::GraphAxisConfig& x_axis = *config.x_axis;
  LineSeriesResult result;
  result.x_label = axis_label(x_axis);
  std::vector<double> xs;
  std::vector<std::vector<double>> ys(config.y_axes.size());
  for (const model::ResultLine* row : graph_sample(rows, config.sample_limit.value_or(0))) {
    const std::optional<double> x = axis_number(*row, x_axis);
    // A row without a numeric X is dropped for every series, before anything is pushed, so xs and
    // each ys[i] stay equally long.
    if (!x) continue;
    xs.push_back(*x);
    for (size_t i = 0; i < config.y_axes.size(); ++i) {
      // A missing Y becomes 0 instead of dropping the row, because a gap in one series would shift
      // its later points against the shared X values. A row with X 5 and an unreadable second Y
      // gives the point (5, 0) in the second series only.
      ys[i].push_back(axis_number(*row, config.y_axes[i]).value_or(0.0));
    }
  }
  for (size_t i = 0; i < config.y_axes.size(); ++i) {
    // xs is copied because each series needs its own, while each Y list is used once and can be
    // moved.
    result.series.push_back(LineSeriesData{axis_label(config.y_axes[i]), xs, std::move(ys[i])});
  }
  return result;
}

// Plots each sorted value against the share of values up to and including it. The values 4, 1, 3,
// 2 give x = 1, 2, 3, 4 and y = 25, 50, 75, 100. Needs at least one Y axis, which the caller
// checks; rows without a number there are skipped and do not count towards the total.
GraphDataResult cumulative_distribution(std::span<const model::ResultLine> rows, const model::GraphConfig& config) {
  const model::GraphAxisConfig& y_axis = config.y_axes.front();
  std::vector<double> values;
  for (const model::ResultLine* row : graph_sample(rows, config.sample_limit.value_or(0))) {
    if (std::optional<double> v = axis_number(*row, y_axis)) values.push_back(*v);
  }
  sort_total_order(values);
  const double n = static_cast<double>(values.size());
  std::vector<double> percentages;
  percentages.reserve(values.size());
  // With no values the loop does not run, so n = 0 is never a divisor and the series is simply
  // empty. Equal values keep separate points with rising percentages.
  for (size_t i = 0; i < values.size(); ++i) percentages.push_back((static_cast<double>(i + 1) / n) * 100.0);
  LineSeriesResult result;
  result.series.push_back(LineSeriesData{axis_label(y_axis), std::move(values), std::move(percentages)});
  result.x_label = "Value";
  return result;
}

// The parent's rows a chart draws. Rows in memory are shared as they are; a spilled parent gives
// the sample the settings ask for, read from its files in view order. Only that sample is loaded,
// which with a limit of 0 (every row) is the whole spilled node. A row that cannot be read fails
// the chart with an error naming the parent and its spill file.
Result<model::ResultRows> chart_rows(const model::RegexNode& parent, uint64_t sample_limit) {
  if (!model::spilled_rows_for_child_search(parent)) return model::parent_results_for_child_search(parent);
  const model::ViewRows rows(parent);
  // The chart functions sample again with the same limit, which leaves this block as it is: from
  // 1000 spilled rows and a limit of 100 it holds 100 rows, and a limit not below the row count
  // selects all of them.
  model::ResultRows::Block sample;
  QV_TRY_STATUS(rows.named_failure(rows.for_each_at(graph_sample_positions(rows.size(), sample_limit),
                                                    [&](const model::ResultLine& row) { sample.push_back(row); })));
  return model::ResultRows(std::move(sample));
}

}  // namespace

// A new alternative in GraphDataResult needs its own write overload, or this visit does not
// compile.
ordered_json to_json(const GraphDataResult& result) {
  return std::visit([](const auto& variant) { return write(variant); }, result);
}

Result<GraphDataResult> compute_graph_data_for_node(const model::RegexTree& tree, const std::string& node_id) {
  const model::RegexNode* node = tree.find_node(node_id);
  if (!node) return node_not_found(node_id);
  if (node->node_kind != model::NodeKind::Graph) return error("Node is not a graph node");
  // Tested before the parent, so a node without settings gives this message even when its parent
  // is missing too.
  if (!node->graph_config) return GraphDataResult{GraphError{"No graph configuration set"}};
  if (!node->parent_id) return error("Graph node has no parent");
  const model::RegexNode* parent = tree.find_node(*node->parent_id);
  if (!parent) return errorf("Parent node '{}' not found", *node->parent_id);

  const model::GraphConfig& config = *node->graph_config;
  // The chart functions work on pointers into these rows, so they must stay alive until the result
  // is built.
  QV_TRY_ASSIGN(const model::ResultRows rows, chart_rows(*parent, config.sample_limit.value_or(0)));
  // The summarising types return from here before the axis checks below, so their functions
  // receive settings whose axes have not been checked. The last three types leave the switch to
  // pass those checks first; a type not listed would do the same and end up in line_series.
  switch (config.chart_type) {
    case GraphChartType::Bar:
    case GraphChartType::StackedBar: return aggregate_bar(rows, config);
    case GraphChartType::Histogram: return aggregate_histogram(rows, config);
    case GraphChartType::BoxPlot: return aggregate_boxplot(rows, config);
    case GraphChartType::Heatmap2D: return aggregate_heatmap2d(rows, config);
    case GraphChartType::Timeline: return aggregate_timeline(rows, config);
    case GraphChartType::Line:
    case GraphChartType::Scatter:
    case GraphChartType::Cdf: break;
  }
  if (!config.x_axis) return GraphDataResult{GraphError{"No X axis configured"}};
  if (config.y_axes.empty()) return GraphDataResult{GraphError{"No Y axes configured"}};
  if (config.chart_type == GraphChartType::Cdf) return cumulative_distribution(rows, config);
  return line_series(rows, config);
}

}  // namespace qv::regex_analysis::commands
