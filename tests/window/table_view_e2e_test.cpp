// The table view in the real application under Xvfb: a search with named groups shows its
// captures as columns, the header's sort glyph orders the rows exactly as the core's table view
// commands do, widths dragged by hand come back with the session file, the toolbar's bell opens the
// application's history, Enter and Shift+Enter in the table's and the file's find fields step
// through the matches, and word wrap grows the rows whose last cell is long.
#include "support/analysis_tab.h"
#include "support/viewer_menu.h"
#include "support/x11_input.h"

#include <gtest/gtest.h>

#include <filesystem>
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
             "const box = document.querySelector('.table-canvas-header').getBoundingClientRect();"
             "document.querySelector('.table-canvas-header').dispatchEvent(new MouseEvent('mousedown', { bubbles: "
             "true, button: 0,"
             "  clientX: box.left + h.right - " +
             std::to_string(dx) +
             ", clientY: box.top + 15 }));"
             "window.dispatchEvent(new MouseEvent('mouseup'));"
             "return true;");
  }
  json sort_glyphs() { return app.eval("return document.querySelector('.table-canvas-overlay').qvSortGlyphs;"); }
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

  EXPECT_EQ(sort_glyphs(), json::array({"⇅", "▲"}));

  press_header(1, 34);  // again: descending
  app.wait_for("return document.querySelector('.table-canvas-overlay').qvPaintedRows[0]?.cells[1] === '100';", 15000);
  expect_painted_as_core();
  EXPECT_EQ(sort_glyphs(), json::array({"⇅", "▼"}));

  press_header(1, 34);  // a third time: ascending again
  app.wait_for("return document.querySelector('.table-canvas-overlay').qvPaintedRows[0]?.cells[1] === '0';", 15000);
  expect_painted_as_core();
  EXPECT_EQ(sort_glyphs(), json::array({"⇅", "▲"}));

  EXPECT_EQ(app.eval("return window.__quorvaneErrors.length;"), 0);
}

TEST_F(TableView, ColumnWidthsSurviveSavingAndReopeningTheSessionFile) {
  const std::string headers = "document.querySelector('.table-canvas-overlay')?.qvHeaders";
  // Drag the border of "User" 90 px to the right; the width is stored 600 ms after the drag.
  const json before = app.eval("return " + headers + ".map((h) => h.width);");
  app.eval("const h = " + headers +
           "[0];"
           "const el = document.querySelector('.table-canvas-header'); const box = el.getBoundingClientRect();"
           "const x = box.left + h.right - 2;"
           "el.dispatchEvent(new MouseEvent('mousedown', { bubbles: true, button: 0, clientX: x, clientY: box.top + 15 "
           "}));"
           "window.dispatchEvent(new MouseEvent('mousemove', { clientX: x + 90, clientY: box.top + 15 }));"
           "window.dispatchEvent(new MouseEvent('mouseup'));"
           "return true;");
  json widths = before;
  widths[0] = before[0].get<int>() + 90;
  const std::string expected = json(widths.dump()).dump();
  app.wait_for("return JSON.stringify(" + headers + ".map((h) => h.width)) === " + expected + ";");
  app.wait_for("const tree = await window.__quorvaneTest__.invoke('ra_get_tree', { sessionId: " + json(session).dump() +
                   " });"
                   "return JSON.stringify(tree.find((n) => n.id === " +
                   json(node).dump() + ").tableConfig.viewState?.columnWidths) === " + expected + ";",
               5000);

  const std::filesystem::path file = app.home().path() / "widths.qvfilter";
  app.tool_json("dialog_answer", {{"paths", json::array({file.string()})}});
  invoke_control(app, "analysis.saveSession");
  app.wait_for("return (await window.__quorvaneTest__.invoke('ra_path_exists', { filePath: " +
                   json(file.string()).dump() + " })) === true;",
               10000);

  // A second start of the application opens the log and loads the session file: the table
  // comes back at the saved widths.
  AppProcess again{Launch{QV_QUORVANE_BINARY, {}}};
  const std::string reopened = open_log_tab(again, (app.home().path() / "requests.log").string());
  again.tool_json("dialog_answer", {{"paths", json::array({file.string()})}});
  invoke_control(again, "analysis.loadSession");
  again.wait_for("return (await window.__quorvaneTest__.invoke('ra_get_tree', { sessionId: " + json(reopened).dump() +
                     " })).some((n) => n.id === " + json(node).dump() + ");",
                 10000);
  // The tab settles its selection after a load: while the node's table does not show, select
  // the node again.
  const std::string showing_the_table =
      "if (!document.querySelector('.table-canvas-overlay'))"
      "  await window.__quorvaneTest__.controls.invoke('analysis.selectNode', " +
      json(node).dump() + ");";
  again.wait_for(showing_the_table + "return !!document.querySelector('.table-canvas-overlay');", 10000);
  // The loaded tree holds every saved width; the dragged column shows at its width (the last one
  // fills whatever the new window leaves it).
  again.wait_for(
      "const tree = await window.__quorvaneTest__.invoke('ra_get_tree', { sessionId: " + json(reopened).dump() +
          " });" + "return JSON.stringify(tree.find((n) => n.id === " + json(node).dump() +
          ").tableConfig.viewState?.columnWidths) === " + expected + ";",
      30000);
  // A second window starting on a loaded machine can take longer than the usual wait to lay out.
  again.wait_for(
      showing_the_table + "return " + headers + "?.[0]?.width === " + std::to_string(widths[0].get<int>()) + ";",
      30000);
  EXPECT_EQ(again.eval("return window.__quorvaneErrors.length;"), 0);
}

// The bell at the end of the table's toolbar, clicked with the real pointer, opens the
// application's notification history (the one Home's bell opens), as the file view's bell does.
TEST_F(TableView, TheToolbarBellOpensTheApplicationsNotificationHistory) {
  click_element(app, "document.querySelector('.table-results .viewer-toolbar button.bell')");
  app.wait_for(
      "return [...document.querySelectorAll('.p-dialog')].some((d) => d.querySelector('.p-dialog-title')"
      "  ?.textContent === 'Notification History' && !!d.querySelector('.history-actions'));",
      10000);
  EXPECT_EQ(app.eval("return window.__quorvaneErrors.length;"), 0);
}

// Keys typed into a find field, as a user does: Enter goes to the next match, Shift+Enter to the
// previous one, both wrapping at the ends; in the table and in the file view.
TEST_F(TableView, EnterInAFindFieldGoesToTheNextMatchAndShiftEnterToThePrevious) {
  const auto counter_is = [&](const std::string& scope, const std::string& text) {
    app.wait_for("return document.querySelector(" + json(scope + " .find-counter").dump() +
                     ")?.textContent.trim() === " + json(text).dump() + ";",
                 10000);
  };
  const auto press = [&](const std::string& modifier) {
    ASSERT_TRUE(press_key_in_window("Quorvane", modifier, "Return"));
  };
  const auto type = [&](const std::string& field, const std::string& text) {
    click_element(app, "document.querySelector(" + json(field).dump() + ")");
    app.wait_for("return document.activeElement === document.querySelector(" + json(field).dump() + ");");
    for (const char c : text) ASSERT_TRUE(press_key_in_window("Quorvane", "", std::string(1, c)));
  };

  // Every third line is bob's: 13 of the 40.
  type(".table-results .find-field", "bob");
  counter_is(".table-results", "1 / 13");
  press("");
  counter_is(".table-results", "2 / 13");
  app.wait_for("return document.querySelector('.table-canvas-overlay').qvPaintedRows.some((r) => r.row === 5);");
  press("Shift_L");
  counter_is(".table-results", "1 / 13");
  press("Shift_L");
  counter_is(".table-results", "13 / 13");
  screenshot_of(app, ".table-results", "table-find-enter");

  invoke_control(app, "analysis.selectNode", "root");
  type(".right-content .find-field", "alice");
  counter_is(".right-content", "1 / 13");
  press("");
  press("");
  counter_is(".right-content", "3 / 13");
  press("Shift_L");
  counter_is(".right-content", "2 / 13");
  screenshot_of(app, ".right-content", "file-find-enter");
  EXPECT_EQ(app.eval("return window.__quorvaneErrors.length;"), 0);
}

// Far down a long table, a press on a header's text sorts (not only its glyph), and the rows where
// the viewer stands are painted at once, without a scroll to bring them.
TEST(TableFarDown, ASortPaintsTheRowsWhereTheViewerStands) {
  AppProcess app{Launch{QV_QUORVANE_BINARY, {}}};
  const std::string path = (app.home().path() / "long.log").string();
  {
    std::ofstream out(path);
    for (int i = 0; i < 3000; ++i) out << "n=" << (i * 7919) % 3001 << '\n';
  }
  const std::string session = open_log_tab(app, path);
  const json table = {{"tableName", "Numbers"},
                      {"columns", json::array({{{"header", "N"}, {"captureRef", "n"}, {"sortType", "decimal"}}})}};
  const std::string node = add_table_search(app, session, "n=(?<n>\\d+)", table);
  run_table_node(app, node);
  const std::string overlay = "document.querySelector('.table-canvas-overlay')";
  app.eval(
      "const c = document.querySelector('.table-canvas-container');"
      "c.scrollTop = 2000 * " +
      overlay + ".qvPaintedRows[0].height; return true;");
  app.wait_for("return " + overlay + ".qvPaintedRows[0]?.row >= 1990;", 10000);
  const int first = app.eval("return " + overlay + ".qvPaintedRows[0].row;").get<int>();

  // The middle of the header cell, far from its glyphs.
  app.eval("const c = " + overlay +
           "; const h = c.qvHeaders[0];"
           "const box = document.querySelector('.table-canvas-header').getBoundingClientRect();"
           "document.querySelector('.table-canvas-header').dispatchEvent(new MouseEvent('mousedown', { bubbles: "
           "true, button: 0,"
           "  clientX: box.left + 30, clientY: box.top + 15 }));"
           "window.dispatchEvent(new MouseEvent('mouseup')); return true;");
  app.wait_for("return " + overlay + ".qvSortGlyphs[0] === '▲';", 10000);
  // Decimal 0..3000 without 1 value: row k holds k or k + 1, wherever the view stands.
  app.wait_for("const rows = " + overlay +
                   ".qvPaintedRows;"
                   "return rows.length > 0 && rows[0].row === " +
                   std::to_string(first) +
                   " && rows.every((r) => r.cells[0] !== '' && Math.abs(Number(r.cells[0]) - r.row) <= 1);",
               15000);
  EXPECT_EQ(app.eval("return window.__quorvaneErrors.length;"), 0);
}

// A table of 3,000 rows whose second column runs under the floating scroll bar, and real pointer
// input at page positions.
class TableScrollBar : public ::testing::Test {
 protected:
  AppProcess app{Launch{QV_QUORVANE_BINARY, {}}};
  const std::string overlay = "document.querySelector('.table-canvas-overlay')";
  const std::string container = "document.querySelector('.table-canvas-container')";
  int to_window_x = 0;
  int to_window_y = 0;

  void SetUp() override {
    const std::string path = (app.home().path() / "pairs.log").string();
    {
      std::ofstream out(path);
      for (int i = 0; i < 3000; ++i) out << "a=" << i << " b=" << (i * 7919) % 3001 << std::string(200, 'x') << '\n';
    }
    const std::string session = open_log_tab(app, path);
    const json table = {{"tableName", "Pairs"},
                        {"columns", json::array({{{"header", "A"}, {"captureRef", "a"}, {"sortType", "decimal"}},
                                                 {{"header", "B"}, {"captureRef", "b"}}})}};
    run_table_node(app, add_table_search(app, session, "a=(?<a>\\d+) b=(?<b>\\w+)", table));
    // Window pixels to page pixels: the page sees where a real pointer move lands.
    app.eval(
        "window.addEventListener('mousemove', (e) => { window.qvPointer = { x: e.clientX, y: e.clientY }; });"
        "return true;");
    ASSERT_TRUE(pointer_in_window("Quorvane", 300, 300));
    app.wait_for("return !!window.qvPointer;");
    const json seen = app.eval("return window.qvPointer;");
    to_window_x = 300 - seen["x"].get<int>();
    to_window_y = 300 - seen["y"].get<int>();
    ASSERT_TRUE(app.eval("return " + overlay + ".qvHeaders[1].right > " + container + ".clientWidth + 40;").get<bool>())
        << "column B runs under the scroll bar";
  }

  // Presses at `right` px left of the container's right edge and `down` px below its top (hovered
  // first, so the floating bar shows where the press lands), drags 100 px down and releases.
  void drag_bar(int right, int down) {
    const json box = app.eval("const r = " + container +
                              ".getBoundingClientRect();"
                              "return { x: Math.round(r.right) - " +
                              std::to_string(right) + ", y: Math.round(r.top) + " + std::to_string(down) + " };");
    const int x = box["x"].get<int>() + to_window_x;
    const int y = box["y"].get<int>() + to_window_y;
    ASSERT_TRUE(pointer_in_window("Quorvane", x, y));
    ASSERT_TRUE(pointer_in_window("Quorvane", x, y, Button::press));
    for (int step = 1; step <= 5; ++step) ASSERT_TRUE(pointer_in_window("Quorvane", x, y + step * 20));
    ASSERT_TRUE(pointer_in_window("Quorvane", x, y + 100, Button::release));
  }
};

// The thumb, grabbed at the top and dragged, scrolls the rows and sorts no column, though a wide
// column's header runs under the bar's place.
TEST_F(TableScrollBar, DraggingTheThumbFromTheTopScrollsAndSortsNothing) {
  app.eval(record_commands());
  drag_bar(4, 8);
  // The rows scroll only once the page has taken the press: a sort it asked for went out before.
  app.wait_for("return " + overlay + ".qvPaintedRows[0]?.row > 0;", 10000);
  EXPECT_EQ(app.eval("return window.qvCommands.filter((c) => c.name === 'ra_update_table_view_state').length;"), 0);
  EXPECT_EQ(app.eval("return " + overlay + ".qvSortGlyphs;"), json::array({"⇅", "⇅"}));
  EXPECT_EQ(app.eval("return window.__quorvaneErrors.length;"), 0);
}

// A press on the bar over the rows, across the whole width it takes presses in, moves the bar
// and selects no cell of the rows under it; a press just left of it selects the cell.
TEST_F(TableScrollBar, APressOnTheBarOverTheRowsSelectsNoCell) {
  for (const int right : {2, 12, 20}) {
    app.eval(container + ".scrollTop = 0; return true;");
    app.wait_for("return " + overlay + ".qvPaintedRows[0]?.row === 0;", 10000);
    drag_bar(right, 300);
    app.wait_for("return " + overlay + ".qvPaintedRows[0]?.row > 0;", 10000);
    EXPECT_EQ(app.eval("return " + overlay + ".qvSelection;"), nullptr) << right << " px from the edge";
  }
  drag_bar(40, 300);
  app.wait_for("return !!" + overlay + ".qvSelection;");
  EXPECT_EQ(app.eval("return window.__quorvaneErrors.length;"), 0);
}

// A burst of scroll-bar jumps, one a frame while the rows of earlier jumps are still arriving, ends
// with the rows of the last jump painted where the scroll bar stands.
TEST(TableJumps, ABurstOfScrollBarJumpsEndsWithTheRowsOfTheLastOne) {
  AppProcess app{Launch{QV_QUORVANE_BINARY, {}}};
  const std::string path = (app.home().path() / "jumps.log").string();
  {
    std::ofstream out(path);
    for (int i = 0; i < 100000; ++i) out << "n=" << i << '\n';
  }
  const std::string session = open_log_tab(app, path);
  const json table = {{"tableName", "Numbers"}, {"columns", json::array({{{"header", "N"}, {"captureRef", "n"}}})}};
  run_table_node(app, add_table_search(app, session, "n=(?<n>\\d+)", table));
  const std::string overlay = "document.querySelector('.table-canvas-overlay')";
  // Rows are 28 px or more: 100,000 of them stay below the height where the native scroll is scaled.
  const std::string settled = "const el = document.querySelector('.table-canvas-container'); const rows = " + overlay +
                              ".qvPaintedRows;"
                              "if (rows.length < 5 || Math.abs(el.scrollTop - window.__qvLastJump) >= 1) return false;"
                              "const first = Math.floor(el.scrollTop / rows[0].height);"
                              "return rows[0].row === first && rows.every((r) => r.cells[0] === String(r.row));";
  for (int burst = 0; burst < 3; ++burst) {
    app.eval(
        "const el = document.querySelector('.table-canvas-container');"
        "await new Promise((resolve) => { let n = 0; const tick = () => {"
        "  if (n === 40) { resolve(); return; }"
        "  const k = " +
        std::to_string(burst * 40) +
        " + n++;"
        "  setTimeout(() => { el.scrollTop = Math.round(((k * 7919) % 1000) / 1000"
        "    * (el.scrollHeight - el.clientHeight)); window.__qvLastJump = el.scrollTop; }, 0);"
        "  requestAnimationFrame(tick); }; requestAnimationFrame(tick); });"
        "return true;");
    app.wait_for(settled, 10000);
  }
  EXPECT_EQ(app.eval("return window.__quorvaneErrors.length;"), 0);
}

// Word wrap on a table whose last column holds long messages: only the rows with long text grow,
// and the last column fills the rest of the width.
TEST(TableWrap, LongLastColumnTextsMakeTheirRowsTallerAndTheColumnFillsTheView) {
  AppProcess app{Launch{QV_QUORVANE_BINARY, {}}};
  const std::string path = (app.home().path() / "messages.log").string();
  {
    std::ofstream out(path);
    for (int i = 0; i < 30; ++i) {
      std::string message = "short";
      if (i % 5 == 0)
        for (int w = 0; w < 60; ++w) message += " word" + std::to_string(w);
      out << "id=" << i << " msg=" << message << '\n';
    }
  }
  const std::string session = open_log_tab(app, path);
  const json table = {{"tableName", "Messages"},
                      {"columns", json::array({{{"header", "Id"}, {"captureRef", "id"}},
                                               {{"header", "Message"}, {"captureRef", "msg"}}})}};
  const std::string node = add_table_search(app, session, "id=(?<id>\\d+) msg=(?<msg>.*)", table);
  run_table_node(app, node);
  app.eval(
      "[...document.querySelectorAll('button')].find((b) => b.title === 'Enable word wrap').click(); return true;");
  app.wait_for("return document.querySelector('.table-canvas-overlay').qvPaintedRows[0]?.height > 40;");

  const json rows = app.eval(
      "return document.querySelector('.table-canvas-overlay').qvPaintedRows"
      ".map((r) => [r.row, r.height, r.top]);");
  ASSERT_GE(rows.size(), 6u);
  const double row_height = rows[1][1].get<double>();
  for (const json& row : rows) {
    const int i = row[0].get<int>();
    if (i % 5 == 0) {
      EXPECT_GT(row[1].get<double>(), row_height) << "row " << i;
    } else {
      EXPECT_EQ(row[1].get<double>(), row_height) << "row " << i;
    }
    if (i > 0) {
      EXPECT_EQ(row[2].get<double>(), rows[i - 1][2].get<double>() + rows[i - 1][1].get<double>());
    }
  }
  const json fill = app.eval(
      "const h = document.querySelector('.table-canvas-overlay').qvHeaders;"
      "return [h[1].width, Math.max(220, document.querySelector('.table-canvas-container').clientWidth - "
      "h[0].width)];");
  EXPECT_EQ(fill[0], fill[1]);
  EXPECT_EQ(app.eval("return window.__quorvaneErrors.length;"), 0);
}

// A run names its node by its id, keeps "Cancel Run" in its dialog until the dialog goes, and
// leaves a toast for its start and one for its end, newest first, which cover none of the tab's
// controls; the node's state icon says what it means.
TEST(TableRun, TheRunDialogNamesTheNodeAndKeepsCancelRunToItsEnd) {
  AppProcess app{Launch{QV_QUORVANE_BINARY, {}}};
  const std::string path = (app.home().path() / "short.log").string();
  std::ofstream(path) << "n=1\nn=2\nn=3\n";
  const std::string session = open_log_tab(app, path);
  const json table = {{"tableName", "Numbers"}, {"columns", json::array({{{"header", "N"}, {"captureRef", "n"}}})}};
  const std::string node = add_table_search(app, session, "n=(?<n>\\d+)", table);
  run_table_node(app, node);  // the tab's tree now holds the node
  // Every text the run dialog shows, and whether "Cancel Run" stood beside it.
  app.eval(
      "window.qvRunTexts = [];"
      "new MutationObserver(() => { const t = document.querySelector('.run-text');"
      "  if (!t) return; const cancel = [...document.querySelectorAll('.p-dialog button')]"
      "    .some((b) => b.textContent.includes('Cancel Run'));"
      "  const entry = t.textContent.replace(/ \\(\\d+s\\).*/, '') + (cancel ? ' [Cancel Run]' : '');"
      "  if (window.qvRunTexts.at(-1) !== entry) window.qvRunTexts.push(entry);"
      "}).observe(document.body, { subtree: true, childList: true, characterData: true });"
      "return true;");
  click_element(app, "document.querySelector('.tree-row[data-node-id=" + json(node).dump() +
                         "] button[title=\"Run from here\"]')");
  app.wait_for(
      "return window.qvRunTexts.at(-1) === 'Run completed. [Cancel Run]' && !document.querySelector('.p-dialog-mask');",
      20000);
  const json texts = app.eval("return window.qvRunTexts;");
  ASSERT_FALSE(texts.empty());
  EXPECT_EQ(texts.front(), "Running from " + node + "... [Cancel Run]") << texts;
  EXPECT_EQ(texts.back(), "Run completed. [Cancel Run]") << texts;
  // The newest toasts are this run's, its end above its start (the run before it may still show below).
  EXPECT_EQ(
      app.eval("return [...document.querySelectorAll('.tab-toast strong')].slice(0, 2).map((s) => s.textContent);"),
      json::array({"Regex run completed", "Regex run started"}));
  EXPECT_EQ(app.eval("return document.querySelectorAll('.tab-toast .toast-body div')[1].textContent;"),
            "Running from " + node);
  // A failed command's notice joins the same stack below the run's toasts instead of covering them.
  app.eval("window.__quorvaneTest__.safeInvoke('no_such_command', {}, { errorTitle: 'Command failed' }); return true;");
  app.wait_for(
      "return [...document.querySelectorAll('.toast-stack strong')].some((s) => s.textContent === 'Command failed');");
  EXPECT_EQ(app.eval("const a = document.querySelector('.tab-toasts').getBoundingClientRect();"
                     "const b = document.querySelector('.toast-stack').getBoundingClientRect();"
                     "return a.bottom <= b.top;"),
            true);
  // The toasts lie over no button, field or scroll bar of the tab.
  EXPECT_EQ(
      app.eval(
          "const boxes = [...document.querySelectorAll('.floating-toasts .tab-toast, .floating-toasts .toast')]"
          "  .map((t) => t.getBoundingClientRect());"
          "const hit = (e) => { const b = e.getBoundingClientRect(); return b.width > 0 && boxes.some((r) =>"
          "  b.left < r.right && r.left < b.right && b.top < r.bottom && r.top < b.bottom); };"
          "return [...document.querySelectorAll('button, input, select, textarea, [role=tab]')]"
          "  .filter((e) => !e.closest('.floating-toasts') && hit(e)).map((e) => e.title || e.textContent.trim());"),
      json::array());
  EXPECT_EQ(app.eval("return document.querySelector('.tree-row[data-node-id=" + json(node).dump() +
                     "]').closest('.p-tree-node-content').querySelector('.p-tree-node-icon').title;"),
            "Success: the last run found results");
}

// Ctrl+End in a file whose last lines are wider than the view: the last line stands whole above
// the horizontal scroll bar.
TEST(FileEnd, CtrlEndShowsTheLastLineWholeAboveTheHorizontalScrollBar) {
  AppProcess app{Launch{QV_QUORVANE_BINARY, {}}};
  const std::string path = (app.home().path() / "wide.log").string();
  {
    std::ofstream out(path);
    for (int i = 0; i < 500; ++i) out << "line " << i << (i > 450 ? std::string(600, 'w') : "") << '\n';
  }
  open_log_tab(app, path);
  click_element(app, "document.querySelector('.log-canvas')");
  ASSERT_TRUE(press_key_in_window("Quorvane", "Control_L", "End"));
  const std::string canvas = "document.querySelector('.log-canvas')";
  app.wait_for("return " + canvas + ".qvPaintedRows.at(-1)?.line === 499;", 10000);
  const json fit = app.eval("const rows = " + canvas +
                            ".qvPaintedRows; const last = rows.at(-1); const h = rows[1].top - rows[0].top;"
                            "return { bottom: last.top + h, above: " +
                            canvas + ".getBoundingClientRect().height - 12 };");
  EXPECT_LE(fit["bottom"].get<double>(), fit["above"].get<double>()) << fit;
  screenshot_of(app, ".log-canvas", "ctrl-end");
}

}  // namespace
}  // namespace qv::testing
