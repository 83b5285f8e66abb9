/*
 * Checks how a chart node's data is worked out from its parent's rows and turned into JSON.
 * ChartFixture builds a tree with a search node and a chart node below it; a test then sets the
 * chart's config and asks for the data, which is computed anew on each call. Two kinds of failure
 * are kept apart: a request that cannot be carried out gives an error from
 * compute_graph_data_for_node, while incomplete chart settings give a normal result holding a
 * GraphError. The last two tests move the parent's rows to disk first.
 */
#include "regex_analysis/commands/chart_data.h"

#include "chart_test_rows.h"
#include "json/write.h"
#include "regex_analysis/model/spill_store.h"
#include "support/scoped.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>

namespace {

using namespace qv::regex_analysis::commands;
using qv::regex_analysis::model::GraphAxisConfig;
using qv::regex_analysis::model::GraphChartType;
using qv::regex_analysis::model::GraphConfig;
using qv::regex_analysis::model::NodeKind;
using qv::regex_analysis::model::RegexNode;
using qv::regex_analysis::model::RegexTree;
using qv::regex_analysis::model::ResultLine;
using qv::regex_analysis::model::SearchType;
using qv::regex_analysis::test::rows_of;

template <typename T>
T value_as(const GraphDataResult& result) {
  EXPECT_TRUE(std::holds_alternative<T>(result));
  // The EXPECT above does not stop the test, so a default T is returned where std::get would
  // throw.
  return std::holds_alternative<T>(result) ? std::get<T>(result) : T{};
}

// A search node under the root holding `rows`, with a chart node under it.
struct ChartFixture {
  RegexTree tree;
  std::string search_id;
  // The chart node is put in by hand, so its id is chosen here and must differ from the one
  // add_node gives the search node.
  std::string chart_id = "node_99";

  explicit ChartFixture(std::vector<ResultLine> rows) {
    search_id = tree.add_node("root", "x", "", SearchType::Pcre2).value();
    tree.find_node(search_id)->results = std::move(rows);
    RegexNode chart(chart_id, search_id);
    chart.node_kind = NodeKind::Graph;
    chart.graph_config = GraphConfig{};
    // The link is made in both directions: the parent lists the child's id, and the chart was
    // constructed with the parent's. The computation follows the second to find the rows.
    tree.find_node(search_id)->children.push_back(chart_id);
    tree.nodes.emplace(chart_id, std::move(chart));
  }
  // Returns a reference into the tree, so tests change the stored config in place. It needs
  // graph_config to be set and must not be used after a reset.
  GraphConfig& config() { return *tree.find_node(chart_id)->graph_config; }
  // value() is for tests that expect the request itself to succeed; those about request errors
  // call the function directly.
  GraphDataResult data() { return compute_graph_data_for_node(tree, chart_id).value(); }
  std::string json() { return qv::json::dump_compact(to_json(data())); }
};

TEST(GraphData, LineSeriesSkipsRowsWithoutXAndPlotsZeroForMissingY) {
  ChartFixture f(rows_of({{{"t", "1"}, {"a", "10"}, {"b", "x"}},
                          {{"t", "?"}, {"a", "20"}, {"b", "5"}},
                          {{"t", "3"}, {"a", "ff"}, {"b", "6"}}}));
  f.config().x_axis = GraphAxisConfig{"t", "Time"};
  f.config().y_axes = {{"a", std::nullopt}, {"$b", std::nullopt}};
  // The row with t "?" is dropped from both series, which keeps their x lists equal. The "x" in b
  // becomes 0 instead of a gap, and "ff" is read as hexadecimal 255. A "$" is put before the
  // reference as written, so "$b" finds its values but is labelled "$$b".
  EXPECT_EQ(f.json(), R"({"type":"lineSeries","series":[{"label":"$a","x":[1.0,3.0],"y":[10.0,255.0]},)"
                      R"({"label":"$$b","x":[1.0,3.0],"y":[0.0,6.0]}],"xLabel":"Time"})");
  f.config().chart_type = GraphChartType::Scatter;
  f.config().y_axes = {{"a", ""}};
  // Sampling comes before the check for X, so the unusable row 1 takes up one of the two places
  // and a single point is left.
  f.config().sample_limit = 2;  // rows 0 and 1; row 1 has no X
  EXPECT_EQ(f.json(), R"({"type":"lineSeries","series":[{"label":"","x":[1.0],"y":[10.0]}],"xLabel":"Time"})");
}

TEST(GraphData, CumulativeDistribution) {
  ChartFixture f(rows_of({{{"v", "3"}}, {{"v", "1"}}, {{"v", "no"}}, {{"v", "2"}}}));
  f.config().chart_type = GraphChartType::Cdf;
  f.config().y_axes = {{"v", std::nullopt}};
  EXPECT_EQ(value_as<GraphError>(f.data()).message, "No X axis configured");
  // A cumulative chart requires an X axis to be set but does not read it: no row has a group
  // called "unused", and the values come from Y.
  f.config().x_axis = GraphAxisConfig{"unused", std::nullopt};
  const auto& cdf = value_as<LineSeriesResult>(f.data());
  EXPECT_EQ(cdf.x_label, "Value");
  ASSERT_EQ(cdf.series.size(), 1u);
  EXPECT_EQ(cdf.series[0].label, "$v");
  EXPECT_EQ(cdf.series[0].x, (std::vector<double>{1, 2, 3}));
  ASSERT_EQ(cdf.series[0].y.size(), 3u);
  // Each y is the share of values up to that point: 1 of 3, 2 of 3, then 100 percent. "no" is left
  // out of the total too, or the first step would be 25.
  EXPECT_DOUBLE_EQ(cdf.series[0].y[0], 100.0 / 3);
  EXPECT_EQ(cdf.series[0].y[2], 100.0);

  // A reference that finds nothing gives one series without points, not an error.
  f.config().y_axes = {{"none", std::nullopt}};
  const auto& empty = value_as<LineSeriesResult>(f.data());
  ASSERT_EQ(empty.series.size(), 1u);
  EXPECT_TRUE(empty.series[0].x.empty() && empty.series[0].y.empty());
}

TEST(GraphData, SettingsProblemsAreChartErrors) {
  ChartFixture f({});
  EXPECT_EQ(f.json(), R"({"type":"graphError","message":"No X axis configured"})");
  f.config().x_axis = GraphAxisConfig{"t", std::nullopt};
  EXPECT_EQ(value_as<GraphError>(f.data()).message, "No Y axes configured");
  f.config().y_axes = {{"a", std::nullopt}, {"b", std::nullopt}};
  const auto& empty = value_as<LineSeriesResult>(f.data());
  // With no rows there is still one series for each Y axis, here two.
  ASSERT_EQ(empty.series.size(), 2u);
  EXPECT_TRUE(empty.series[1].x.empty());

  f.tree.find_node(f.chart_id)->graph_config.reset();
  EXPECT_EQ(value_as<GraphError>(f.data()).message, "No graph configuration set");
}

TEST(GraphData, RequestErrors) {
  ChartFixture f({});
  EXPECT_EQ(compute_graph_data_for_node(f.tree, "node_7").error(), "Node 'node_7' not found");
  EXPECT_EQ(compute_graph_data_for_node(f.tree, f.search_id).error(), "Node is not a graph node");
  // The chart still exists, but its parent id now leads nowhere. That is reported differently from
  // having no parent id at all, as tested next.
  f.tree.find_node(f.chart_id)->parent_id = "gone";
  EXPECT_EQ(compute_graph_data_for_node(f.tree, f.chart_id).error(), "Parent node 'gone' not found");
  f.tree.find_node(f.chart_id)->parent_id.reset();
  EXPECT_EQ(compute_graph_data_for_node(f.tree, f.chart_id).error(), "Graph node has no parent");
}

TEST(GraphData, JsonOfEveryAggregateVariant) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // The expected texts fix the key names, which mix styles such as total_count and xLabels, and
  // the order of keys. Whole doubles keep their ".0" while counts are plain integers, NaN becomes
  // null, and colorLabel is left out when an event has no colour.
  const struct {
    GraphDataResult result;
    const char* expected;
  } cases[] = {
      {HistogramResult{{1, 2}, {3}, 1, 2, nan, 3},
       R"({"type":"histogram","edges":[1.0,2.0],"counts":[3],"p50":1.0,"p95":2.0,"p99":null,"total_count":3})"},
      {CategoricalBarResult{{"a"}, {{"Count", {2}}}},
       R"({"type":"categoricalBar","categories":["a"],"series":[{"label":"Count","values":[2.0]}]})"},
      {BoxPlotResult{{{"All", 1, 2, 3, 4, 5, {9}}}},
       R"({"type":"boxPlot","boxes":[{"label":"All","min":1.0,"q1":2.0,"median":3.0,"q3":4.0,"max":5.0,"outliers":[9.0]}]})"},
      {TimelineResult{{{"L", {{1, 2, "", std::nullopt}, {3, 4, "c", "c"}}}}, 1, 4},
       R"({"type":"timeline","lanes":[{"label":"L","events":[{"start":1.0,"end":2.0,"label":""},)"
       R"({"start":3.0,"end":4.0,"label":"c","colorLabel":"c"}]}],"x_min":1.0,"x_max":4.0})"},
      {Heatmap2DResult{{}, {"a"}, {}, {"b"}, {{1}}, "$x", "$y"},
       R"({"type":"heatmap2D","xEdges":[],"xLabels":["a"],"yEdges":[],"yLabels":["b"],"z":[[1]],"xLabel":"$x","yLabel":"$y"})"},
  };
  for (const auto& c : cases) EXPECT_EQ(qv::json::dump_compact(to_json(c.result)), c.expected);
}

TEST(GraphData, ReadsSpilledParentRows) {
  // Declared before the fixture, so the folder outlives the tree whose node refers to files in it.
  qv::testing::ScopedTempDir dir;
  ChartFixture f(rows_of({{{"c", "a"}}, {{"c", "b"}}, {{"c", "a"}}}));
  RegexNode& parent = *f.tree.find_node(f.search_id);
  const auto spilled = qv::regex_analysis::disk_results::write_results(parent.results, dir.path() / "rows.jsonl",
                                                                       dir.path() / "rows.jsonl.idx");
  ASSERT_TRUE(spilled.ok()) << spilled.error();
  parent.disk_results = spilled->first;
  // With the rows in memory cleared, the counts below can only come from the file.
  parent.results.clear();
  f.config().chart_type = GraphChartType::Bar;
  f.config().x_axis = GraphAxisConfig{"c", std::nullopt};
  const auto& bars = value_as<CategoricalBarResult>(f.data());
  EXPECT_EQ(bars.categories, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(bars.series[0].values, (std::vector<double>{2, 1}));
}

TEST(GraphData, SamplesASpilledParentInItsViewOrder) {
  qv::testing::ScopedTempDir dir;
  ChartFixture f(rows_of({{{"c", "a"}}, {{"c", "b"}}, {{"c", "b"}}, {{"c", "b"}}}));
  RegexNode& parent = *f.tree.find_node(f.search_id);
  const auto spilled = qv::regex_analysis::disk_results::write_results(parent.results, dir.path() / "rows.jsonl",
                                                                       dir.path() / "rows.jsonl.idx");
  ASSERT_TRUE(spilled.ok()) << spilled.error();
  parent.disk_results = spilled->first;
  // The view shows the stored rows backwards. Sampling by stored position would take rows 0 and 2
  // and give both "a" and "b"; going through the view gives rows 3 and 1, which are both "b".
  parent.disk_results->view_order = std::vector<size_t>{3, 2, 1, 0};
  parent.results.clear();
  f.config().chart_type = GraphChartType::Bar;
  f.config().x_axis = GraphAxisConfig{"c", std::nullopt};
  f.config().sample_limit = 2;  // view positions 0 and 2: rows 3 and 1
  const auto& bars = value_as<CategoricalBarResult>(f.data());
  EXPECT_EQ(bars.categories, (std::vector<std::string>{"b"}));
  EXPECT_EQ(bars.series[0].values, (std::vector<double>{2}));
}

}  // namespace
