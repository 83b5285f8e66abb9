#pragma once
// The chart data of a chart node: its parent's rows drawn through the node's chart settings.
// One result per chart type family, written as a compact JSON object tagged by "type".
#include "base/result.h"
#include "regex_analysis/model/regex_tree.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace qv::regex_analysis::commands {

struct LineSeriesData {
  std::string label;
  std::vector<double> x;
  std::vector<double> y;  // as long as x
};

// "lineSeries": line, scatter and cumulative-distribution charts.
struct LineSeriesResult {
  std::vector<LineSeriesData> series;
  std::string x_label;
};

// "histogram": numeric bins and percentiles.
struct HistogramResult {
  std::vector<double> edges;  // bins + 1 ascending boundaries
  std::vector<uint64_t> counts;
  double p50 = 0;
  double p95 = 0;
  double p99 = 0;
  uint64_t total_count = 0;
};

struct BarSeriesData {
  std::string label;
  std::vector<double> values;  // one per category
};

// "categoricalBar": bar and stacked bar charts, histograms of texts.
struct CategoricalBarResult {
  std::vector<std::string> categories;
  std::vector<BarSeriesData> series;
};

struct BoxData {
  std::string label;
  double min = 0;
  double q1 = 0;
  double median = 0;
  double q3 = 0;
  double max = 0;
  std::vector<double> outliers;
};

// "boxPlot".
struct BoxPlotResult {
  std::vector<BoxData> boxes;
};

struct TimelineEvent {
  double start = 0;
  double end = 0;
  std::string label;
  std::optional<std::string> color_label;  // only when the chart has a colour axis
};

struct TimelineLane {
  std::string label;
  std::vector<TimelineEvent> events;
};

// "timeline".
struct TimelineResult {
  std::vector<TimelineLane> lanes;
  double x_min = 0;
  double x_max = 0;
};

// "heatmap2D": numeric mode fills the edges, label mode the labels.
struct Heatmap2DResult {
  std::vector<double> x_edges;
  std::vector<std::string> x_labels;
  std::vector<double> y_edges;
  std::vector<std::string> y_labels;
  std::vector<std::vector<uint64_t>> z;  // one row per Y bin or label, one count per X bin or label
  std::string x_label;
  std::string y_label;
};

// "graphError": settings or data that give no chart; a successful answer the view shows.
struct GraphError {
  std::string message;
};

using GraphDataResult = std::variant<LineSeriesResult, HistogramResult, CategoricalBarResult, BoxPlotResult,
                                     TimelineResult, Heatmap2DResult, GraphError>;

// Non-finite numbers are written as null by the JSON writer.
nlohmann::ordered_json to_json(const GraphDataResult& result);

// The data of chart node `node_id`; fails for a missing node, a node that is not a chart, and a
// chart without an existing parent. Reads the tree only.
Result<GraphDataResult> compute_graph_data_for_node(const model::RegexTree& tree, const std::string& node_id);

}  // namespace qv::regex_analysis::commands
