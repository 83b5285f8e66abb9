/*
 * Calls the chart aggregation functions on small rows built by hand and checks the figures they
 * return. Each test fills a GraphConfig, passes it with the rows to one function, and unpacks the
 * variant that comes back through as, which also reports when another kind of result was returned.
 * The config is changed step by step within a test, so later checks depend on the axes set
 * earlier. Missing axes and missing data are ordinary results too: they come back as a GraphError
 * with a message.
 */
#include "regex_analysis/commands/chart_aggregations.h"

#include "base/mapped.h"
#include "chart_test_rows.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace qv::regex_analysis::commands;
using qv::regex_analysis::model::GraphAxisConfig;
using qv::regex_analysis::model::GraphConfig;
using qv::regex_analysis::test::column_rows;
using qv::regex_analysis::test::rows_of;

// With no label given the functions choose one themselves, such as "Value" or the reference with
// "$" in front.
GraphAxisConfig axis(const char* ref, std::optional<std::string> label = std::nullopt) {
  return {ref, std::move(label)};
}

// The result's variant T, by value (a default T when it holds another one).
template <typename T>
T as(const GraphDataResult& result) {
  // When the type is wrong, the message of a GraphError is added to the failure, so the log tells
  // why no chart was made.
  EXPECT_TRUE(std::holds_alternative<T>(result))
      << (std::holds_alternative<GraphError>(result) ? std::get<GraphError>(result).message : "other variant");
  // EXPECT does not end the test, so callers may go on with an empty T. That is why they assert
  // the size of a list before indexing into it.
  return std::holds_alternative<T>(result) ? std::get<T>(result) : T{};
}

std::vector<std::string> labels(const std::vector<BarSeriesData>& series) {
  return qv::mapped(series, &BarSeriesData::label);
}

TEST(AggregateBar, CountsSumsAndSplitsByColour) {
  GraphConfig config;
  config.x_axis = axis("cat");
  const auto rows = rows_of({{{"cat", "a"}, {"v", "10"}, {"c", "red"}},
                             {{"cat", "b"}, {"v", "5"}, {"c", "blue"}},
                             {{"cat", "a"}, {"v", "x"}, {"c", "red"}}});
  // as returns by value, and binding the result to a const reference keeps that temporary alive to
  // the end of the scope.
  const auto& count = as<CategoricalBarResult>(aggregate_bar(rows, config));
  EXPECT_EQ(count.categories, (std::vector<std::string>{"a", "b"}));
  ASSERT_EQ(labels(count.series), (std::vector<std::string>{"Count"}));
  // With no Y axis rows are counted, so "a" gets 2, including the row whose v is "x".
  EXPECT_EQ(count.series[0].values, (std::vector<double>{2, 1}));

  // A bare "$" names no group and is treated like having no Y axis, so rows are counted again.
  config.y_axes = {axis("$")};
  EXPECT_EQ(labels(as<CategoricalBarResult>(aggregate_bar(rows, config)).series), (std::vector<std::string>{"Count"}));

  config.y_axes = {axis("v", "Bytes")};
  const auto& sum = as<CategoricalBarResult>(aggregate_bar(rows, config));
  ASSERT_EQ(labels(sum.series), (std::vector<std::string>{"Bytes"}));
  EXPECT_EQ(sum.series[0].values, (std::vector<double>{10, 5}));  // "x" adds 0
  config.y_axes = {axis("v")};
  EXPECT_EQ(labels(as<CategoricalBarResult>(aggregate_bar(rows, config)).series), (std::vector<std::string>{"Value"}));

  // A colour axis gives one series per colour, and each has a slot for each category, with 0 where
  // the two do not meet. Red is only seen with "a", so it holds 10 and 0; blue holds 0 and 5.
  config.color_axis = axis("c");
  const auto& split = as<CategoricalBarResult>(aggregate_bar(rows, config));
  ASSERT_EQ(labels(split.series), (std::vector<std::string>{"red", "blue"}));
  EXPECT_EQ(split.series[0].values, (std::vector<double>{10, 0}));
  EXPECT_EQ(split.series[1].values, (std::vector<double>{0, 5}));

  // Without rows there are no colours to split by, so a single "Value" series remains even though
  // the colour axis is still set.
  const auto& none = as<CategoricalBarResult>(aggregate_bar({}, config));
  EXPECT_TRUE(none.categories.empty());
  ASSERT_EQ(labels(none.series), (std::vector<std::string>{"Value"}));

  config.x_axis.reset();
  EXPECT_EQ(as<GraphError>(aggregate_bar(rows, config)).message, "No X (category) axis configured");
}

TEST(AggregateHistogram, TextModeCountsAndShares) {
  GraphConfig config;
  config.y_axes = {axis("m")};
  // The histogram takes its values from the Y axis, and no X axis is needed. Texts are ordered by
  // falling count, so GET with 2 comes before POST with 1.
  const auto& bars = as<CategoricalBarResult>(aggregate_histogram(column_rows("m", {"POST", "GET", "GET"}), config));
  EXPECT_EQ(bars.categories, (std::vector<std::string>{"GET", "POST"}));
  ASSERT_EQ(labels(bars.series), (std::vector<std::string>{"Count", "% of total"}));
  EXPECT_EQ(bars.series[0].values, (std::vector<double>{2, 1}));
  // The second series is each count as a percentage of all values: 2 of 3 and 1 of 3. Thirds have
  // no exact double, hence the comparison with tolerance.
  EXPECT_DOUBLE_EQ(bars.series[1].values[0], 200.0 / 3);
  EXPECT_DOUBLE_EQ(bars.series[1].values[1], 100.0 / 3);
  // Equal counts: texts ascending.
  EXPECT_EQ(as<CategoricalBarResult>(aggregate_histogram(column_rows("m", {"z", "y", "x"}), config)).categories,
            (std::vector<std::string>{"x", "y", "z"}));
}

TEST(AggregateHistogram, NumericBinsAndPercentiles) {
  GraphConfig config;
  config.y_axes = {axis("v")};
  config.bin_count = 2;
  // Two bins over 1 to 3 are each 1 wide. The value 2 lies on the inner edge and goes to the upper
  // bin, and the maximum 3 is put in the last bin rather than past it, giving counts 1 and 2.
  const auto& h = as<HistogramResult>(aggregate_histogram(column_rows("v", {"3", "1", "2"}), config));
  EXPECT_EQ(h.edges, (std::vector<double>{1, 2, 3}));
  EXPECT_EQ(h.counts, (std::vector<uint64_t>{1, 2}));
  EXPECT_EQ(h.p50, 2);
  // The index 0.95 * 2 = 1.9 is cut down to 1, which picks 2 from the sorted 1, 2, 3; p99 at 1.98
  // does the same. Rounding would have given 3.
  EXPECT_EQ(h.p95, 2);
  EXPECT_EQ(h.p99, 2);
  EXPECT_EQ(h.total_count, 3u);

  config.bin_count.reset();
  // The default is 50 bins, hence 51 edges. Equal values have no spread to divide, so each bin is
  // made 1 wide, running from 5 to 55.
  const auto& same = as<HistogramResult>(aggregate_histogram(column_rows("v", {"5", "5", "5"}), config));
  ASSERT_EQ(same.edges.size(), 51u);
  EXPECT_EQ(same.edges[1], 6);
  EXPECT_EQ(same.edges.back(), 55);
  EXPECT_EQ(same.counts[0], 3u);

  // The requested count is held between 2 and 5000, so 0 and 1 both give 2 bins.
  for (auto [asked, used] : {std::pair<uint64_t, size_t>{100000, 5000}, {0, 2}, {1, 2}}) {
    config.bin_count = asked;
    EXPECT_EQ(as<HistogramResult>(aggregate_histogram(column_rows("v", {"1", "2"}), config)).counts.size(), used);
  }
}

TEST(AggregateHistogram, ModeIsDecidedByTheFirstFiftyTexts) {
  GraphConfig config;
  config.y_axes = {axis("v")};
  std::vector<qv::regex_analysis::model::ResultLine> rows = column_rows("v", {});
  // Exactly 50 numbers come first, so the "n/a" added after them is the 51st text and has no say
  // in the mode. It is then left out of the total, which stays at 50.
  for (int i = 0; i < 50; ++i) rows.push_back(column_rows("v", {"7"})[0]);
  rows.push_back(column_rows("v", {"n/a"})[0]);
  EXPECT_EQ(as<HistogramResult>(aggregate_histogram(rows, config)).total_count, 50u);
  // The same text at the front is among the first fifty, and one such text is enough to switch to
  // text mode.
  rows.insert(rows.begin(), column_rows("v", {"n/a"})[0]);
  EXPECT_TRUE(std::holds_alternative<CategoricalBarResult>(aggregate_histogram(rows, config)));

  EXPECT_EQ(as<GraphError>(aggregate_histogram({}, config)).message, "No values found for Y axis");
  config.y_axes.clear();
  EXPECT_EQ(as<GraphError>(aggregate_histogram(rows, config)).message, "No Y axis configured");
}

TEST(AggregateBoxplot, QuartilesFencesAndGroupOrder) {
  GraphConfig config;
  config.y_axes = {axis("v")};
  // Sorted, the values are 1, 2, 3, 4, 100, with quartiles at 2, 3 and 4. By the usual rule of 1.5
  // times the quartile span of 2, the fences lie at -1 and 7. That makes 100 an outlier, and max
  // is 4, the largest value inside the fences.
  const auto& all = as<BoxPlotResult>(aggregate_boxplot(column_rows("v", {"100", "3", "1", "4", "2"}), config));
  ASSERT_EQ(all.boxes.size(), 1u);
  const BoxData& box = all.boxes[0];
  EXPECT_EQ(box.label, "All");
  EXPECT_EQ(box.q1, 2);
  EXPECT_EQ(box.median, 3);
  EXPECT_EQ(box.q3, 4);
  EXPECT_EQ(box.outliers, (std::vector<double>{100}));
  EXPECT_EQ(box.min, 1);
  EXPECT_EQ(box.max, 4);

  config.x_axis = axis("g");
  // "first" leads although its first row holds no number and its 1 comes after the 5 of "second".
  // "none" has no number at all and gets no box.
  const auto rows = rows_of({{{"g", "first"}, {"v", "-"}},
                             {{"g", "second"}, {"v", "5"}},
                             {{"g", "none"}, {"v", "?"}},
                             {{"g", "first"}, {"v", "1"}}});
  const auto& grouped = as<BoxPlotResult>(aggregate_boxplot(rows, config));
  ASSERT_EQ(grouped.boxes.size(), 2u);
  EXPECT_EQ(grouped.boxes[0].label, "first");
  EXPECT_EQ(grouped.boxes[1].label, "second");

  config.y_axes.clear();
  EXPECT_EQ(as<GraphError>(aggregate_boxplot(rows, config)).message, "No Y axis configured");
}

TEST(AggregateHeatmap, NumericModeBinsPoints) {
  GraphConfig config;
  config.x_axis = axis("x");
  config.y_axes = {axis("y", "Why")};
  config.bin_count = 2;
  // "abc" is the hexadecimal number 2748, so the mode stays numeric.
  const auto rows = rows_of({{{"x", "7"}, {"y", "0"}}, {{"x", "7"}, {"y", "abc"}}, {{"x", "7"}, {"y", "10"}}});
  const auto& map = as<Heatmap2DResult>(aggregate_heatmap2d(rows, config));
  // All x values are 7, so the two bins are made 1 wide, as in the histogram.
  EXPECT_EQ(map.x_edges, (std::vector<double>{7, 8, 9}));
  EXPECT_EQ(map.y_edges, (std::vector<double>{0, 1374, 2748}));
  EXPECT_TRUE(map.x_labels.empty() && map.y_labels.empty());
  // z is indexed by y bin, then x bin. The y values 0 and 10 fall in the lower half below 1374 and
  // 2748 in the upper, all in the first x bin.
  EXPECT_EQ(map.z, (std::vector<std::vector<uint64_t>>{{2, 0}, {1, 0}}));
  EXPECT_EQ(map.x_label, "$x");
  EXPECT_EQ(map.y_label, "Why");
}

TEST(AggregateHeatmap, LabelModeSortsNumbersBeforeTexts) {
  GraphConfig config;
  config.x_axis = axis("x");
  config.y_axes = {axis("y")};
  const auto rows = rows_of({{{"x", "10"}, {"y", "xyz"}},
                             {{"x", "x2"}, {"y", "b"}},
                             {{"x", "9"}, {"y", "xyz"}},
                             {{"x", "10"}, {"y", "xyz"}}});
  // "xyz" and "x2" are not numbers, which turns the map to labels. Had the x labels been sorted as
  // plain text, "10" would come before "9".
  const auto& map = as<Heatmap2DResult>(aggregate_heatmap2d(rows, config));
  EXPECT_EQ(map.x_labels, (std::vector<std::string>{"9", "10", "x2"}));
  EXPECT_EQ(map.y_labels, (std::vector<std::string>{"b", "xyz"}));
  EXPECT_TRUE(map.x_edges.empty() && map.y_edges.empty());
  // The first row is y "b", met only by "x2". The second is "xyz", met once by 9 and twice by 10.
  EXPECT_EQ(map.z, (std::vector<std::vector<uint64_t>>{{0, 0, 1}, {1, 2, 0}}));

  EXPECT_EQ(as<GraphError>(aggregate_heatmap2d({}, config)).message, "No data found");
  config.y_axes.clear();
  EXPECT_EQ(as<GraphError>(aggregate_heatmap2d(rows, config)).message, "No Y axis configured");
  config.x_axis.reset();
  // Both axes are missing by now, so this also fixes that X is checked before Y.
  EXPECT_EQ(as<GraphError>(aggregate_heatmap2d(rows, config)).message, "No X axis configured");
}

TEST(AggregateHeatmap, InconsistentLabelOrderStaysInBounds) {
  // Numbers compare by value and texts by bytes, which is no total order over this mix.
  GraphConfig config;
  config.x_axis = axis("x");
  config.y_axes = {axis("y")};
  std::vector<qv::regex_analysis::model::ResultLine> rows;
  for (const char* x : {"10", "9", "1a", "x", "2", "b", "100", "-", "0x5", "z", "3e1", "A", "11", "ff", "q"}) {
    rows.push_back(rows_of({{{"x", x}, {"y", "y"}}})[0]);
  }
  // std::sort has undefined behaviour when the comparison is inconsistent and may run outside the
  // range. The resulting order is left open here; what counts is that all 15 distinct texts are
  // still there.
  EXPECT_EQ(as<Heatmap2DResult>(aggregate_heatmap2d(rows, config)).x_labels.size(), rows.size());
}

TEST(AggregateTimeline, LanesEventsAndBounds) {
  GraphConfig config;
  config.x_axis = axis("s");
  config.end_axis = axis("e");
  // The third row has no readable start and gives no event. The first ends before it starts and is
  // still kept.
  const auto rows = rows_of({{{"s", "5"}, {"e", "3"}, {"l", "B"}, {"c", ""}},
                             {{"s", "1"}, {"e", "2"}, {"l", "A"}, {"c", "ok"}},
                             {{"s", "x"}, {"e", "9"}, {"l", "C"}},
                             {{"s", "2"}, {"e", "4"}, {"l", "B"}, {"c", "bad"}}});
  const auto& plain = as<TimelineResult>(aggregate_timeline(rows, config));
  ASSERT_EQ(plain.lanes.size(), 1u);
  EXPECT_EQ(plain.lanes[0].label, "Events");
  ASSERT_EQ(plain.lanes[0].events.size(), 3u);
  EXPECT_EQ(plain.lanes[0].events[0].label, "");
  EXPECT_FALSE(plain.lanes[0].events[0].color_label);
  EXPECT_EQ(plain.x_min, 1);
  // The bounds are the smallest start and the largest end, so x_max is 4 although one event starts
  // at 5.
  EXPECT_EQ(plain.x_max, 4);

  config.lane_axis = axis("l");
  config.color_axis = axis("c");
  const auto& laned = as<TimelineResult>(aggregate_timeline(rows, config));
  // Lane "C" is absent because its only row gave no event. B comes before A, so lanes are not
  // sorted by name.
  ASSERT_EQ(laned.lanes.size(), 2u);
  EXPECT_EQ(laned.lanes[0].label, "B");
  ASSERT_EQ(laned.lanes[0].events.size(), 2u);
  EXPECT_EQ(laned.lanes[0].events[0].color_label, "");
  // With a colour axis set, an event's label is taken from the colour text.
  EXPECT_EQ(laned.lanes[0].events[1].label, "bad");
  EXPECT_EQ(laned.lanes[0].events[1].color_label, "bad");

  // The row has a start but no end, so no event is made. The bounds are then plain zeros.
  const auto& empty = as<TimelineResult>(aggregate_timeline(column_rows("s", {"1"}), config));
  EXPECT_TRUE(empty.lanes.empty());
  EXPECT_EQ(empty.x_min, 0);
  EXPECT_EQ(empty.x_max, 0);

  config.end_axis.reset();
  EXPECT_EQ(as<GraphError>(aggregate_timeline(rows, config)).message, "No end-time axis configured");
  config.x_axis.reset();
  EXPECT_EQ(as<GraphError>(aggregate_timeline(rows, config)).message, "No start-time (X) axis configured");
}

}  // namespace
