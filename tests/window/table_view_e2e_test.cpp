// The table view in the real application under Xvfb: a search with named groups shows its
// captures as columns, and the header's sort glyph orders the rows exactly as the core's table
// view commands do.
#include "support/analysis_tab.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace qv::testing {
namespace {

using json = nlohmann::json;

const ::testing::Environment* const kDisplay = ::testing::AddGlobalTestEnvironment(new XvfbEnvironment);

constexpr int kLines = 40;
const std::vector<std::string> kUsers = {"carol", "alice", "bob"};

std::string line_text(int i) { return "req user=" + kUsers[i % 3] + " ms=" + std::to_string((i * 37) % 101); }

class TableView : public ::testing::Test {
 protected:
  AppProcess app{Launch{QV_QUORVANE_BINARY, {}}};
  std::string session;
  std::string node;

  void SetUp() override {
    const std::string path = (app.home().path() / "requests.log").string();
    {
      std::ofstream out(path);
      for (int i = 0; i < kLines; ++i) out << line_text(i) << '\n';
    }
    session = open_log_tab(app, path);
    const json table = {{"tableName", "Requests"},
                        {"columns", json::array({{{"header", "User"}, {"captureRef", "$a.user"}},
                                                 {{"header", "Ms"}, {"captureRef", "ms"}, {"sortType", "decimal"}}})}};
    node = add_table_search(app, session, "user=(?<user>\\w+) ms=(?<ms>\\d+)", table);
    run_table_node(app, node);
  }

  json painted_cells() {
    return app.eval("return document.querySelector('.table-canvas-overlay').qvPaintedRows.map((r) => r.cells);");
  }
  // The rows the core answers in its view order, as [user, ms] cells.
  json core_cells() {
    return app.eval("const rows = await window.__quorvaneTest__.invoke('ra_get_results', { sessionId: " +
                    json(session).dump() + ", nodeId: " + json(node).dump() +
                    ", offset: 0, limit: 1000 });"
                    "return rows.map((r) => [r.scopedCaptures.user, r.scopedCaptures.ms]);");
  }
  // A press on the header glyph `dx` px left of the right edge of column `col`.
  void press_header(int col, int dx) {
    app.eval("const c = document.querySelector('.table-canvas-overlay'); const h = c.qvHeaders[" + std::to_string(col) +
             "];"
             "const box = document.querySelector('.table-canvas-container').getBoundingClientRect();"
             "c.parentElement.dispatchEvent(new MouseEvent('mousedown', { bubbles: true, button: 0,"
             "  clientX: box.left + h.right - " +
             std::to_string(dx) +
             ", clientY: box.top + 15 }));"
             "window.dispatchEvent(new MouseEvent('mouseup'));"
             "return true;");
  }
  // Waits until the painted rows equal the core's rows in its view order.
  void expect_painted_as_core() {
    const std::string expected = core_cells().dump();
    app.wait_for(
        "const expected = " + expected +
            ";"
            "const rows = document.querySelector('.table-canvas-overlay').qvPaintedRows;"
            "return rows.length > 0 && rows.every((r) => JSON.stringify(r.cells) === JSON.stringify(expected[r.row]));",
        15000);
  }
};

TEST_F(TableView, NamedGroupsShowAsColumnsAndSortFollowsTheCore) {
  json cells = painted_cells();
  ASSERT_GE(cells.size(), 10u);
  EXPECT_EQ(cells[0], json::array({"carol", "0"}));
  EXPECT_EQ(cells[1], json::array({"alice", "37"}));
  EXPECT_EQ(app.eval("return document.querySelector('.table-canvas-overlay').qvHeaders.map((h) => h.header);"),
            json::array({"User", "Ms"}));

  press_header(1, 34);  // the sort glyph of "Ms": ascending, numerically
  app.wait_for(
      "return document.querySelector('.table-canvas-overlay').qvPaintedRows[0]?.cells[1] === '0'"
      " && document.querySelector('.table-canvas-overlay').qvPaintedRows[1]?.cells[1] !== '37';",
      15000);
  expect_painted_as_core();
  cells = painted_cells();
  for (std::size_t i = 1; i < cells.size(); ++i)
    EXPECT_LE(std::stoi(cells[i - 1][1].get<std::string>()), std::stoi(cells[i][1].get<std::string>()));

  press_header(1, 34);  // again: descending
  app.wait_for("return document.querySelector('.table-canvas-overlay').qvPaintedRows[0]?.cells[1] === '100';", 15000);
  expect_painted_as_core();

  EXPECT_EQ(app.eval("return window.__quorvaneErrors.length;"), 0);
}

}  // namespace
}  // namespace qv::testing
