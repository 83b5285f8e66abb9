// The analysis tab in the real application under Xvfb: a generated 1M-line log opened into its
// tab, paged to the middle, a search added in the node editor and run, a long run cancelled, a
// cancelled table run shown as partial, the minimap marking the lines the file find matched, a
// wheel-scrolled frame against one drawn afresh, a drag-selection held below the view, and the
// find field's box at every toolbar width.
#include "support/scoped.h"
#include "support/screenshot_image.h"
#include "support/window_harness.h"
#include "support/x11_input.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace qv::testing {
namespace {

using json = nlohmann::json;

const ::testing::Environment* const kDisplay = ::testing::AddGlobalTestEnvironment(new XvfbEnvironment);

constexpr int kLines = 1'000'000;
// ERROR lines lie only between these lines, every 50th, so the minimap marks one band.
constexpr int kErrorFrom = 600'000;
constexpr int kErrorTo = 700'000;

std::string line_text(int i) {
  const bool error = i >= kErrorFrom && i < kErrorTo && i % 50 == 0;
  return "2026-01-01T00:00:00 " + std::string(error ? "ERROR" : "INFO") + " request " + std::to_string(i) +
         " served in " + std::to_string(i % 97) + " ms";
}

// `grep -c` on the file, the reference count.
int grep_count(const std::string& pattern, const std::string& path) {
  const std::string command = "LC_ALL=C grep -c -- '" + pattern + "' '" + path + "'";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return -1;
  int count = -1;
  if (std::fscanf(pipe, "%d", &count) != 1) count = -1;
  pclose(pipe);
  return count;
}

class AnalysisTab : public ::testing::Test {
 protected:
  AppProcess app{Launch{QV_QUORVANE_BINARY, {}}};
  std::string path;

  void SetUp() override {
    path = (app.home().path() / "generated-1m.log").string();
    {
      std::ofstream out(path);
      for (int i = 0; i < kLines; ++i) out << line_text(i) << '\n';
    }
    app.wait_for("return !!window.__quorvaneTest__;", 15000);
    // Opened as the New Session dialog does, then its tab selected.
    app.eval(
        "const store = window.__quorvaneTest__.fileSession;"
        "await store.addWorkspaceRow(" +
        json(path).dump() +
        ");"
        "const entry = store.workspaceFiles.value.at(-1);"
        "window.__quorvaneTest__.controls.invoke('app.selectWorkspaceTab', entry.workspaceId);"
        "return true;");
    // The first page is loaded and painted (an earlier frame may show the rows still empty).
    app.wait_for("return !!document.querySelector('.log-canvas')?.qvPaintedRows?.[0]?.text;", 20000);
  }

  json painted() { return app.eval("return document.querySelector('.log-canvas').qvPaintedRows.slice(0, 3);"); }
  json control(const std::string& id, const json& value = nullptr) {
    return app.eval("window.__quorvaneTest__.controls.invoke(" + json(id).dump() + ", " + value.dump() +
                    "); return true;");
  }
  std::string text_of(const std::string& selector) {
    return app.eval("return document.querySelector(" + json(selector).dump() + ")?.textContent.trim() ?? '';");
  }
  Image screenshot() {
    const json shot = app.tool_json("screenshot");
    if (const char* dir = std::getenv("QV_SCREENSHOT_DIR")) {
      static int n = 0;
      const std::vector<unsigned char> bytes = decode_base64(shot["png"].get<std::string>());
      std::ofstream(std::string(dir) + "/analysis-" + std::to_string(++n) + ".png", std::ios::binary)
          .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    return decode_png(shot["png"].get<std::string>());
  }
  // The box of an element in device pixels: {x, y, width, height}.
  json box(const std::string& selector) {
    return app.eval("const r = document.querySelector(" + json(selector).dump() +
                    ").getBoundingClientRect();"
                    "const d = devicePixelRatio; return { x: Math.round(r.left * d), y: Math.round(r.top * d),"
                    "  width: Math.round(r.width * d), height: Math.round(r.height * d) };");
  }
  // Adds a search under the root with `pattern` typed into the editor's pattern field.
  void add_search(const std::string& pattern) {
    control("analysis.addNode", "root");
    app.wait_for("return !!document.querySelector('input.pattern-field');", 10000);
    app.eval(
        "const field = document.querySelector('input.pattern-field'); field.focus();"
        "field.value = " +
        json(pattern).dump() + "; field.dispatchEvent(new Event('input')); return true;");
    app.wait_for(
        "return [...document.querySelectorAll('.editor-buttons button')].some((b) => b.textContent.includes('Apply & "
        "Run'));");
  }
  // Where the window puts the page: the pointer moved to a window point shows up at a page point;
  // what to add to a page point to get its window point.
  std::pair<int, int> page_to_window() {
    app.eval(
        "window.qvPointer = null;"
        "window.addEventListener('mousemove', (e) => { window.qvPointer = { x: e.clientX, y: e.clientY }; });"
        "return true;");
    EXPECT_TRUE(pointer_in_window("Quorvane", 300, 300));
    app.wait_for("return !!window.qvPointer;");
    const json seen = app.eval("return window.qvPointer;");
    return {300 - seen["x"].get<int>(), 300 - seen["y"].get<int>()};
  }
  void press_button(const std::string& label) {
    app.eval("[...document.querySelectorAll('button')].find((b) => b.textContent.trim() === " + json(label).dump() +
             ").click(); return true;");
  }
};

TEST_F(AnalysisTab, ShowsTheFileAndPagesToTheMiddle) {
  const json rows = painted();
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0]["line"], 0);
  EXPECT_EQ(rows[0]["text"], line_text(0));
  EXPECT_EQ(rows[2]["text"], line_text(2));
  const std::string grouped = app.eval("return (1000000).toLocaleString();");  // the page's locale
  // The counts follow the first page by a frame or two on a busy machine.
  app.wait_for(
      "return document.querySelector('.viewer-count')?.textContent.trim() === " + json(grouped + " lines").dump() +
          " && document.querySelector('.tab-status-bar .status-text')?.textContent.includes(" +
          json(" | " + grouped + " lines | ").dump() + ");",
      10000);

  // The text area is drawn: beside the background there are text-coloured pixels.
  const json canvas = box(".log-canvas");
  const Image image = screenshot();
  ASSERT_GT(image.width, 0);
  const int y0 = canvas["y"].get<int>() + 2;
  const unsigned char* background = image.at(canvas["x"].get<int>() + canvas["width"].get<int>() / 2, y0 + 200);
  int differing = 0;
  for (int x = canvas["x"].get<int>() + 60; x < canvas["x"].get<int>() + 500; ++x) {
    const unsigned char* p = image.at(x, y0 + 8);
    if (std::abs(p[0] - background[0]) + std::abs(p[1] - background[1]) + std::abs(p[2] - background[2]) > 60)
      ++differing;
  }
  EXPECT_GT(differing, 20) << "the first row shows no text";

  control("analysis.scrollToLine", 499'999);
  app.wait_for(
      "const r = document.querySelector('.log-canvas').qvPaintedRows[0];"
      "return r.line === 499999 && r.text !== '';",
      10000);
  EXPECT_EQ(painted()[0]["text"], line_text(499'999));
  EXPECT_EQ(app.eval("return window.__quorvaneErrors.length;"), 0);
}

TEST_F(AnalysisTab, ASearchTypedInTheEditorRunsAndShowsGrepsCount) {
  const int expected = grep_count("ERROR", path);
  ASSERT_EQ(expected, (kErrorTo - kErrorFrom) / 50);
  add_search("ERROR");
  press_button("Apply & Run");
  app.wait_for("return document.querySelector('.tab-status-bar .status-text').textContent.includes('regex ops');",
               60000);
  const std::string status = text_of(".tab-status-bar .status-text");
  EXPECT_EQ(status.rfind(std::to_string(expected) + " results | ", 0), 0u) << status;
  EXPECT_EQ(text_of(".viewer-count"), std::to_string(expected) + " lines");
  // The results are paged in and painted: the first row is the first ERROR line.
  app.wait_for("return document.querySelector('.log-canvas').qvPaintedRows[0]?.text === " +
                   json(line_text(kErrorFrom)).dump() + ";",
               10000);
  screenshot();

  // The first result opens at its line in the file view.
  control("analysis.openLineInViewer", 1);
  app.wait_for(
      "const r = document.querySelector('.log-canvas').qvPaintedRows[0];"
      "return r.line === " +
          std::to_string(kErrorFrom + 50) + " && r.text !== '';",
      10000);
  EXPECT_EQ(app.eval("return window.__quorvaneErrors.length;"), 0);
}

TEST_F(AnalysisTab, CancellingALongRunEndsItWithThePartialResultsText) {
  // Every line, rewritten three times over: long enough to be cancelled while it runs.
  add_search("^(\\S+) (\\w+) request (\\d+)");
  app.eval(
      "const field = [...document.querySelectorAll('.editor-body input')].find((i) => "
      "i.placeholder.startsWith('Replacement'));"
      "field.value = '$3 $2 $1 $3 $2 $1'; field.dispatchEvent(new Event('input')); return true;");
  press_button("Apply & Run");
  app.wait_for(
      "return !!document.querySelector('.p-dialog-title') && "
      "[...document.querySelectorAll('.p-dialog-title')].some((e) => e.textContent === 'Running Regex Analysis');",
      10000);
  press_button("Cancel Run");
  app.wait_for("return !document.querySelector('.tab-status-bar .status-text').textContent.startsWith('Running');",
               60000);
  const std::string status = text_of(".tab-status-bar .status-text");
  EXPECT_NE(status.find(" | CANCELLED"), std::string::npos) << status;
  EXPECT_EQ(text_of(".run-text"), "Run cancelled. Partial results were kept.");
}

// A table whose run was cancelled holds the rows found so far: its toolbar and the status bar say
// so before the last run's figures, which count nothing for a cancelled search.
TEST_F(AnalysisTab, ATableKeptFromACancelledRunSaysItsRowsArePartial) {
  const json session = app.eval("return window.__quorvaneTest__.fileSession.workspaceFiles.value.at(-1).sessionId;");
  const json common = {{"sessionId", session}, {"pattern", "^(?<ts>\\S+) (?<level>\\w+) request (?<n>\\d+)"}};
  const std::string node =
      app.eval("const t = window.__quorvaneTest__; const c = " + common.dump() +
               ";"
               "const id = await t.invoke('ra_add_node', { ...c, parentId: 'root', replacement: '', searchType: "
               "'pcre2' });"
               "await t.invoke('ra_update_node', { ...c, nodeId: id, extraPatterns: null, extraReplacements: null,"
               "  replacement: '$n $level $ts $n $level $ts', searchType: 'pcre2', resultView: 'table', summary: "
               "'requests',"
               "  tableConfig: { tableName: 'Requests', columns: [{ header: 'N', captureRef: 'n' },"
               "    { header: 'Level', captureRef: 'level' }] } });"
               "return id;")
          .get<std::string>();
  app.wait_for("return !!document.querySelector('.tree-row[data-node-id=" + json(node).dump() + "]');", 10000);
  control("analysis.selectNode", node);
  app.wait_for("return !!document.querySelector('.table-results');", 10000);
  control("analysis.runSelected");
  app.wait_for(
      "return [...document.querySelectorAll('.p-dialog-title')].some((e) => e.textContent === "
      "'Running Regex Analysis');",
      10000);
  // Cancelled once the search has found its rows and their replacements are being made: the node
  // keeps the rows.
  app.wait_for("return document.querySelector('.run-text')?.textContent.includes('Applying actions');", 30000);
  press_button("Cancel Run");
  app.wait_for("return !document.querySelector('.tab-status-bar .status-text').textContent.startsWith('Running');",
               60000);
  app.wait_for("return document.querySelector('.table-canvas-overlay')?.qvPaintedRows?.length > 0;", 20000);
  app.wait_for("return !document.querySelector('.p-dialog-mask');", 10000);
  const json kept =
      app.eval("return (await window.__quorvaneTest__.invoke('ra_get_tree', { sessionId: " + session.dump() +
               " })).find((n) => n.id === " + json(node).dump() + ");");
  ASSERT_EQ(kept["state"], "error");
  const std::string count = std::to_string(kept["resultCount"].get<long>());
  ASSERT_GT(kept["resultCount"].get<long>(), 0);

  const std::string status = text_of(".tab-status-bar .status-text");
  EXPECT_EQ(status.rfind(count + " results (partial: run cancelled) | last run: ", 0), 0u) << status;
  EXPECT_EQ(status.substr(status.size() - 12), " | CANCELLED") << status;
  const std::string grouped = app.eval("return (" + count + ").toLocaleString();");
  EXPECT_EQ(text_of(".table-results .viewer-count"), grouped + " rows | partial: run cancelled");
  screenshot();
}

TEST_F(AnalysisTab, TheMinimapMarksTheLinesTheFileFindMatched) {
  control("analysis.toggleMinimap");
  app.wait_for("return !!document.querySelector('.minimap-container');");
  app.eval(
      "const field = document.querySelector('.find-field'); field.value = 'ERROR';"
      "field.dispatchEvent(new Event('input')); return true;");
  app.wait_for("return document.querySelector('.find-counter')?.textContent.trim() === '1 / 2000';", 20000);
  EXPECT_NE(text_of(".tab-status-bar .status-text").find(" | 2000 lines w/ matches"), std::string::npos);
  // The view jumped to the first match.
  app.wait_for("return document.querySelector('.log-canvas').qvPaintedRows[0].line === " + std::to_string(kErrorFrom) +
               ";");

  const json strip = box(".minimap-container");
  const Image image = screenshot();
  const auto yellow = [&](double fraction) {
    const int y = strip["y"].get<int>() + static_cast<int>(fraction * strip["height"].get<int>());
    const unsigned char* p = image.at(strip["x"].get<int>() + strip["width"].get<int>() - 6, y);
    return p[0] > 150 && p[1] > 150 && p[2] < 100;
  };
  EXPECT_TRUE(yellow(0.65)) << "the band of matches is marked";
  EXPECT_FALSE(yellow(0.30)) << "lines without matches are not";
  EXPECT_FALSE(yellow(0.85));
  EXPECT_EQ(app.eval("return window.__quorvaneErrors.length;"), 0);
}

// The find field is laid out apart from the tab in a box of its own that is exactly the field's
// size at every toolbar width: its full width when there is room, in a toolbar too narrow for it
// no less than the width the field takes uncontained; and it still takes what is typed.
TEST_F(AnalysisTab, TheFindFieldFillsItsContainedBoxAtEveryToolbarWidth) {
  const std::string boxes =
      "const bar = document.querySelector('.right-content .viewer-toolbar');"
      "const box = bar.querySelector('.find-box'); const field = box.querySelector('.find-field');"
      "const rect = (e) => { const r = e.getBoundingClientRect(); return [r.left, r.top, r.width, r.height]; };"
      "const natural = parseFloat(box.style.getPropertyValue('--natural-width'));"
      "const out = [];"
      "for (const width of [700, 420, 250]) {"
      "  bar.style.width = width + 'px'; out.push([width, rect(box), rect(field)]); }"
      "bar.style.width = ''; box.style.contain = 'none'; box.style.height = 'auto';"
      "const free = field.getBoundingClientRect().height; box.style.contain = ''; box.style.height = '';"
      "field.style.width = 'auto'; field.style.flex = 'none'; const wide = field.getBoundingClientRect().width;"
      "field.style.width = ''; field.style.flex = '';"
      "return { out, natural, free, wide };";
  const json measured = app.eval(boxes);
  ASSERT_EQ(measured["out"].size(), 3u);
  for (const json& at : measured["out"]) {
    EXPECT_EQ(at[1], at[2]) << "toolbar " << at[0] << " px wide: the box and the field (left, top, width, height)";
    EXPECT_EQ(at[2][3], measured["free"]) << "toolbar " << at[0] << " px wide: the field's own height";
    EXPECT_GE(at[2][2].get<double>(), measured["natural"].get<double>()) << "toolbar " << at[0] << " px wide";
  }
  EXPECT_EQ(measured["natural"], measured["wide"]) << "the held minimum is the field's own width";
  EXPECT_LT(measured["out"][2][2][2].get<double>(), measured["out"][0][2][2].get<double>())
      << "the narrowest toolbar shrinks the field";

  app.eval("document.querySelector('.right-content .find-field').focus(); return true;");
  ASSERT_TRUE(type_in_window("Quorvane", "abc", std::chrono::milliseconds(20), [](size_t) {}));
  app.wait_for("return document.querySelector('.right-content .find-field').value === 'abc';");
  EXPECT_EQ(app.eval("return window.__quorvaneErrors.length;"), 0);
}

// A "Command line" session typed into the New Session dialog: its tab's Run from the root runs the
// command without asking (the user typed it here) and shows its output in the file view.
TEST(CommandSession, RunFromTheRootRunsTheTypedCommandAndShowsItsOutput) {
  AppProcess app{Launch{QV_QUORVANE_BINARY, {}}};
  app.wait_for("return !!window.__quorvaneTest__;", 15000);
  app.eval("window.__quorvaneTest__.controls.invoke('app.newWorkspace'); return true;");
  app.wait_for("return !!document.getElementById('nw-source-command');", 10000);
  app.eval("document.getElementById('nw-source-command').click(); return true;");
  app.wait_for("return !!document.querySelector('[data-testid=nw-command]');", 5000);
  app.eval(
      "const field = document.querySelector('[data-testid=nw-command]');"
      "field.value = 'seq 101 160'; field.dispatchEvent(new Event('input'));"
      "document.querySelector('[data-testid=nw-create]').click(); return true;");
  const std::string canvas = "document.querySelector('.log-canvas')";
  app.wait_for("return " + canvas + "?.qvPaintedRows?.[0]?.text === '[command workspace]';", 15000);

  app.eval("document.querySelector('.tree-row[data-node-id=root] [title=\"Run from here\"]').click(); return true;");
  app.wait_for("const rows = " + canvas + ".qvPaintedRows; return rows[0]?.text === '101' && rows[1]?.text === '102';",
               20000);
  EXPECT_EQ(app.eval("return [...document.querySelectorAll('.p-dialog')].some((d) =>"
                     " d.textContent.includes('wants to run commands'));"),
            false);
  EXPECT_EQ(app.eval("return document.querySelector('.viewer-count')?.textContent.trim();"), "60 lines");
  EXPECT_EQ(app.eval("return window.__quorvaneErrors.length;"), 0);
}

// Rows still in view after a wheel step keep their pixels, moved; the frame then shows exactly what
// a frame drawn afresh at the same place shows, the selection band included.
TEST_F(AnalysisTab, AWheelScrolledFrameShowsWhatAFreshFrameShows) {
  const std::string canvas = "document.querySelector('.log-canvas')";
  app.eval(canvas + ".focus(); return true;");
  ASSERT_TRUE(press_key_in_window("Quorvane", "Control_L", "a"));
  app.wait_for("return !!" + canvas + ".qvSelection;");
  const auto [dx, dy] = page_to_window();
  const json middle = app.eval("const r = " + canvas +
                               ".getBoundingClientRect(); return { x: Math.round(r.left + r.width / 2),"
                               "  y: Math.round(r.top + r.height / 2) };");
  // A frame is final once the page has taken the wheel steps sent, no frame is waiting to be drawn
  // and every row drawn has its text.
  app.eval(
      "window.qvWheels = 0; document.addEventListener('wheel', () => { window.qvWheels += 1; }, true); return true;");
  const auto settled = [&](int wheels) {
    return "const c = " + canvas + "; return window.qvWheels >= " + std::to_string(wheels) +
           " && !c.qvPaintPending && c.qvPaintedRows.every((row) => row.text !== '');";
  };
  for (int step = 0; step < 3; ++step) {
    ASSERT_TRUE(click_in_window("Quorvane", middle["x"].get<int>() + dx, middle["y"].get<int>() + dy, 5));
  }
  app.wait_for("return " + canvas + ".qvPaintedRows[0].line > 0;", 10000);
  app.wait_for(settled(3), 10000);
  const int line = app.eval("return " + canvas + ".qvPaintedRows[0].line;").get<int>();
  const std::string pixels = "const c = " + canvas +
                             "; return Array.from(c.getContext('2d')"
                             ".getImageData(0, 0, c.width, c.height).data);";
  const json scrolled = app.eval("window.qvScrolled = (() => { " + pixels + " })(); return window.qvScrolled.length;");
  ASSERT_GT(scrolled.get<int>(), 0);

  control("analysis.scrollToLine", 500'000);
  app.wait_for("return " + canvas + ".qvPaintedRows[0].line === 500000;", 10000);
  control("analysis.scrollToLine", line);
  app.wait_for("return " + canvas + ".qvPaintedRows[0].line === " + std::to_string(line) + ";", 10000);
  app.wait_for(settled(3), 10000);
  EXPECT_EQ(app.eval("const fresh = (() => { " + pixels +
                     " })(); return fresh.filter((v, i) => v !== window.qvScrolled[i]).length;"),
            0);
  EXPECT_EQ(app.eval("return window.__quorvaneErrors.length;"), 0);
}

TEST_F(AnalysisTab, ADragSelectionHeldBelowTheViewScrollsAndExtends) {
  app.eval("window.addEventListener('mouseup', () => { window.qvReleased = true; }); return true;");
  const auto [dx, dy] = page_to_window();
  const json canvas = app.eval(
      "const r = document.querySelector('.log-canvas').getBoundingClientRect();"
      "return { x: Math.round(r.left + 200), top: Math.round(r.top + 8), below: Math.round(r.bottom + 12) };");
  const int x = canvas["x"].get<int>() + dx;
  const int top = canvas["top"].get<int>() + dy;
  const int below = canvas["below"].get<int>() + dy;

  ASSERT_TRUE(pointer_in_window("Quorvane", x, top, Button::press));
  ASSERT_TRUE(pointer_in_window("Quorvane", x, top + 30));
  ASSERT_TRUE(pointer_in_window("Quorvane", x, below));
  // Held there, the view scrolls a line every 50 ms on its own.
  app.wait_for("return document.querySelector('.log-canvas').qvPaintedRows[0].line >= 20;", 10000);
  ASSERT_TRUE(pointer_in_window("Quorvane", x, below + 2));
  ASSERT_TRUE(pointer_in_window("Quorvane", x, below + 2, Button::release));
  app.wait_for("return window.qvReleased === true;");

  EXPECT_EQ(app.tool_json("errors"), json::array());
  const json selection = app.eval("return document.querySelector('.log-canvas').qvSelection;");
  EXPECT_EQ(selection["start"]["line"], 0);
  const json first_row = app.eval("return document.querySelector('.log-canvas').qvPaintedRows[0].line;");
  EXPECT_GT(selection["end"]["line"].get<int>(), first_row.get<int>())
      << "the selection reaches into the scrolled view";
  // Released, the view stays where the selection took it: a page timer due after six of the
  // scrolling's 50 ms steps finds it unmoved.
  const json after = app.eval("return document.querySelector('.log-canvas').qvPaintedRows[0].line;");
  EXPECT_EQ(app.eval("return new Promise((r) => setTimeout(() => "
                     "r(document.querySelector('.log-canvas').qvPaintedRows[0].line), 300));"),
            after);
}

}  // namespace
}  // namespace qv::testing
