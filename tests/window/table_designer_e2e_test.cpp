// The table definition in the real application under Xvfb: columns laid out in the Table Designer
// show in the table once the node is applied and run, and a value filter chosen in the column
// filter dialog leaves the rows the core's view commands answer.
#include "support/analysis_tab.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace qv::testing {
namespace {

using json = nlohmann::json;

// Drives the real page from C++: both tests call `open_table` to write a log, open it and run a
// one-column table node, then work the interface through scripts evaluated in the page. `app`,
// `session` and `node` carry the state from that call to the later steps. Waits on page conditions
// separate the steps, and the results are read from the painted canvas and from the core's own
// commands. This initializer registers the display environment before googletest starts running
// tests, and googletest takes ownership of the pointer.
const ::testing::Environment* const kDisplay = ::testing::AddGlobalTestEnvironment(new XvfbEnvironment);

// A multiple of the three users, so each has exactly 10 lines; the count of 20 after filtering one
// out rests on this.
constexpr int kLines = 30;
const std::vector<std::string> kUsers = {"carol", "alice", "bob"};

class TableDefinition : public ::testing::Test {
 protected:
  // googletest builds a new fixture for each test, so each starts its own application process.
  AppProcess app{Launch{QV_QUORVANE_BINARY, {}}};
  std::string session;
  std::string node;

  // A table node over `user=… ms=…` lines whose only column is `column`, run once.
  void open_table(const json& column) {
    const std::string path = (app.home().path() / "requests.log").string();
    {
      // The inner scope closes the stream, so the whole log is on disk before the application
      // opens it.
      std::ofstream out(path);
      for (int i = 0; i < kLines; ++i) out << "req user=" << kUsers[i % 3] << " ms=" << (i * 37) % 101 << '\n';
    }
    session = open_log_tab(app, path);
    node = add_table_search(app, session, "user=(?<user>\\w+) ms=(?<ms>\\d+)",
                            {{"tableName", "Requests"}, {"columns", json::array({column})}});
    run_table_node(app, node);
    // The editor took the node when it was selected, before the table configuration was stored.
    invoke_control(app, "analysis.selectNode", node);
    app.wait_for("return !!document.querySelector('.table-definition');", 10000);
  }

  // Clicks the first element under `selector` whose text is `label` (a press first: menus pick their
  // option on it).
  void click(const std::string& selector, const std::string& label) {
    // Dumping a string through json gives a quoted, escaped script literal, so quotes in a
    // selector cannot break the script. The label must equal the whole trimmed text.
    app.wait_for("return [...document.querySelectorAll(" + json(selector).dump() +
                     ")].some((e) => e.textContent.trim() === " + json(label).dump() + ");",
                 10000);
    app.eval("const e = [...document.querySelectorAll(" + json(selector).dump() +
             ")].find((e) => e.textContent.trim() === " + json(label).dump() +
             ");"
             "e.dispatchEvent(new MouseEvent('mousedown', { bubbles: true, button: 0 })); e.click(); return true;");
  }
  json painted_headers() {
    return app.eval("return document.querySelector('.table-canvas-overlay').qvHeaders.map((h) => h.header);");
  }
  // Values come in document order: table name, headers, capture references, then types.
  json field_values() {
    return app.eval("return [...document.querySelectorAll('.table-definition input[type=text]')].map((e) => e.value);");
  }
};

TEST_F(TableDefinition, DesignedColumnsShowAfterApplyAndRun) {
  open_table({{"header", "Line"}, {"captureRef", "0"}});
  click(".table-definition button", "Open Table Designer");
  app.wait_for("return !!document.querySelector('.table-designer .card');", 10000);

  // The starting "Line" column goes first, so only the two picked from the catalogue remain in the
  // final lists.
  app.eval("document.querySelector('.table-designer .card button[title=\"Remove column\"]').click(); return true;");
  click(".table-designer .catalogue-item", "$1 (user)");
  click(".table-designer button", "+ Add column");
  click(".table-designer .catalogue-item", "$2 (ms)");
  // Index 1 is the second select among the cards, which sets the type of the "ms" column.
  app.eval("document.querySelectorAll('.table-designer .card .p-select')[1].click(); return true;");
  click(".p-select-overlay .p-select-option", "Decimal");
  app.wait_for(
      "return document.querySelector('.table-designer .preview').textContent.includes('Types: string; decimal');",
      10000);
  click(".table-designer button", "Apply to table definition");
  app.wait_for("return !document.querySelector('.table-designer');", 10000);
  // These are the editor's fields after the designer closes, before anything is run.
  EXPECT_EQ(field_values(), json::array({"Requests", "user; ms", "user; ms", "string; decimal"}));

  click(".node-editor button", "Apply & Run");
  // The old table has one header, so two headers mark the new definition. The fallback to an empty
  // list keeps the wait polling while no canvas exists.
  app.wait_for(
      "const h = document.querySelector('.table-canvas-overlay')?.qvHeaders ?? [];"
      "return h.length === 2 && h[0].header === 'user';",
      30000);
  EXPECT_EQ(painted_headers(), json::array({"user", "ms"}));
  // The run empties the table while it lasts, so the rows are checked in the wait, not read after it.
  const json first_rows = json::array({json::array({"carol", "0"}), json::array({"alice", "37"})});
  // The rows are dumped twice: once to JSON text, once more to make that text a script string that
  // `JSON.stringify` output can equal.
  app.wait_for(
      "return JSON.stringify(document.querySelector('.table-canvas-overlay').qvPaintedRows.slice(0, 2)"
      ".map((r) => r.cells)) === " +
          json(first_rows.dump()).dump() + ";",
      15000);

  // Asks the core for the stored definition, so the check does not rest on what the page shows.
  // The string column carries no `sortType`.
  const json columns =
      app.eval("const tree = await window.__quorvaneTest__.invoke('ra_get_tree', { sessionId: " + json(session).dump() +
               " });" + "return tree.find((n) => n.id === " + json(node).dump() + ").tableConfig.columns;");
  EXPECT_EQ(columns, json::parse(R"([{"header":"user","captureRef":"user"},
                                     {"header":"ms","captureRef":"ms","sortType":"decimal"}])"));
  EXPECT_EQ(app.eval("return window.__quorvaneErrors.length;"), 0);
}

TEST_F(TableDefinition, ValueFilterKeepsTheChosenValues) {
  open_table({{"header", "User"}, {"captureRef", "$a.user"}});
  // The header is painted on a canvas, so the glyph has no element to click and its position is
  // worked out: 15 px left of the column's right edge, 15 px below the top.
  app.eval(
      "const c = document.querySelector('.table-canvas-overlay'); const h = c.qvHeaders[0];"
      "const box = document.querySelector('.table-canvas-header').getBoundingClientRect();"
      "document.querySelector('.table-canvas-header').dispatchEvent(new MouseEvent('mousedown', { bubbles: true, "
      "button: 0,"
      "  clientX: box.left + h.right - 15, clientY: box.top + 15 }));"
      "window.dispatchEvent(new MouseEvent('mouseup')); return true;");
  app.wait_for("return !!document.querySelector('.p-dialog .p-multiselect');", 10000);

  app.eval("document.querySelector('.p-dialog .p-multiselect').click(); return true;");
  // Picking "bob" here takes his rows out: the checks below expect the other two users' rows.
  click(".p-multiselect-overlay .p-multiselect-option", "bob");
  click(".p-dialog button", "Apply");

  const std::string count =
      "window.__quorvaneTest__.invoke('ra_get_result_count', { sessionId: " + json(session).dump() +
      ", nodeId: " + json(node).dump() + " })";
  // 30 lines less bob's 10. Waiting on the core's count first ensures the rows fetched next are
  // already filtered.
  app.wait_for("return (await " + count + ") === 20;", 15000);
  const json core = app.eval("const rows = await window.__quorvaneTest__.invoke('ra_get_results', { sessionId: " +
                             json(session).dump() + ", nodeId: " + json(node).dump() +
                             ", offset: 0, limit: 100 }); return rows.map((r) => [r.scopedCaptures.user]);");
  ASSERT_EQ(core.size(), 20u);
  for (const json& row : core) EXPECT_NE(row[0], "bob");
  // `r.row` indexes the core's rows, so a stale painted row 25 finds nothing among 20 and the wait
  // goes on. The length test is needed because `every` is true for an empty list.
  app.wait_for("const expected = " + core.dump() +
                   ";"
                   "const rows = document.querySelector('.table-canvas-overlay').qvPaintedRows;"
                   "return rows.length > 0 && rows.every((r) => JSON.stringify(r.cells) === "
                   "JSON.stringify(expected[r.row]));",
               15000);
  EXPECT_EQ(app.eval("return window.__quorvaneErrors.length;"), 0);
}

}  // namespace
}  // namespace qv::testing
