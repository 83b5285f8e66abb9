/*
 * Turns result rows into the data of five charts: bars, histogram, box plot, heatmap and timeline.
 * Each aggregate function first checks that the axes it needs are configured, then samples the
 * rows, reads axis texts or numbers from the sample and returns either a filled result or a
 * GraphError. Texts stay views into the rows until they are copied into the result, so the rows
 * must stay unchanged during the call. Histogram and heatmap probe their leading texts to choose
 * between numeric bins and distinct labels.
 */
#include "regex_analysis/commands/chart_aggregations.h"

#include "regex_analysis/commands/chart_values.h"
#include "text/numbers.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace qv::regex_analysis::commands {
namespace {

using Sample = std::vector<const model::ResultLine*>;

constexpr double kMachineEpsilon = 2.220446049250313e-16;
constexpr size_t kHistogramDefaultBins = 50;
constexpr size_t kHistogramMaxBins = 5000;
constexpr size_t kHistogramModeProbe = 50;
constexpr size_t kHeatmapDefaultBins = 50;
// Lower than the histogram's limit because the grid is square: 1000 bins per axis already make
// 1,000,000 counters.
constexpr size_t kHeatmapMaxBins = 1000;
constexpr size_t kHeatmapModeProbe = 20;

Sample sample_of(std::span<const model::ResultLine> rows, const model::GraphConfig& config) {
  return graph_sample(rows, config.sample_limit.value_or(0));
}

// Distinct texts in the order they were first met; the texts are borrowed from the rows.
class FirstSeen {
 public:
  // Returns the text's index, old or new: adding a, b, a gives 0, 1, 0. try_emplace leaves an
  // existing entry alone, so the size passed in is used only for a new text.
  size_t add(std::string_view text) {
    const auto [it, inserted] = index_.try_emplace(text, texts_.size());
    if (inserted) texts_.push_back(text);
    return it->second;
  }
  // Throws std::out_of_range for a text that was never added, so look up only texts from the same
  // sample.
  size_t index_of(std::string_view text) const { return index_.at(text); }
  const std::vector<std::string_view>& texts() const { return texts_; }
  size_t size() const { return texts_.size(); }
  std::vector<std::string> owned() const { return {texts_.begin(), texts_.end()}; }

 private:
  // index_ maps texts_[i] to i for each i; add() is the only place that changes either, and it
  // keeps them in step.
  std::unordered_map<std::string_view, size_t> index_;
  std::vector<std::string_view> texts_;
};

size_t clamp_bins(const std::optional<uint64_t>& bin_count, size_t fallback, size_t most) {
  if (!bin_count) return fallback;
  // A requested count is pulled into range instead of refused: 1 becomes 2, and for the histogram
  // 9000 becomes 5000.
  return static_cast<size_t>(std::clamp<uint64_t>(*bin_count, 2, most));
}

// Width of one of `bins` equal bins over [min, max]; 1 for a span too small to divide (or NaN).
double bin_width(double min, double max, size_t bins) {
  const double span = max - min;
  // Written as a negated >= because a plain "less than" is false for NaN and would let it through.
  // When all values are 5, the width is 1, so bin_of does not divide by zero and puts them all in
  // bin 0.
  if (!(std::fabs(span) >= kMachineEpsilon)) return 1.0;
  return span / static_cast<double>(bins);
}

std::vector<double> bin_edges(double min, double width, size_t bins) {
  std::vector<double> edges;
  edges.reserve(bins + 1);
  // One more edge than bins. Each edge is computed from min instead of from the edge before it, so
  // rounding errors do not add up.
  for (size_t i = 0; i <= bins; ++i) edges.push_back(min + width * static_cast<double>(i));
  return edges;
}

size_t bin_of(double v, double min, double width, size_t bins) {
  // The largest value would land one past the end and is put in the last bin. With min 0, width 2
  // and 5 bins, 4 goes to bin 2, while 10 gives 5 and is held at 4.
  return std::min(bins - 1, truncate_index((v - min) / width));
}

// The value at fraction `at` of the sorted values (index trunc(last * at), clamped).
double at_fraction(const std::vector<double>& sorted, double at) {
  // `sorted` must not be empty, or last wraps around. The index is cut, not rounded: ten values at
  // 0.95 give 8.55 and so index 8, where get_numeric_stats would take index 9.
  const size_t last = sorted.size() - 1;
  return sorted[std::min(last, truncate_index(static_cast<double>(last) * at))];
}

// Whether each of the first `probe` texts reads as a number.
bool leading_texts_numeric(const std::vector<std::string_view>& texts, size_t probe) {
  // Texts after the probe are not looked at, so callers must still expect some that are not
  // numbers. An empty list answers true.
  const size_t n = std::min(probe, texts.size());
  return std::all_of(texts.begin(), texts.begin() + static_cast<std::ptrdiff_t>(n),
                     [](std::string_view t) { return text::graph_parse_f64(t).has_value(); });
}

// A stable merge sort that stays in bounds whatever the comparison answers: the label order
// mixes numeric and byte comparisons and is not a strict weak order.
template <typename T, typename Less>
void stable_sort_any_order(std::vector<T>& items, Less less) {
  std::vector<T> buffer(items.size());
  // Each pass merges neighbouring sorted runs of `width` items into the buffer, which then becomes
  // the list; five items take passes of width 1, 2 and 4.
  for (size_t width = 1; width < items.size(); width *= 2) {
    for (size_t lo = 0; lo < items.size(); lo += 2 * width) {
      // Both bounds are held at the end of the list, so a last run without a partner is simply
      // copied.
      const size_t mid = std::min(lo + width, items.size());
      const size_t hi = std::min(lo + 2 * width, items.size());
      // The right item goes first only when it is strictly less; otherwise the left one does,
      // which keeps equal items in their old order.
      size_t a = lo, b = mid, out = lo;
      while (a < mid && b < hi) buffer[out++] = less(items[b], items[a]) ? items[b++] : items[a++];
      while (a < mid) buffer[out++] = items[a++];
      while (b < hi) buffer[out++] = items[b++];
    }
    items.swap(buffer);
  }
}

// Numbers by value when both texts are numbers (equal or NaN: unordered), else byte order.
bool label_less(std::string_view a, std::string_view b) {
  const std::optional<double> x = text::graph_parse_f64(a);
  const std::optional<double> y = text::graph_parse_f64(b);
  // Mixing the two rules can form a circle: "9" comes before "10" by value, while "10" comes
  // before "5 kg" and "5 kg" before "9" by bytes, if "5 kg" is no number. std::sort must not be
  // given this comparison.
  if (x && y) return *x < *y;
  return a < b;
}

std::vector<std::string> sorted_labels(const FirstSeen& seen) {
  std::vector<std::string_view> labels = seen.texts();
  stable_sort_any_order(labels, label_less);
  return {labels.begin(), labels.end()};
}

}  // namespace

GraphDataResult aggregate_bar(std::span<const model::ResultLine> rows, const model::GraphConfig& config) {
  if (!config.x_axis) return GraphError{"No X (category) axis configured"};
  const model::GraphAxisConfig* value_axis = nullptr;
  // Without a usable reference on the first Y axis, value_axis stays null and each row counts as
  // 1.
  if (!config.y_axes.empty() && !config.y_axes.front().capture_ref.empty() &&
      config.y_axes.front().capture_ref != "$") {
    value_axis = &config.y_axes.front();
  }
  std::string series_name = value_axis ? "Value" : "Count";
  // A configured label wins in both modes, also when rows are merely counted.
  if (!config.y_axes.empty() && config.y_axes.front().label) series_name = *config.y_axes.front().label;

  const Sample sample = sample_of(rows, config);
  FirstSeen categories;
  FirstSeen colours;
  // The first pass only collects categories and colours, so that the table of totals can be sized
  // before the second pass fills it.
  for (const model::ResultLine* row : sample) {
    categories.add(axis_text(*row, *config.x_axis));
    if (config.color_axis) colours.add(axis_text(*row, *config.color_axis));
  }
  // An empty sample has no colours to name series by, so it falls back to the single named series;
  // the result then still has one series, with no values.
  const bool by_colour = config.color_axis && !sample.empty();
  if (!by_colour) colours.add(series_name);

  std::vector<std::vector<double>> totals(colours.size(), std::vector<double>(categories.size(), 0.0));
  for (const model::ResultLine* row : sample) {
    // A row whose value is not a number adds 0 but keeps its category: a=2, b=x, a=3 gives a 5 and
    // b 0.
    const double amount = value_axis ? axis_number(*row, *value_axis).value_or(0.0) : 1.0;
    const size_t colour = by_colour ? colours.index_of(axis_text(*row, *config.color_axis)) : 0;
    totals[colour][categories.index_of(axis_text(*row, *config.x_axis))] += amount;
  }
  CategoricalBarResult result;
  result.categories = categories.owned();
  for (size_t c = 0; c < colours.size(); ++c) {
    result.series.push_back(BarSeriesData{std::string(colours.texts()[c]), std::move(totals[c])});
  }
  return result;
}

GraphDataResult aggregate_histogram(std::span<const model::ResultLine> rows, const model::GraphConfig& config) {
  if (config.y_axes.empty()) return GraphError{"No Y axis configured"};
  const model::GraphAxisConfig& axis = config.y_axes.front();
  std::vector<std::string_view> texts;
  for (const model::ResultLine* row : sample_of(rows, config)) texts.push_back(axis_text(*row, axis));
  if (texts.empty()) return GraphError{"No values found for Y axis"};

  // One text among the first 50 that is not a number turns the whole chart into counted
  // categories.
  if (!leading_texts_numeric(texts, kHistogramModeProbe)) {
    std::unordered_map<std::string_view, uint64_t> counts;
    for (std::string_view t : texts) ++counts[t];
    std::vector<std::pair<std::string_view, uint64_t>> ordered(counts.begin(), counts.end());
    // The tie-break on the text makes the order repeatable, since the map's own order is
    // unspecified.
    std::sort(ordered.begin(), ordered.end(), [](const auto& a, const auto& b) {
      return a.second != b.second ? a.second > b.second : a.first < b.first;
    });
    CategoricalBarResult result;
    BarSeriesData count{"Count", {}};
    BarSeriesData share{"% of total", {}};
    const double n = static_cast<double>(texts.size());
    for (const auto& [t, c] : ordered) {
      result.categories.emplace_back(t);
      count.values.push_back(static_cast<double>(c));
      // The share is of the sampled rows, not of all rows: 3 of 8 gives 37.5.
      share.values.push_back(static_cast<double>(c) / n * 100.0);
    }
    result.series = {std::move(count), std::move(share)};
    return result;
  }

  const size_t bins = clamp_bins(config.bin_count, kHistogramDefaultBins, kHistogramMaxBins);
  std::vector<double> values;
  for (std::string_view t : texts) {
    // Later texts that are not numbers are dropped and missing from total_count. The first text
    // passed the probe, so `values` has at least one element, as front() and at_fraction require.
    if (std::optional<double> v = text::graph_parse_f64(t)) values.push_back(*v);
  }
  sort_total_order(values);
  const double min = values.front();
  const double width = bin_width(min, values.back(), bins);
  HistogramResult result;
  result.edges = bin_edges(min, width, bins);
  result.counts.assign(bins, 0);
  for (double v : values) ++result.counts[bin_of(v, min, width, bins)];
  result.p50 = at_fraction(values, 0.5);
  result.p95 = at_fraction(values, 0.95);
  result.p99 = at_fraction(values, 0.99);
  result.total_count = values.size();
  return result;
}

GraphDataResult aggregate_boxplot(std::span<const model::ResultLine> rows, const model::GraphConfig& config) {
  if (config.y_axes.empty()) return GraphError{"No Y axis configured"};
  FirstSeen groups;
  std::vector<std::vector<double>> values;
  for (const model::ResultLine* row : sample_of(rows, config)) {
    const size_t group = groups.add(config.x_axis ? axis_text(*row, *config.x_axis) : "All");
    // A new group's index equals the old size, so this keeps `values` parallel to `groups`, even
    // for a row without a number.
    if (group == values.size()) values.emplace_back();
    if (std::optional<double> v = axis_number(*row, config.y_axes.front())) values[group].push_back(*v);
  }
  BoxPlotResult result;
  for (size_t g = 0; g < groups.size(); ++g) {
    std::vector<double>& sorted = values[g];
    // A group in which no row had a number gets no box.
    if (sorted.empty()) continue;
    sort_total_order(sorted);
    BoxData box;
    box.label = groups.texts()[g];
    box.q1 = at_fraction(sorted, 0.25);
    box.median = at_fraction(sorted, 0.5);
    box.q3 = at_fraction(sorted, 0.75);
    // Values further than 1.5 times the interquartile range outside the quartiles are outliers.
    // For 1, 2, 3, 4, 100 the quartiles are 2 and 4, the fences -1 and 7, so 100 is an outlier and
    // the whiskers end at 1 and 4.
    const double iqr = box.q3 - box.q1;
    const double lower = box.q1 - 1.5 * iqr;
    const double upper = box.q3 + 1.5 * iqr;
    std::optional<double> low_inlier, high_inlier;
    for (double v : sorted) {
      if (lower <= v && v <= upper) {
        // The values are sorted, so the first one inside the fences is the lowest and the last one
        // the highest.
        if (!low_inlier) low_inlier = v;
        high_inlier = v;
      } else {
        box.outliers.push_back(v);
      }
    }
    // Finite quartiles lie inside their own fences; the fallback is for fences that are NaN, where
    // each comparison fails.
    box.min = low_inlier.value_or(sorted.front());
    box.max = high_inlier.value_or(sorted.back());
    result.boxes.push_back(std::move(box));
  }
  return result;
}

GraphDataResult aggregate_heatmap2d(std::span<const model::ResultLine> rows, const model::GraphConfig& config) {
  if (!config.x_axis) return GraphError{"No X axis configured"};
  if (config.y_axes.empty()) return GraphError{"No Y axis configured"};
  const model::GraphAxisConfig& x_axis = *config.x_axis;
  const model::GraphAxisConfig& y_axis = config.y_axes.front();
  std::vector<std::string_view> xs, ys;
  for (const model::ResultLine* row : sample_of(rows, config)) {
    xs.push_back(axis_text(*row, x_axis));
    ys.push_back(axis_text(*row, y_axis));
  }
  if (xs.empty()) return GraphError{"No data found"};

  Heatmap2DResult result;
  result.x_label = axis_label(x_axis);
  result.y_label = axis_label(y_axis);
  // Both axes must pass: if either holds texts, both are treated as labels.
  if (leading_texts_numeric(xs, kHeatmapModeProbe) && leading_texts_numeric(ys, kHeatmapModeProbe)) {
    const size_t bins = clamp_bins(config.bin_count, kHeatmapDefaultBins, kHeatmapMaxBins);
    std::vector<std::pair<double, double>> points;
    // The range starts inside out, so the first point sets both ends.
    double x_min = std::numeric_limits<double>::infinity(), x_max = -x_min;
    double y_min = x_min, y_max = -x_min;
    for (size_t i = 0; i < xs.size(); ++i) {
      const std::optional<double> x = text::graph_parse_f64(xs[i]);
      const std::optional<double> y = text::graph_parse_f64(ys[i]);
      // A point needs both coordinates. The first pair always passes, having been probed, so the
      // range is set by at least one point.
      if (!x || !y) continue;
      points.emplace_back(*x, *y);
      // fmin and fmax return the other operand when one is NaN, so a NaN coordinate does not spoil
      // the range.
      x_min = std::fmin(x_min, *x);
      x_max = std::fmax(x_max, *x);
      y_min = std::fmin(y_min, *y);
      y_max = std::fmax(y_max, *y);
    }
    const double x_width = bin_width(x_min, x_max, bins);
    const double y_width = bin_width(y_min, y_max, bins);
    result.x_edges = bin_edges(x_min, x_width, bins);
    result.y_edges = bin_edges(y_min, y_width, bins);
    result.z.assign(bins, std::vector<uint64_t>(bins, 0));
    for (const auto& [x, y] : points) {
      // The outer index is the Y bin and the inner one the X bin, as in the label grid below.
      ++result.z[bin_of(y, y_min, y_width, bins)][bin_of(x, x_min, x_width, bins)];
    }
    return result;
  }

  FirstSeen x_seen, y_seen;
  for (size_t i = 0; i < xs.size(); ++i) {
    x_seen.add(xs[i]);
    y_seen.add(ys[i]);
  }
  result.x_labels = sorted_labels(x_seen);
  result.y_labels = sorted_labels(y_seen);
  std::unordered_map<std::string_view, size_t> x_column, y_row;
  // The keys are views into the result's own labels, which must not change while these maps are in
  // use.
  for (size_t i = 0; i < result.x_labels.size(); ++i) x_column.emplace(result.x_labels[i], i);
  for (size_t i = 0; i < result.y_labels.size(); ++i) y_row.emplace(result.y_labels[i], i);
  result.z.assign(result.y_labels.size(), std::vector<uint64_t>(result.x_labels.size(), 0));
  // Each text was added to its FirstSeen above, so at() finds it.
  for (size_t i = 0; i < xs.size(); ++i) ++result.z[y_row.at(ys[i])][x_column.at(xs[i])];
  return result;
}

GraphDataResult aggregate_timeline(std::span<const model::ResultLine> rows, const model::GraphConfig& config) {
  if (!config.x_axis) return GraphError{"No start-time (X) axis configured"};
  if (!config.end_axis) return GraphError{"No end-time axis configured"};
  FirstSeen lanes;
  TimelineResult result;
  double x_min = std::numeric_limits<double>::infinity(), x_max = -x_min;
  for (const model::ResultLine* row : sample_of(rows, config)) {
    const std::optional<double> start = axis_number(*row, *config.x_axis);
    const std::optional<double> end = axis_number(*row, *config.end_axis);
    // Skipped before the lane is added, so a lane exists only if it has an event.
    if (!start || !end) continue;
    const size_t lane = lanes.add(config.lane_axis ? axis_text(*row, *config.lane_axis) : "Events");
    // Lanes are numbered as they are first met, so an index equal to the size means a new lane to
    // append.
    if (lane == result.lanes.size()) result.lanes.push_back(TimelineLane{std::string(lanes.texts()[lane]), {}});
    TimelineEvent event{*start, *end, {}, std::nullopt};
    if (config.color_axis) {
      event.label = std::string(axis_text(*row, *config.color_axis));
      event.color_label = event.label;
    }
    result.lanes[lane].events.push_back(std::move(event));
    x_min = std::fmin(x_min, *start);
    x_max = std::fmax(x_max, *end);
  }
  // Without events the bounds are still infinite; the result then keeps its default range.
  if (!result.lanes.empty()) {
    result.x_min = x_min;
    result.x_max = x_max;
  }
  return result;
}

}  // namespace qv::regex_analysis::commands
