// Charts in the real application under Xvfb: a histogram added under a table node and a timeline
// set through the chart commands are drawn by Plotly, loaded on first use under the page's
// script policy, show their series colours on screen and follow the window's colour scheme; the
// tree menu's chart entry opens its list of chart types on the first click.
#include "support/analysis_tab.h"
#include "support/viewer_menu.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace qv::testing {
namespace {

using json = nlohmann::json;

// GoogleTest takes ownership of the environment, so nothing here deletes it. Registering it during
// static initialisation puts its set-up ahead of the first test.
const ::testing::Environment* const kDisplay = ::testing::AddGlobalTestEnvironment(new XvfbEnvironment);

constexpr int kLines = 60;

std::string line_text(int i) {
  const int start = i * 10;
  return "op lane=cpu" + std::to_string(i % 2) + " ms=" + std::to_string((i * 37) % 90) +
         " start=" + std::to_string(start) + " end=" + std::to_string(start + 5 + i % 7);
}

// Pixels within a small distance of the colour `#rrggbb`.
int pixels_near(const Image& image, const std::string& hex) {
  // Expects the full seven-character form; each pair of hex digits gives one channel from 0 to
  // 255.
  const int r = std::stoi(hex.substr(1, 2), nullptr, 16);
  const int g = std::stoi(hex.substr(3, 2), nullptr, 16);
  const int b = std::stoi(hex.substr(5, 2), nullptr, 16);
  int count = 0;
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      const unsigned char* p = image.at(x, y);
      // The three channel differences are summed, and the sum must stay below 24. For #6366f1,
      // which is (99, 102, 241), a pixel of (105, 110, 250) differs by 6 + 8 + 9 = 23 and still
      // counts.
      if (std::abs(p[0] - r) + std::abs(p[1] - g) + std::abs(p[2] - b) < 24) ++count;
    }
  }
  return count;
}

// GoogleTest builds a new fixture for each test, so each one gets its own application process,
// session and table node. The charts are then added under that node by the tests themselves.
class ChartView : public ::testing::Test {
 protected:
  AppProcess app{Launch{QV_QUORVANE_BINARY, {}}};
  std::string session;
  std::string node;

  void SetUp() override {
    const std::string path = (app.home().path() / "ops.log").string();
    {
      // The inner block closes the stream, which flushes all the lines to disk before the
      // application opens the file.
      std::ofstream out(path);
      for (int i = 0; i < kLines; ++i) out << line_text(i) << '\n';
    }
    session = open_log_tab(app, path);
    // Each captureRef must equal the name of a group in the search pattern below; the header is
    // the column's own title.
    const json table = {{"tableName", "Ops"},
                        {"columns", json::array({{{"header", "Lane"}, {"captureRef", "lane"}},
                                                 {{"header", "Ms"}, {"captureRef", "ms"}},
                                                 {{"header", "Start"}, {"captureRef", "start"}},
                                                 {{"header", "End"}, {"captureRef", "end"}}})}};
    node = add_table_search(app, session, "lane=(?<lane>\\w+) ms=(?<ms>\\d+) start=(?<start>\\d+) end=(?<end>\\d+)",
                            table);
    run_table_node(app, node);
  }

  void control(const std::string& id, const json& value = nullptr) { invoke_control(app, id, value); }
  // Waits until Plotly has drawn traces of `trace_type` into the chart view.
  json wait_for_plot(const std::string& trace_type) {
    // The length check is needed because every() is true for an empty array. The optional chaining
    // covers the time before the plot element exists, and dump() turns the trace type into a
    // quoted JavaScript string.
    const std::string drawn =
        "const el = document.querySelector('.graph-plot');"
        "return !!el?.querySelector('.main-svg') && (el.data ?? []).length > 0"
        "  && el.data.every((t) => t.type === " +
        json(trace_type).dump() + ");";
    app.wait_for(drawn, 30000);
    // Returns the trace names in drawing order, which lets a caller check the series as well as
    // the type.
    return app.eval("return document.querySelector('.graph-plot').data.map((t) => t.name);");
  }
  Image screenshot_of_plot() { return screenshot_of(app, ".graph-plot", "chart"); }
};

TEST_F(ChartView, HistogramAddedUnderATableIsDrawn) {
  control("analysis.addChart", {{"parentId", node}, {"chartType", "histogram"}});
  // A histogram is drawn as a single trace of Plotly's bar type, so the type to wait for isn't the
  // chart type passed above.
  EXPECT_EQ(wait_for_plot("bar"), json::array({"Count"}));
  // The histogram's value column is the table's second column.
  const json config =
      app.eval("const tree = await window.__quorvaneTest__.invoke('ra_get_tree', { sessionId: " + json(session).dump() +
               " });"
               "return tree.find((n) => n.nodeKind === 'graph').graphConfig;");
  EXPECT_EQ(config["yAxes"][0]["captureRef"], "ms");
  EXPECT_FALSE(config.contains("xAxis"));

  const Image image = screenshot_of_plot();
  // Stops the test on an empty or tiny capture, before the pixel counts could give a misleading
  // message.
  ASSERT_GT(image.width, 100);
  EXPECT_GT(pixels_near(image, "#6366f1"), 500) << "no histogram bars on screen";
  EXPECT_EQ(app.eval("return window.__quorvaneErrors.length;"), 0)
      << app.eval("return window.__quorvaneErrors;").dump();
}

// With the pointer, as a user does: More actions on the table's row, then Add chart, then a type.
TEST_F(ChartView, AddChartInTheTreeMenuOpensItsTypesOnTheFirstClick) {
  click_element(app, "document.querySelector('.tree-row[data-node-id=" + json(node).dump() +
                         "] button[title=\"More actions\"]')");
  click_element(app, element_by_text(".p-contextmenu-item-content", "Add chart  (Table view required)"));
  // This holds a JavaScript expression, not an element, so the wait and the click below each look
  // the item up again.
  const std::string histogram = element_by_text(".p-contextmenu-item-content", "Histogram");
  // An entry can be in the DOM while still hidden, hence the test for a width. Add chart has been
  // clicked only once, so a submenu that needs a second click fails here.
  app.wait_for("const e = " + histogram + "; return !!e && e.getBoundingClientRect().width > 0;", 5000);
  screenshot_of(app, "body", "chart-submenu");
  click_element(app, histogram);
  EXPECT_EQ(wait_for_plot("bar"), json::array({"Count"}));
  EXPECT_EQ(app.eval("return window.__quorvaneErrors.length;"), 0);
}

TEST_F(ChartView, FollowsTheLightColourScheme) {
  control("analysis.addChart", {{"parentId", node}, {"chartType", "histogram"}});
  wait_for_plot("bar");
  // Proves that the dark background is visible to begin with; without this, its absence after the
  // switch would show nothing.
  EXPECT_GT(pixels_near(screenshot_of_plot(), "#1a1a2e"), 5000) << "the dark scheme's plot background is missing";

  app.eval("window.__quorvaneTest__.preferences.setColorScheme('light'); return true;");
  // _fullLayout is the layout Plotly has resolved for drawing. Waiting for its new background
  // keeps the screenshot from being taken while the old scheme is still in place.
  app.wait_for("return document.querySelector('.graph-plot')._fullLayout?.plot_bgcolor === '#f8f8f8';", 10000);
  const Image image = screenshot_of_plot();
  EXPECT_GT(pixels_near(image, "#f8f8f8"), 5000) << "no light plot background on screen";
  EXPECT_LT(pixels_near(image, "#1a1a2e"), 100) << "the plot kept its dark background";
  // The browser reports an inline fill in rgb() form; 34 is hexadecimal 22, so this is #222222.
  EXPECT_EQ(app.eval("return document.querySelector('.graph-plot .xtick text')?.style.fill;"), "rgb(34, 34, 34)");
  EXPECT_GT(pixels_near(image, "#6366f1"), 500) << "no histogram bars on screen";
}

TEST_F(ChartView, TimelineDrawsOneColourPerLane) {
  // Starts from an ordinary bar chart, whose node then has its whole configuration replaced by the
  // timeline's.
  control("analysis.addChart", {{"parentId", node}, {"chartType", "bar"}});
  wait_for_plot("bar");
  const json timeline = {{"chartType", "timeline"},
                         {"xAxis", {{"captureRef", "start"}, {"label", "Start"}}},
                         {"endAxis", {{"captureRef", "end"}, {"label", "End"}}},
                         {"laneAxis", {{"captureRef", "lane"}, {"label", "Lane"}}},
                         {"yAxes", json::array({{{"captureRef", "end"}, {"label", "End"}}})},
                         {"logScaleX", false},
                         {"logScaleY", false}};
  const std::string chart = app.eval(
                                   "const t = window.__quorvaneTest__;"
                                   "const tree = await t.invoke('ra_get_tree', { sessionId: " +
                                   json(session).dump() +
                                   " });"
                                   "const id = tree.find((n) => n.nodeKind === 'graph').id;"
                                   "await t.invoke('ra_set_graph_config', { sessionId: " +
                                   json(session).dump() + ", nodeId: id, config: " + timeline.dump() +
                                   " });"
                                   "return id;")
                                .get<std::string>();
  // The configuration was set through invoke and not through a control, so the selection moves to
  // the table and back to the chart before the new plot is awaited.
  control("analysis.selectNode", node);
  control("analysis.selectNode", chart);
  // wait_for_plot("bar") could be satisfied by the bar chart drawn earlier. Horizontal orientation
  // tells the timeline's bars apart from it.
  app.wait_for("return (document.querySelector('.graph-plot')?.data ?? []).some((t) => t.orientation === 'h');", 30000);
  // The Set removes repeated names and keeps first-appearance order, so a lane may be made up of
  // several traces.
  const json names = app.eval("return [...new Set(document.querySelector('.graph-plot').data.map((t) => t.name))];");
  EXPECT_EQ(names, json::array({"cpu0", "cpu1"}));

  const Image image = screenshot_of_plot();
  ASSERT_GT(image.width, 100);
  EXPECT_GT(pixels_near(image, "#6366f1"), 100) << "no events of the first lane on screen";
  EXPECT_GT(pixels_near(image, "#f59e0b"), 100) << "no events of the second lane on screen";
  EXPECT_EQ(app.eval("return window.__quorvaneErrors.length;"), 0)
      << app.eval("return window.__quorvaneErrors;").dump();
}

}  // namespace
}  // namespace qv::testing
