// Transformation actions in the real application under Xvfb: actions added through the node
// editor's transformation editor change the table's cells once the node is applied and run.
#include "support/analysis_tab.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace qv::testing {
namespace {

using json = nlohmann::json;

// googletest keeps and deletes the registered environment, so the pointer must not be deleted
// here. The variable exists to make the call run during static initialization, ahead of the tests
// that need a display.
const ::testing::Environment* const kDisplay = ::testing::AddGlobalTestEnvironment(new XvfbEnvironment);

constexpr int kLines = 30;

// googletest builds a new fixture object per test, so each test gets its own application, home
// folder, session and node, and may change them without undoing anything.
class Transformations : public ::testing::Test {
 protected:
  // Started while the fixture is constructed, so its home folder is there when SetUp writes the
  // log into it.
  AppProcess app{Launch{QV_QUORVANE_BINARY, {}}};
  std::string session;
  std::string node;

  void SetUp() override {
    const std::string path = (app.home().path() / "ids.log").string();
    {
      // The inner block closes the stream, which flushes the lines to disk before the application
      // opens the file.
      std::ofstream out(path);
      // Ids are i * 17 + 10 in hex: 10, 27 and 44 give a, 1b and 2c. std::hex stays in force on
      // the stream, so std::dec is needed to keep len decimal.
      for (int i = 0; i < kLines; ++i)
        out << "frame id=0x" << std::hex << (i * 17 + 10) << std::dec << " len=" << i << '\n';
    }
    session = open_log_tab(app, path);
    // The captureRef values are the numbers of the groups in the pattern below. Group 1 is the id
    // without its 0x, group 2 the length.
    const json table = {
        {"tableName", "Frames"},
        {"columns", json::array({{{"header", "Id"}, {"captureRef", "1"}}, {{"header", "Len"}, {"captureRef", "2"}}})}};
    node = add_table_search(app, session, "id=0x([0-9a-f]+) len=(\\d+)", table);
    run_table_node(app, node);
    // The editor took the node when it was selected, before the table configuration was stored.
    invoke_control(app, "analysis.selectNode", node);
    // The tests act on the node editor, so SetUp ends only when its pattern field shows this
    // node's pattern. While the field is missing, the optional chain yields undefined and the wait
    // goes on.
    app.wait_for("return document.querySelector('input.pattern-field')?.value.startsWith('id=');", 10000);
  }

  // Reads the row data attached to the canvas element, since painted text is not in the DOM. Cells
  // come back as strings, and fewer than three rows give a shorter array.
  json first_rows() {
    return app.eval(
        "return document.querySelector('.table-canvas-overlay').qvPaintedRows.slice(0, 3).map((r) => r.cells);");
  }
  // Adds an action through the panel's request and waits for its editor dialog.
  void add_action(const std::string& ref, const std::string& kind) {
    // An earlier action dialog must be gone before this is called, or the wait below would be met
    // by the old one.
    invoke_control(app, "analysis.addAction", {{"captureRef", ref}, {"actionType", kind}});
    app.wait_for("return !!document.querySelector('.action-editor');", 10000);
  }
  // Clicks the first button under scope whose trimmed text equals label. With no such button, find
  // gives undefined and the script throws. The click's effect is not awaited; that is left to the
  // caller.
  void press_in(const std::string& scope, const std::string& label) {
    // Dumping through json turns both strings into quoted and escaped JavaScript literals, so
    // selectors and labels may contain quotes.
    app.eval("[...document.querySelectorAll(" + json(scope + " button").dump() +
             ")].find((b) => b.textContent.trim() === " + json(label).dump() + ").click(); return true;");
  }
};

TEST_F(Transformations, HexToDecimalAndAFormulaChangeTheTableAfterARun) {
  // The starting point: the ids are still the captured hex text, so the later change can come only
  // from the actions.
  EXPECT_EQ(first_rows(), json::parse(R"([["a", "0"], ["1b", "1"], ["2c", "2"]])"));

  add_action("1", "hex2Dec");
  EXPECT_EQ(app.eval("return document.querySelector('.action-editor .p-dialog-title').textContent.trim();"),
            "Edit Hex→Dec ($1)");
  press_in(".action-editor", "Save");
  // The dialog has to close before the next add_action, whose own wait looks for the same class.
  app.wait_for("return !document.querySelector('.action-editor');", 10000);

  add_action("2", "mathExpr");
  // Setting value from a script fires no event, so the input event is sent by hand to let the page
  // take over the text.
  app.eval(
      "const area = document.querySelector('.action-editor textarea.expression');"
      "area.value = '$2 * 10 + 1'; area.dispatchEvent(new Event('input')); return true;");
  press_in(".action-editor", "Save");
  app.wait_for("return !document.querySelector('.action-editor');", 10000);

  // The action rows are read from the opened branches of the tree. A click flips a branch, so this
  // step must run once.
  app.eval(
      "document.querySelectorAll('.mapping-tree .p-tree-node-toggle-button').forEach((b) => b.click()); return true;");
  const json labels = app.eval(
      "return [...document.querySelectorAll('.mapping-row.row-action .mapping-label')].map((e) => "
      "e.textContent.trim());");
  EXPECT_EQ(labels, json::array({"Hex→Dec", "Math Expression: \"$2 * 10 + 1\""}));

  press_in(".editor-buttons", "Apply & Run");
  // Rows of the run made in SetUp may still be painted, so a row count alone would not show that
  // the new run is done. The wait looks for 27, the decimal of 1b (16 + 11), in the second row.
  // The length test also ensures that first_rows has three rows to take.
  app.wait_for(
      "const rows = document.querySelector('.table-canvas-overlay')?.qvPaintedRows ?? [];"
      "return rows.length > 2 && rows[1].cells[0] === '27';",
      30000);
  // The formula works on the captured length: 0, 1 and 2 become 0 * 10 + 1 = 1, 11 and 21.
  EXPECT_EQ(first_rows(), json::parse(R"([["10", "1"], ["27", "11"], ["44", "21"]])"));
  // Reads the node back from the session, so the test covers what was stored as well as what was
  // painted. Each action becomes a triple of capture, type and parameters.
  const json stored =
      app.eval("const tree = await window.__quorvaneTest__.invoke('ra_get_tree', { sessionId: " + json(session).dump() +
               " }); return tree.find((n) => n.id === " + json(node).dump() +
               ").mappingActions.map((a) => [a.captureRef, a.actionType, a.params]);");
  EXPECT_EQ(stored[0], json::parse(R"(["1", "hex2Dec", {}])"));
  // Index 2 is the parameters object of the triple; its text is the expression as typed, with $2
  // unresolved.
  EXPECT_EQ(stored[1][2]["text"], "$2 * 10 + 1");
  EXPECT_EQ(app.eval("return window.__quorvaneErrors.length;"), 0)
      << app.eval("return window.__quorvaneErrors;").dump();
}

// The If/Else editor at its widest form, the math mode, is seen whole in the window at its
// opening size.
TEST_F(Transformations, IfElseEditorInMathModeFitsTheWindowUnscrolled) {
  add_action("1", "conditional");
  // The options are then searched in the whole document, not under the dialog, so it does not
  // matter where the list is placed in the page.
  app.eval("document.querySelector('.action-editor .condition-section .p-select').click(); return true;");
  // A JavaScript expression, not a result: it is pasted into two scripts and looks the option up
  // anew in each.
  const std::string math_option =
      "[...document.querySelectorAll('.p-select-option')].find((o) => o.textContent.trim() === 'Math expression')";
  app.wait_for("return !!" + math_option + ";", 10000);
  // The option is chosen by a bubbling mousedown; the expression field appearing afterwards shows
  // that the choice was taken.
  app.eval(math_option + ".dispatchEvent(new MouseEvent('mousedown', { bubbles: true })); return true;");
  app.wait_for("return !!document.querySelector('.action-editor textarea.expression');", 10000);
  // scrollHeight equals clientHeight when the content fits and exceeds it when something is cut
  // off, so the comparison below fails just when the dialog would scroll.
  const json box = app.eval(
      "const content = document.querySelector('.action-editor .p-dialog-content');"
      "return { scroll: content.scrollHeight, client: content.clientHeight, window: [outerWidth, outerHeight] };");
  // The fit means something only at the opening size, so that size is checked too.
  EXPECT_EQ(box["window"], json::array({1400, 900}));
  EXPECT_LE(box["scroll"].get<int>(), box["client"].get<int>()) << box.dump();
}

TEST_F(Transformations, TheActionsHelpButtonOpensTheirHelp) {
  app.eval("document.querySelector('button[title=\"Transformation actions help\"]').click(); return true;");
  app.wait_for(
      "return [...document.querySelectorAll('.p-dialog-title')].some((t) => t.textContent.trim() === "
      "'Transformation Actions Help');",
      10000);
}

// A regular-expression macro added behind the tab's back (another tab, an agent) is offered by the
// next pattern menu.
TEST_F(Transformations, ThePatternToolsMenuReadsTheRegexMacrosAfresh) {
  // The macro goes in through the test bridge, with no step in the tab that could tell it of the
  // change.
  app.eval("await window.__quorvaneTest__.invoke('ra_set_regex_macro', { sessionId: " + json(session).dump() +
           ", name: 'hexid', pattern: '0x[0-9a-f]+' }); return true;");
  // The title is matched by its beginning, so the rest of it may vary.
  app.eval("document.querySelector('button[title^=\"Pattern tools\"]').click(); return true;");
  app.wait_for("return !!document.querySelector('.p-tieredmenu')?.textContent.includes('Insert Regex Macro');", 10000);
}

// The table's toolbar: its name, the resize hint, the chat button and the bell; a row's "Open line
// in viewer" shows that row's line of the file.
TEST_F(Transformations, TheTableToolbarAndOpenLineInViewer) {
  // "Frames" is the tableName given in SetUp. The chat button is found by the title it carries
  // while the MCP server is not running.
  EXPECT_EQ(
      app.eval(
          "const t = document.querySelector('.table-results .viewer-toolbar');"
          "return [t.querySelector('.viewer-title').textContent, t.querySelector('.resize-hint').textContent.trim(),"
          "  !!t.querySelector('button[title=\"Start the MCP server in Preferences to enable chat\"]'),"
          "  !!t.querySelector('button.bell')];"),
      json::parse(R"(["Frames", "Resize: drag column borders", true, true])"));
  // Lines count from zero here: the generator writes len=7 on the eighth line, and that is the one
  // numbered 7.
  invoke_control(app, "analysis.viewerMenuEntry", {{"label", "Open line in viewer"}, {"line", 7}});
  app.wait_for(
      "return document.querySelector('.log-canvas')?.qvPaintedRows?.some((r) => r.line === 7 && "
      "r.text.includes('len=7'));",
      10000);
}

// Adding a macro under a name in use would empty that macro: the editor asks first.
TEST_F(Transformations, MacroEditorAsksBeforeReplacingAMacroOfTheSameName) {
  // Lists each macro as its name and number of actions, so an emptied macro can be told from an
  // untouched one.
  const std::string macros_of =
      "return (await window.__quorvaneTest__.invoke('ra_get_macros', { sessionId: " + json(session).dump() +
      " })).map((m) => [m.name, m.actions.length]);";
  // The add call takes just a name, so the one action that could be lost is stored by a second
  // call.
  app.eval("const t = window.__quorvaneTest__; const s = " + json(session).dump() +
           ";"
           "await t.invoke('ra_add_macro', { sessionId: s, name: 'hex' });"
           "await t.invoke('ra_update_macro', { sessionId: s, name: 'hex', actions: [{ id: 'm1', captureGroup: 1,"
           "  captureRef: '1', actionType: 'hex2Dec', params: {} }] }); return true;");
  app.eval("document.querySelector('button[title=\"Macro Editor\"]').click(); return true;");
  app.wait_for("return !!document.querySelector('.macro-editor input.macro-name');", 10000);
  // The blanks around the name check that it is compared trimmed: " hex " must still collide with
  // "hex".
  app.eval(
      "const field = document.querySelector('.macro-editor input.macro-name');"
      "field.value = ' hex '; field.dispatchEvent(new Event('input'));"
      "field.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true })); return true;");
  app.wait_for("return !!document.querySelector('.macro-editor .replace-question');", 10000);
  press_in(".macro-editor .replace-question", "Keep it");
  app.wait_for("return !document.querySelector('.macro-editor .replace-question');", 10000);
  EXPECT_EQ(app.eval(macros_of), json::parse(R"([["hex", 1]])"));

  // The name is not typed again: Enter alone brings the question back, so declining must leave the
  // text in the field.
  app.eval(
      "const field = document.querySelector('.macro-editor input.macro-name');"
      "field.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true })); return true;");
  app.wait_for("return !!document.querySelector('.macro-editor .replace-question');", 10000);
  press_in(".macro-editor .replace-question", "Replace");
  app.wait_for("return !document.querySelector('.macro-editor .replace-question');", 10000);
  // One entry with no actions: the macro was replaced by an empty one, and no second "hex" was
  // added beside it.
  EXPECT_EQ(app.eval(macros_of), json::parse(R"([["hex", 0]])"));
}

}  // namespace
}  // namespace qv::testing
