// Reports in the real application under Xvfb: a report added from the tree menu, a results token
// and a chart token put into its template, the template applied, and the report regenerated as
// PDF (its result lines read back with pdftotext) and as HTML (the chart inline as SVG), and
// regenerated again with its chart after a new run, without a click.
#include "support/analysis_tab.h"
#include "support/scoped.h"
#include "support/viewer_menu.h"
#include "support/window_harness.h"
#include "support/x11_input.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace qv::testing {
namespace {

using json = nlohmann::json;

const ::testing::Environment* const kDisplay = ::testing::AddGlobalTestEnvironment(new XvfbEnvironment);

std::string command_output(const std::string& command) {
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return {};
  std::string out;
  std::array<char, 4096> chunk{};
  while (const size_t n = std::fread(chunk.data(), 1, chunk.size(), pipe)) out.append(chunk.data(), n);
  pclose(pipe);
  return out;
}

class Reports : public ::testing::Test {
 protected:
  AppProcess app{Launch{QV_QUORVANE_BINARY, {}}};
  std::string session_id;

  void SetUp() override {
    const std::string log = (app.home().path() / "service.log").string();
    {
      std::ofstream out(log);
      for (int i = 0; i < 300; ++i) out << (i % 30 == 0 ? "ERROR" : "INFO") << " request " << i << '\n';
    }
    app.wait_for("return !!window.__quorvaneTest__;", 15000);
    session_id = app.eval(
                        "const store = window.__quorvaneTest__.fileSession;"
                        "await store.addWorkspaceRow(" +
                        json(log).dump() +
                        ");"
                        "const entry = store.workspaceFiles.value.at(-1);"
                        "window.__quorvaneTest__.controls.invoke('app.selectWorkspaceTab', entry.workspaceId);"
                        "return entry.sessionId;")
                     .get<std::string>();
    app.wait_for("return !!document.querySelector('.log-canvas')?.qvPaintedRows?.[0]?.text;", 20000);
  }

  json invoke(const std::string& command, json args) {
    args["sessionId"] = session_id;
    return app.tool_json("invoke", {{"command", command}, {"args", args}});
  }
  void control(const std::string& id, const json& value = nullptr) {
    app.eval("await window.__quorvaneTest__.controls.invoke(" + json(id).dump() + ", " + value.dump() +
             "); return true;");
  }
  // Clicks the element under `selector` whose text is `text`, once it is there.
  void click_text(const std::string& selector, const std::string& text) {
    const std::string find = "[...document.querySelectorAll(" + json(selector).dump() +
                             ")].find((e) => e.textContent.trim() === " + json(text).dump() + ")";
    app.wait_for("return !!" + find + ";", 10000);
    app.eval(find + ".click(); return true;");
  }
  // The caret at the end of the template's last text, then a line break typed: content tokens of
  // a PDF stand on a line of their own.
  void new_line_at_end() {
    app.eval(
        "const root = document.querySelector('.template-content');"
        "root.focus();"
        "const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);"
        "let last = null; while (walker.nextNode()) last = walker.currentNode;"
        "const range = document.createRange();"
        "if (last) range.setStart(last, last.length); else range.selectNodeContents(root);"
        "range.collapse(true);"
        // The editor takes up a caret the page moved when the selection change reaches it.
        "const taken = new Promise((r) => document.addEventListener('selectionchange', r, { once: true }));"
        "getSelection().removeAllRanges(); getSelection().addRange(range);"
        "await taken;"
        "return true;");
    ASSERT_TRUE(press_key_in_window("Quorvane", "Shift_L", "Return"));
    app.wait_for("return document.querySelector('.template-content').querySelectorAll('br').length > " +
                 std::to_string(line_breaks++) + ";");
  }
  int line_breaks = 0;
  // Add report from the root's menu: the new report is selected. Answers its tree node.
  json add_report_from_the_tree_menu() {
    app.eval(
        "document.querySelector('.tree-row[data-node-id=\"root\"]').dispatchEvent("
        "new MouseEvent('contextmenu', { bubbles: true, clientX: 40, clientY: 40 })); return true;");
    click_text(".p-contextmenu-item-content", "Add report");
    app.wait_for("return (await window.__quorvaneTest__.invoke('ra_get_tree', { sessionId: " + json(session_id).dump() +
                     " })).some((n) => n.nodeKind === 'report');",
                 10000);
    for (const json& node : invoke("ra_get_tree", json::object())) {
      if (node.value("nodeKind", "") == "report") return node;
    }
    return nullptr;
  }
  void run_all() {
    control("analysis.selectNode", "root");
    control("analysis.runSelected");
  }
  void click(const std::string& element) { click_element(app, element); }
  static std::string by_text(const std::string& selector, const std::string& text) {
    return element_by_text(selector, text);
  }
  // The element in the dark and in the light theme, kept in $QV_SCREENSHOT_DIR when it is set.
  void screenshots(const std::string& selector, const std::string& name) {
    screenshot_of(app, selector, name + "-dark");
    const auto scheme = [&](const std::string& scheme_name) {
      app.eval("const root = document.documentElement; root.dataset.colorScheme = '" + scheme_name +
               "'; root.classList.toggle('dark-mode', '" + scheme_name + "' === 'dark'); return true;");
    };
    scheme("light");
    screenshot_of(app, selector, name + "-light");
    scheme("dark");
  }
  // Selects a generated report and waits for its HTML preview.
  void show_as_html(const std::string& generated_id) {
    control("analysis.selectNode", generated_id);
    control("reports.setFormat", "html");
    app.wait_for("return !!document.querySelector('iframe.html-preview');", 30000);
  }

  json generated(const std::string& generated_id) {
    return invoke("ra_get_generated_report", {{"nodeId", generated_id}});
  }
};

// A report node is renamed in the node editor: Apply waits for a change and Enter applies it.
TEST_F(Reports, ReportNodeIsRenamedFromItsNameField) {
  add_report_from_the_tree_menu();
  const std::string field = "document.querySelector('.node-editor input.report-name')";
  const std::string apply =
      "[...document.querySelectorAll('.editor-buttons button')].find((b) => b.textContent.trim() === 'Apply')";
  app.wait_for("return !!" + field + "?.value;", 10000);
  EXPECT_EQ(app.eval("return " + apply + ".disabled;"), true);
  app.eval("const f = " + field + "; f.value = 'Weekly errors'; f.dispatchEvent(new Event('input')); return true;");
  app.wait_for("return " + apply + ".disabled === false;");
  app.eval(field + ".dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true })); return true;");
  app.wait_for("return (await window.__quorvaneTest__.invoke('ra_get_tree', { sessionId: " + json(session_id).dump() +
               " })).some((n) => n.nodeKind === 'report' && n.summary === 'Weekly errors');");
  app.wait_for("return " + apply + ".disabled;");
}

TEST_F(Reports, TemplateWithResultsAndChartBecomesPdfAndHtmlAndFollowsEveryRun) {
  const std::string search = invoke(
      "ra_add_node",
      {{"parentId", "root"}, {"pattern", "(ERROR) request (\\d+)"}, {"replacement", ""}, {"searchType", "pcre2"}});
  const std::string chart = invoke("ra_add_graph_node", {{"parentId", search}, {"chartType", "bar"}});
  invoke("ra_set_graph_config",
         {{"nodeId", chart},
          {"config", {{"chartType", "bar"}, {"xAxis", {{"captureRef", "1"}}}, {"yAxes", json::array()}}}});
  run_all();
  app.wait_for("return " + run_completed() + ";", 20000);

  const json report = add_report_from_the_tree_menu();
  ASSERT_TRUE(report.is_object());
  const std::string template_id = report["children"][0];
  const std::string generated_id = report["children"][1];

  // Regenerate is off until the template was applied in this tab.
  control("analysis.selectNode", generated_id);
  app.wait_for("return !!document.querySelector('.generated-report-panel button.regenerate')?.disabled;");

  control("analysis.selectNode", template_id);
  app.wait_for("return !!document.querySelector('.template-content[contenteditable]');", 10000);
  // The results token through Insert → Report tags → Filter results…; the chart token as pasted text.
  new_line_at_end();
  app.eval("document.querySelector('.template-insert').click(); return true;");
  click_text(".p-tieredmenu-item-content", "Report tags");
  click_text(".p-tieredmenu-item-content", "Filter results…");
  app.wait_for("return !!document.querySelector('.p-dialog .p-select');");
  app.eval("document.querySelector('.p-dialog .p-select').click(); return true;");
  app.wait_for("return document.querySelectorAll('.p-select-option').length === 1;");
  app.eval(  // the list picks on mouse-down
      "document.querySelector('.p-select-option').dispatchEvent(new MouseEvent('mousedown', { bubbles: true }));"
      "return true;");
  app.eval("document.querySelector('.insert-confirm').click(); return true;");
  app.wait_for("return document.querySelector('.template-content').textContent.includes('report:searchResults');");
  new_line_at_end();
  control("reports.insertText", "{{report:graph nodeId=\"" + chart + "\"}}");
  app.wait_for("return document.querySelector('.template-content').textContent.includes('report:graph');");
  app.eval("document.querySelector('.template-apply').click(); return true;");
  app.wait_for(
      "return (await window.__quorvaneTest__.invoke('ra_get_template_doc', { sessionId: " + json(session_id).dump() +
          ", nodeId: " + json(template_id).dump() + " })).includes('report:searchResults');",
      10000);

  // As PDF: the panel names the file, which holds the result lines.
  control("analysis.selectNode", generated_id);
  app.wait_for("return document.querySelector('.generated-report-panel button.regenerate')?.disabled === false;");
  app.eval("document.querySelector('.generated-report-panel button.regenerate').click(); return true;");
  app.wait_for("return !!document.querySelector('.pdf-path')?.textContent.trim();", 30000);
  const std::string pdf_path = app.eval("return document.querySelector('.pdf-path').textContent.trim();");
  EXPECT_EQ(pdf_path, generated(generated_id)["outputPath"]);
  ASSERT_TRUE(std::filesystem::exists(pdf_path));
  const std::string text = command_output("pdftotext -layout '" + pdf_path + "' - 2>/dev/null");
  EXPECT_NE(text.find("ERROR request 0"), std::string::npos) << text;
  EXPECT_NE(text.find("ERROR request 270"), std::string::npos) << text;
  // The chart as the page drew it: one JPEG of 1800 × 960.
  const std::string images = command_output("pdfimages -list '" + pdf_path + "' 2>/dev/null");
  EXPECT_NE(images.find("1800   960"), std::string::npos) << images;

  // As HTML: the chart is inline, and the preview frame shows the page but runs nothing; only a
  // click on one of its links may open a window, which the window hands to the desktop's browser.
  control("reports.setFormat", "html");
  app.wait_for(
      "return !!document.querySelector('iframe.html-preview')?.contentDocument?.body?.textContent.includes('ERROR "
      "request 270');",
      30000);
  EXPECT_EQ(app.eval("return document.querySelector('iframe.html-preview').getAttribute('sandbox');"),
            "allow-same-origin allow-popups");
  const std::string html_path = generated(generated_id)["outputPath"];
  EXPECT_NE(read_file(html_path).find(R"(<div class="report-graph"><img src="data:image/svg+xml;base64,)"),
            std::string::npos);

  // A new run regenerates the report with its chart, without a click: the core writes it at the
  // end of the run with a text note for the chart, and the chart pass finishes it.
  std::filesystem::remove(html_path);
  run_all();
  app.wait_for(
      "const bytes = await window.__quorvaneTest__.invoke('read_binary_file', { path: " + json(html_path).dump() +
          " }).catch(() => []);"
          "return new TextDecoder().decode(Uint8Array.from(bytes)).includes("
          "'<div class=\"report-graph\"><img src=\"data:image/svg+xml;base64,');",
      30000);
  EXPECT_EQ(app.eval("return window.__quorvaneErrors;"), json::array());
}

// Insert → Report tags leaves the caret in the editor after the tag; Generate on the report node
// ends on the report panel with its output; Save As acts on the first click it takes after a
// generation and says where the copy went.
TEST_F(Reports, TagInsertKeepsTheCaretAndGenerateShowsTheOutput) {
  const json report = add_report_from_the_tree_menu();
  ASSERT_TRUE(report.is_object());
  const std::string report_id = report["id"];
  const std::string template_id = report["children"][0];
  const std::string generated_id = report["children"][1];
  const std::string content = "document.querySelector('.template-content')";

  control("analysis.selectNode", template_id);
  app.wait_for("return !!" + content + ";", 10000);
  new_line_at_end();
  click("document.querySelector('.template-insert')");
  click(by_text(".p-tieredmenu-item-content", "Report tags"));
  click(by_text(".p-tieredmenu-item-content", "Date"));
  app.wait_for("return " + content + ".textContent.includes('{{report:date}}');");
  app.wait_for("return document.activeElement === " + content + ";");
  ASSERT_TRUE(press_key_in_window("Quorvane", "", "x"));
  app.wait_for("return " + content + ".textContent.includes('{{report:date}}x');");
  screenshots(".report-template-editor", "template-after-tag");
  click("document.querySelector('.template-apply')");
  app.wait_for(
      "return (await window.__quorvaneTest__.invoke('ra_get_template_doc', { sessionId: " + json(session_id).dump() +
          ", nodeId: " + json(template_id).dump() + " })).includes('{{report:date}}x');",
      10000);

  control("analysis.selectNode", report_id);
  click(by_text(".editor-buttons button", "Generate"));
  app.wait_for("return !!document.querySelector('.generated-report-panel .pdf-path')?.textContent.trim();", 30000);
  const std::string pdf_path = app.eval("return document.querySelector('.pdf-path').textContent.trim();");
  EXPECT_EQ(pdf_path, generated(generated_id)["outputPath"]);

  // Right after the generation the page takes clicks again.
  const std::string copy = (app.home().path() / "copy.pdf").string();
  app.tool_json("dialog_answer", {{"paths", {copy}}});
  const std::string save_as = "document.querySelector('.generated-report-panel button.save-as')";
  app.wait_for("return " + save_as + "?.disabled === false;", 30000);
  click(save_as);
  app.wait_for("return (await window.__quorvaneTest__.invoke('read_binary_file', { path: " + json(copy).dump() +
                   " }).catch(() => [])).length > 0;",
               10000);
  app.wait_for(
      "return [...document.querySelectorAll('.tab-toast')].some((t) => "
      "t.querySelector('strong').textContent === 'Report saved' && t.textContent.includes(" +
          json(copy).dump() + "));",
      10000);
  screenshots("body", "generated-panel-saved");
  EXPECT_EQ(app.eval("return window.__quorvaneErrors;"), json::array());
}

// A generated file that went from disk is named as missing, Save As is off, and Generate again
// writes it anew.
TEST_F(Reports, AMissingGeneratedFileOffersGenerateAgain) {
  const json report = add_report_from_the_tree_menu();
  ASSERT_TRUE(report.is_object());
  const std::string generated_id = report["children"][1];
  show_as_html(generated_id);
  const std::string html_path = generated(generated_id)["outputPath"];
  ASSERT_TRUE(std::filesystem::remove(html_path));

  control("analysis.selectNode", report["id"]);
  control("analysis.selectNode", generated_id);
  app.wait_for("return !!document.querySelector('.missing-output');", 10000);
  EXPECT_EQ(app.eval("return document.querySelector('.missing-output .pdf-path').textContent.trim();"), html_path);
  const std::string save_as = "document.querySelector('.generated-report-panel button.save-as')";
  EXPECT_EQ(app.eval("return " + save_as + ".disabled;"), true);
  screenshots(".generated-report-panel", "missing-output");
  click("document.querySelector('.missing-output button.generate-again')");
  app.wait_for("return !!document.querySelector('iframe.html-preview') && !document.querySelector('.missing-output');",
               30000);
  EXPECT_TRUE(std::filesystem::exists(html_path));
  app.wait_for("return " + save_as + "?.disabled === false;", 10000);
  EXPECT_EQ(app.eval("return window.__quorvaneErrors;"), json::array());
}

// Add report under a root the user folded away unfolds it: the new report's row is in view.
TEST_F(Reports, ANewReportUnfoldsTheRootItWasAddedUnder) {
  control("analysis.addNode", "root");
  app.wait_for("return document.querySelectorAll('.regex-tree .tree-row').length === 2;", 10000);
  click("document.querySelector('.regex-tree .p-tree-node-toggle-button')");
  app.wait_for("return document.querySelectorAll('.regex-tree .tree-row').length === 1;", 10000);
  const json report = add_report_from_the_tree_menu();
  ASSERT_TRUE(report.is_object());
  app.wait_for("return !!document.querySelector('.tree-row[data-node-id=" +
                   json(report["id"].get<std::string>()).dump() + "]');",
               10000);
  // The report's state icon says what it is.
  EXPECT_EQ(app.eval("return document.querySelector('.tree-row[data-node-id=root]').closest('.p-tree-node-content')"
                     ".querySelector('.p-tree-node-icon').title;"),
            "Entire file");
}

// A generation that fails takes the earlier report off the screen: the panel shows the error,
// not the old page as if it were the new one.
TEST_F(Reports, AFailedGenerationLeavesNoEarlierReportOnScreen) {
  const json report = add_report_from_the_tree_menu();
  ASSERT_TRUE(report.is_object());
  const std::string generated_id = report["children"][1];
  show_as_html(generated_id);
  // Without its template the report cannot be laid out: the next generation fails.
  invoke("ra_delete_node", {{"nodeId", report["children"][0]}});

  app.eval(record_commands());
  control("reports.regenerate");
  app.wait_for("return !!document.querySelector('.generated-report-panel .generated-error');", 30000);
  // The panel reloads its state after the error shows: what it shows once that is answered stays.
  app.wait_for(recorded_commands_settled(), 10000);
  EXPECT_EQ(app.eval("return !!document.querySelector('.generated-report-panel iframe, .generated-report-panel "
                     ".preview-text');"),
            false);
  screenshots(".generated-report-panel", "failed-generation");
}

// A generated HTML report still shows after its tab was left for Home and taken up again.
TEST_F(Reports, AnHtmlPreviewShowsAgainWhenItsTabComesBack) {
  const json report = add_report_from_the_tree_menu();
  ASSERT_TRUE(report.is_object());
  control("analysis.selectNode", report["children"][1]);
  control("reports.setFormat", "html");
  const std::string shown =
      "return !!document.querySelector('iframe.html-preview')?.contentDocument?.body?.textContent.includes('New "
      "report template');";
  app.wait_for(shown, 30000);
  click("document.querySelector('.tab-bar .home-tab')");
  app.wait_for("return !document.querySelector('iframe.html-preview');", 10000);
  click(
      "[...document.querySelectorAll('.tab-bar .tab .tab-label')].find((e) => e.textContent.endsWith('service.log'))");
  app.wait_for(shown, 10000);
}

// A report of 30,559 result rows (about 9 MB of HTML) appears whole in its preview, which the
// frame loads from the window; a script put into the report's file runs neither there nor in the
// window.
TEST_F(Reports, ALargeHtmlReportAppearsInItsPreviewWithoutRunningItsScripts) {
  constexpr int kRows = 30'559;
  const std::string log = (app.home().path() / "large.log").string();
  {
    std::ofstream out(log);
    for (int i = 0; i < kRows; ++i) {
      out << "2026-12-15T10:00:00.000Z ERROR [http] request took " << i % 5000 << "ms path=/api/v1/items/" << i << '\n';
    }
  }
  // The open entry's log replaced by the large one: the same tab and session.
  app.eval(
      "const store = window.__quorvaneTest__.fileSession;"
      "await store.replaceWorkspaceLogFile(store.workspaceFiles.value.at(-1).fileId, " +
      json(log).dump() + "); return true;");
  app.wait_for("return !!document.querySelector('.log-canvas')?.qvPaintedRows?.[0]?.text?.includes('ERROR [http]');",
               20000);
  const std::string search =
      invoke("ra_add_node", {{"parentId", "root"}, {"pattern", "took"}, {"replacement", ""}, {"searchType", "pcre2"}});
  const std::string report = invoke("ra_add_report", {{"name", "Large"}});
  json children;
  for (const json& node : invoke("ra_get_tree", json::object())) {
    if (node["id"] == report) children = node["children"];
  }
  ASSERT_EQ(children.size(), 2u);
  invoke("ra_set_template_doc",
         {{"nodeId", children[0]}, {"doc", "<h1>Large</h1><p>{{report:searchResults nodeId=\"" + search + "\"}}</p>"}});
  // Run after the report is there, so that the tab's tree shows it.
  app.eval(
      "const controls = window.__quorvaneTest__.controls;"
      "await controls.invoke('analysis.selectNode', 'root'); controls.invoke('analysis.runSelected');"
      "const done = () => " +
      run_completed() +
      "; while (!done()) await new Promise((resolve) => setTimeout(resolve, 50));"
      "return true;");
  const std::string frame_text =
      "document.querySelector('iframe.html-preview')?.contentDocument?.body?.textContent ?? ''";
  show_as_html(children[1]);
  app.wait_for("const text = " + frame_text +
                   "; return text.includes('ERROR [http] request took 0ms path=/api/v1/items/0') &&"
                   " text.includes('path=/api/v1/items/" +
                   std::to_string(kRows - 1) + "');",
               60000);
  EXPECT_EQ(app.eval("return document.querySelector('iframe.html-preview').getAttribute('sandbox');"),
            "allow-same-origin allow-popups");
  EXPECT_EQ(app.eval("return window.__quorvaneErrors;"), json::array());

  const std::string html_path = generated(children[1])["outputPath"];
  write_file(html_path,
             "<!doctype html><html><body><p>Planted</p><script>parent.__reportScriptRan = true;</script>"
             "<img src=\"data:image/png;base64,AAAA\" onerror=\"parent.__reportScriptRan = true\"></body></html>");
  control("analysis.selectNode", children[0]);
  control("analysis.selectNode", children[1]);
  app.wait_for(
      "const doc = document.querySelector('iframe.html-preview')?.contentDocument;"
      "return doc?.readyState === 'complete' && !!doc.body?.textContent.includes('Planted');",
      30000);
  EXPECT_EQ(app.eval("return window.__reportScriptRan === undefined;"), true);
}

}  // namespace
}  // namespace qv::testing
