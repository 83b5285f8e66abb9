// The analysis tab's tools in the real application under Xvfb: a line copied as HTML read back
// from the X clipboard, a tree change made by the core while the user has unapplied edits, an
// agent's change made while a tab loads its tree, and
// pattern discovery on a generated log whose applied pattern becomes a search that runs, whose
// merged patterns find every line they count, and whose table keeps inside the dialog.
#include "mcp/raw_http.h"
#include "support/analysis_tab.h"
#include "support/eventually.h"
#include "support/scoped.h"
#include "support/window_harness.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <string_view>

namespace qv::testing {
namespace {

using json = nlohmann::json;

const ::testing::Environment* const kDisplay = ::testing::AddGlobalTestEnvironment(new XvfbEnvironment);

// The clipboard's content of `target` as another X client reads it.
std::string clipboard(const std::string& target) {
  FILE* pipe = popen(("xclip -o -selection clipboard -t " + target + " 2>/dev/null").c_str(), "r");
  if (!pipe) return "";
  std::string out;
  std::array<char, 4096> chunk{};
  for (size_t n; (n = std::fread(chunk.data(), 1, chunk.size(), pipe)) > 0;) out.append(chunk.data(), n);
  pclose(pipe);
  return out;
}

class AnalysisTools : public ::testing::Test {
 protected:
  AppProcess app{Launch{QV_QUORVANE_BINARY, {}}};
  std::string session_id;

  void open(const std::string& name, int lines, std::string (*line)(int)) {
    const std::string path = (app.home().path() / name).string();
    {
      std::ofstream out(path);
      for (int i = 0; i < lines; ++i) out << line(i) << '\n';
    }
    session_id = open_log_tab(app, path);
  }
  json invoke(const std::string& command, json args) {
    args["sessionId"] = session_id;
    return app.tool_json("invoke", {{"command", command}, {"args", args}});
  }
  void control(const std::string& id, const json& value = nullptr) { invoke_control(app, id, value); }
  json tree() { return invoke("ra_get_tree", json::object()); }
  void click_button(const std::string& label) {
    const std::string button =
        "[...document.querySelectorAll('button')].find((b) => b.textContent.trim() === " + json(label).dump() + ")";
    app.wait_for("return !!" + button + " && !" + button + ".disabled;", 10000);
    app.eval(button + ".click(); return true;");
  }
  // An agent adds a search under the root through the tool server's REST road, started for it.
  void agent_adds_search(const std::string& pattern) {
    const uint16_t port = free_port_pair();
    app.tool_json("invoke", {{"command", "mcp_start"}, {"args", {{"port", port}}}});
    const std::string token =
        app.tool_json("invoke", {{"command", "mcp_status"}, {"args", json::object()}})["token"].get<std::string>();
    const std::string body = json{{"session_id", session_id}, {"parent_id", "root"}, {"pattern", pattern}}.dump();
    qv::mcp::testing::RawConnection connection(port);
    connection.send("POST /tools/add_search HTTP/1.1\r\nAuthorization: Bearer " + token +
                    "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
                    "\r\n\r\n" + body);
    EXPECT_EQ(connection.read_response().status, 200);
  }
};

std::string mixed_line(int i) {
  return i == 2 ? "2026-01-01 <b>WARN</b> a & b \"quoted\" 'single'" : "2026-01-01 INFO line " + std::to_string(i);
}

TEST_F(AnalysisTools, CopyLineAsHtmlPutsEscapedHtmlOnTheClipboard) {
  open("mixed.log", 20, mixed_line);
  control("analysis.viewerMenuEntry", {{"label", "Copy Line as HTML"}, {"line", 2}});
  std::string html;
  EXPECT_TRUE(eventually([&] { return (html = clipboard("text/html")).find("</html>") != std::string::npos; },
                         std::chrono::seconds(5), std::chrono::milliseconds(100)));
  EXPECT_NE(html.find("<title>Line</title>"), std::string::npos) << html;
  EXPECT_NE(html.find("<pre style=\"font-family: monospace;\"><span>2026-01-01 &lt;b&gt;WARN&lt;/b&gt; a &amp; b "
                      "&quot;quoted&quot; &#39;single&#39;</span></pre>"),
            std::string::npos)
      << html;
  EXPECT_EQ(clipboard("UTF8_STRING"), mixed_line(2));
  EXPECT_EQ(app.eval("return window.__quorvaneErrors.length;"), 0);
}

TEST_F(AnalysisTools, ACoreTreeChangeRefreshesTheTreeAndKeepsTheUsersUnappliedText) {
  open("mixed.log", 20, mixed_line);
  control("analysis.addNode", "root");
  app.wait_for(
      "return document.querySelectorAll('.tree-row').length === 2 && !!document.querySelector('.pattern-field');",
      10000);
  const std::string node_id = tree()[1]["id"].get<std::string>();
  // The user types into the pattern field and does not apply.
  app.eval(
      "const field = document.querySelector('.pattern-field');"
      "field.value = 'users-own-text'; field.dispatchEvent(new Event('input')); return true;");
  app.wait_for("return [...document.querySelectorAll('button')].some((b) => b.textContent.trim() === 'Apply');");

  // An agent's edit: the core changes the node, then the tool server announces a tree change.
  invoke("ra_update_node", {{"nodeId", node_id},
                            {"pattern", "agent-pattern"},
                            {"extraPatterns", nullptr},
                            {"extraReplacements", nullptr},
                            {"replacement", ""},
                            {"searchType", "pcre2"},
                            {"resultView", "text"},
                            {"tableConfig", nullptr},
                            {"summary", ""}});
  app.tool_json("invoke", {{"command", "mcp_start"}, {"args", {{"port", app.port() + 2}}}});
  invoke("mcp_clear_llm_history", json::object());
  app.wait_for(
      "return [...document.querySelectorAll('.tree-label')].some((l) => l.textContent.includes('agent-pattern'));",
      10000);
  EXPECT_EQ(app.eval("return document.querySelector('.pattern-field').value;"), "users-own-text");
  EXPECT_EQ(app.eval("return [...document.querySelectorAll('button')].some((b) => b.textContent.trim() === 'Apply');"),
            true);
  app.tool_json("invoke", {{"command", "mcp_stop"}, {"args", json::object()}});
}

// An agent adds a search through the tool server's REST route: the tab is marked unsaved.
TEST_F(AnalysisTools, AnAgentsChangeMarksTheTabUnsaved) {
  open("mixed.log", 20, mixed_line);
  const std::string tab_is =
      "return [...document.querySelectorAll('[role=tab]')].some((t) => t.textContent.trim() === ";
  app.wait_for(tab_is + "'mixed.log');", 10000);
  agent_adds_search("WARN");
  app.wait_for(tab_is + "'* mixed.log');", 10000);
  app.tool_json("invoke", {{"command", "mcp_stop"}, {"args", json::object()}});
}

// An agent's change made while a tab that has just opened loads its tree: the tree the tab reads
// was answered before the change, and the change's event comes before the tab listens for agents.
// The tab still ends up with the agent's search and its unsaved mark.
TEST_F(AnalysisTools, AnAgentsChangeMadeWhileTheTabLoadsItsTreeIsShown) {
  const std::string path = (app.home().path() / "mixed.log").string();
  {
    std::ofstream out(path);
    for (int i = 0; i < 20; ++i) out << mixed_line(i) << '\n';
  }
  app.wait_for("return !!window.__quorvaneTest__;", 15000);
  session_id = app.eval(
                      "const store = window.__quorvaneTest__.fileSession;"
                      "await store.addWorkspaceRow(" +
                      json(path).dump() + "); return store.workspaceFiles.value.at(-1).sessionId;")
                   .get<std::string>();
  // From here the page's tree reads are answered by the core at once but handed to the page only
  // when the test lets them go.
  app.eval(
      "const internals = window.__QV_INTERNALS__; const send = internals.invoke; window.qvHeld = [];"
      "internals.invoke = (name, args) => {"
      "  const answer = send.call(internals, name, args);"
      "  if (name !== 'ra_get_tree' || !window.qvHeld) return answer;"
      "  return new Promise((resolve, reject) => { window.qvHeld.push(() => answer.then(resolve, reject)); }); };"
      "window.qvTreeChanged = false;"
      "await internals.listen('mcp://tree-changed', () => { window.qvTreeChanged = true; });"
      "window.__quorvaneTest__.controls.invoke('app.selectWorkspaceTab',"
      "  window.__quorvaneTest__.fileSession.workspaceFiles.value.at(-1).workspaceId);"
      "return true;");
  app.wait_for("return window.qvHeld.length > 0;", 20000);

  agent_adds_search("WARN");
  app.wait_for("return window.qvTreeChanged;", 10000);
  app.eval("const held = window.qvHeld; window.qvHeld = null; held.forEach((release) => release()); return true;");

  app.wait_for(
      "return [...document.querySelectorAll('.regex-tree .tree-row')].some((r) => "
      "r.textContent.includes('WARN'));",
      10000);
  app.wait_for(
      "return [...document.querySelectorAll('[role=tab]')].some((t) => t.textContent.trim() === "
      "'* mixed.log');",
      10000);
  app.tool_json("invoke", {{"command", "mcp_stop"}, {"args", json::object()}});
}

std::string service_line(int i) {
  switch (i % 3) {
    case 0: return "user " + std::to_string(1000 + i) + " logged in from 10.0." + std::to_string(i % 200) + ".7";
    case 1: return "request /api/items/" + std::to_string(i) + " took " + std::to_string(i % 90) + " ms";
    default: return "cache miss for key item:" + std::to_string(i * 7);
  }
}

TEST_F(AnalysisTools, DiscoveredPatternsAreListedAndAnAppliedOneBecomesASearchThatRuns) {
  open("service.log", 3000, service_line);
  control("analysis.discoverPatterns", "root");
  app.wait_for("return document.querySelectorAll('.discovery-table tbody tr').length >= 3;", 20000);
  // The first row of the list is chosen and applied.
  app.eval("document.querySelector('.discovery-table tbody tr td').click(); return true;");
  app.wait_for(
      "return [...document.querySelectorAll('button')].some((b) => b.textContent.trim() === 'Apply Selected' "
      "&& !b.disabled);");
  app.eval(
      "[...document.querySelectorAll('button')].find((b) => b.textContent.trim() === 'Apply Selected').click();"
      "return true;");
  app.wait_for("return document.querySelectorAll('.tree-row').length === 2;", 10000);
  const json nodes = tree();
  ASSERT_EQ(nodes.size(), 2u);
  const std::string node_id = nodes[1]["id"].get<std::string>();
  EXPECT_FALSE(nodes[1]["searchPattern"].get<std::string>().empty());

  control("analysis.selectNode", node_id);
  control("analysis.runSelected");
  app.wait_for("return (await window.__quorvaneTest__.invoke('ra_get_result_count', { sessionId: " +
                   json(session_id).dump() + ", nodeId: " + json(node_id).dump() + " })) >= 900;",
               20000);
  EXPECT_EQ(app.eval("return window.__quorvaneErrors.length;"), 0);
}

// Stack frames indented, warnings with and without indentation: each merged pattern is applied as
// a search and finds as many lines as the dialog counted for it.
std::string indented_line(int i) {
  switch (i % 5) {
    case 0: return "    at frame " + std::to_string(i) + " in module" + std::to_string(i % 7);
    case 1: return "    at call run" + std::to_string(i % 4) + " line " + std::to_string(i);
    case 2: return "  WARN disk " + std::to_string(i) + " almost full";
    case 3: return "WARN cpu " + std::to_string(i) + " hot";
    default: return "INFO job " + std::to_string(i) + " done";
  }
}

TEST_F(AnalysisTools, MergedPatternsFindTheIndentedLinesTheyCount) {
  open("indented.log", 1000, indented_line);
  const std::string rows = "[...document.querySelectorAll('.discovery-table tbody tr')]";
  // One click at a time: a click selects from the selection the table last rendered.
  const auto select_rows = [&](const std::string& text) {
    const std::string matching = rows + ".filter((r) => r.textContent.includes(" + json(text).dump() + "))";
    const int count = app.eval("return " + matching + ".length;").get<int>();
    for (int i = 0; i < count; ++i) {
      const std::string row = matching + "[" + std::to_string(i) + "]";
      app.eval(row + ".querySelector('td').click(); return true;");
      app.wait_for("return " + row + ".getAttribute('aria-selected') === 'true';", 10000);
    }
  };
  for (const std::string_view merge : {"Auto Merge", "Merge Selected"}) {
    control("analysis.discoverPatterns", "root");
    app.wait_for("return " + rows + ".length === 5;", 20000);
    if (merge == "Merge Selected") {
      // The two warnings: one pattern's lines are indented, the other's start at the margin.
      select_rows("WARN");
    }
    click_button(std::string(merge));
    app.wait_for("return " + rows + ".some((r) => r.textContent.includes('merged'));", 10000);
    const json merged = app.eval("return " + rows +
                                 ".filter((r) => r.textContent.includes('merged')).map((r) => ({"
                                 "  regex: r.querySelector('code').textContent,"
                                 "  count: Number(r.querySelectorAll('td')[1].textContent.replace(/\\D/g, '')) }));");
    ASSERT_EQ(merged.size(), merge == "Auto Merge" ? 2u : 1u) << merged.dump();
    // A merge of the selection leaves the merged row selected.
    if (merge == "Auto Merge") {
      select_rows("merged");
    }
    click_button("Apply Selected");
    app.wait_for("return !document.querySelector('.discovery-table');", 10000);

    for (const json& pattern : merged) {
      std::string node_id;
      for (const json& node : tree()) {
        if (node["searchPattern"] == pattern["regex"]) node_id = node["id"].get<std::string>();
      }
      ASSERT_FALSE(node_id.empty()) << pattern.dump();
      // The dialog of the run before lingers a moment; a run asked for under it would not start.
      app.wait_for("return !document.querySelector('.p-dialog-mask');", 10000);
      control("analysis.selectNode", node_id);
      control("analysis.runSelected");
      app.wait_for("return (await window.__quorvaneTest__.invoke('ra_get_result_count', { sessionId: " +
                       json(session_id).dump() + ", nodeId: " + json(node_id).dump() +
                       " })) === " + pattern["count"].dump() + ";",
                   20000);
    }
  }
  EXPECT_EQ(app.eval("return window.__quorvaneErrors.length;"), 0);
}

// A log of long unbroken blobs: the discovery table keeps to the dialog's width, the example
// line is cut, and the dialog stays inside the window.
TEST_F(AnalysisTools, TheDiscoveryTableOfLongBlobLinesStaysInsideTheDialog) {
  open("blobs.log", 200, [](int i) {
    std::string blob;
    for (int k = 0; k < 3000; ++k) blob += "a1B2c3D4e5"[(i * 7 + k * 13) % 10];
    return i % 2 == 0 ? "payload=" + blob : "line " + std::to_string(i) + " ok";
  });
  control("analysis.discoverPatterns", "root");
  app.wait_for("return document.querySelectorAll('.discovery-table tbody tr').length >= 2;", 20000);
  const json sizes = app.eval(
      "const box = document.querySelector('.discovery-table .p-datatable-table-container');"
      "const dialog = document.querySelector('.p-dialog').getBoundingClientRect();"
      "const example = [...document.querySelectorAll('.discovery-table .example')].find((e) => "
      "  e.textContent.startsWith('payload='));"
      "return { overflow: box.scrollWidth - box.clientWidth, right: dialog.right, window: window.innerWidth,"
      "  cut: example.scrollWidth > example.clientWidth, title: example.title.length };");
  EXPECT_LE(sizes["overflow"].get<double>(), 1) << sizes.dump();
  EXPECT_LE(sizes["right"].get<double>(), sizes["window"].get<double>()) << sizes.dump();
  EXPECT_TRUE(sizes["cut"].get<bool>()) << sizes.dump();
  EXPECT_EQ(sizes["title"], 3008) << "the whole line is the example's title";
  EXPECT_EQ(app.eval("return window.__quorvaneErrors.length;"), 0);
}

// The contrast to its background of each text in `selector` below the WCAG minimum of 4.5, as
// [contrast, text]; backgrounds with alpha are laid over the first opaque one behind them.
const char* const kLowContrastTexts = R"(
  const rgb = (c) => { const p = c.match(/[\d.]+/g).map(Number); return { r: p[0], g: p[1], b: p[2], a: p[3] ?? 1 }; };
  const over = (top, under) => ({ r: top.r * top.a + under.r * (1 - top.a), g: top.g * top.a + under.g * (1 - top.a),
    b: top.b * top.a + under.b * (1 - top.a), a: 1 });
  const lum = (c) => [c.r, c.g, c.b].map((v) => { v /= 255; return v <= 0.03928 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4; })
    .reduce((sum, v, i) => sum + v * [0.2126, 0.7152, 0.0722][i], 0);
  const background = (el) => {
    const layers = [];
    for (let e = el; e; e = e.parentElement) {
      const c = rgb(getComputedStyle(e).backgroundColor);
      if (c.a > 0) layers.push(c);
      if (c.a >= 1) break;
    }
    return layers.reverse().reduce((under, top) => over(top, under), { r: 255, g: 255, b: 255, a: 1 });
  };
  const ownText = (el) => [...el.childNodes].some((n) => n.nodeType === Node.TEXT_NODE && n.textContent.trim());
  return [...document.querySelectorAll(SELECTOR)]
    .filter((el) => ownText(el) && el.getClientRects().length && !el.closest('[disabled], .p-hidden-accessible'))
    .map((el) => {
      const bg = background(el);
      const [a, b] = [lum(over(rgb(getComputedStyle(el).color), bg)), lum(bg)];
      return [(Math.max(a, b) + 0.05) / (Math.min(a, b) + 0.05), el.textContent.trim()];
    })
    .filter(([contrast]) => contrast < 4.5);)";

std::string low_contrast_texts_in(const std::string& selector) {
  std::string script = kLowContrastTexts;
  return script.replace(script.find("SELECTOR"), 8, json(selector).dump());
}

// In both schemes the quality badges and the text buttons of the dialog read at a contrast of at
// least 4.5.
TEST_F(AnalysisTools, TheDiscoveryDialogsTextsAreReadableInBothSchemes) {
  open("service.log", 3000, service_line);
  const std::string script = low_contrast_texts_in(".p-dialog .quality, .p-dialog .p-button-label");
  for (const char* scheme : {"light", "dark"}) {
    app.eval(std::string("window.__quorvaneTest__.preferences.setColorScheme('") + scheme + "'); return true;");
    control("analysis.discoverPatterns", "root");
    app.wait_for("return document.querySelectorAll('.discovery-table .quality').length >= 3;", 20000);
    EXPECT_EQ(app.eval(script), json::array()) << scheme;
    click_button("Close");
    app.wait_for("return !document.querySelector('.discovery-table');");
  }
  EXPECT_EQ(app.eval("return window.__quorvaneErrors.length;"), 0);
}

// The session's list dialogs of the toolbar read at a contrast of at least 4.5 in both schemes.
TEST_F(AnalysisTools, TheSessionListDialogsAreReadableInBothSchemes) {
  open("mixed.log", 20, mixed_line);
  const std::string script = low_contrast_texts_in(".p-dialog-content *");
  for (const char* scheme : {"light", "dark"}) {
    app.eval(std::string("window.__quorvaneTest__.preferences.setColorScheme('") + scheme + "'); return true;");
    for (const char* title : {"Variable Table", "Regex Macros", "Marker Table"}) {
      app.eval(std::string("document.querySelector('button[title=\"") + title + "\"]').click(); return true;");
      app.wait_for(std::string("return document.querySelector('.p-dialog-title')?.textContent === '") + title + "';");
      EXPECT_EQ(app.eval(script), json::array()) << scheme << " " << title;
      app.eval("document.querySelector('.p-dialog-close-button').click(); return true;");
      app.wait_for("return !document.querySelector('.p-dialog');");
    }
  }
  EXPECT_EQ(app.eval("return window.__quorvaneErrors.length;"), 0);
}

}  // namespace
}  // namespace qv::testing
