/*
 * Drives the application in a virtual display through its test bridge and times, inside the page,
 * how long a report takes to appear in each output format. The setup runs in a fixed order: log,
 * file session, search node, report, template and search run, each step using ids from earlier
 * ones. Each timing is a script sent to the page, whose answer comes back as a number of seconds
 * or an error. A failed timing is noted and the remaining ones still run, so the exit status is
 * decided only at the end.
 */
#include "bench_report_preview.h"

#include "base/result.h"
#include "common/bench_util.h"
#include "support/window_harness.h"

#include <fmt/format.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace qv::bench {
namespace {

using json = nlohmann::json;

const int kRows = full_or_quick(30'559, 2'000);

// The page's seconds from choosing the output format in the generated report's panel until the
// generation that choice starts has ended and `shown` answers true, polled every 20 ms; `shown`
// may be async. The choice waits for an earlier generation to end, as the panel's format choice
// does, and the output of an earlier generation does not count as shown. The bridge gives one
// script 30 s: a step that takes longer, or fails in the page, answers the bridge's error text.
qv::Result<double> seconds_to_show(qv::testing::AppProcess& app, const std::string& format, const std::string& shown) {
  // `shown` is pasted in as JavaScript source, so it must be a function expression, while the
  // format goes through `json::dump` to become a quoted literal. The observer is attached before
  // the format is invoked: a generation that starts and ends between two 20 ms polls would
  // otherwise leave `started` false and the loop waiting.
  const json answer = app.call_tool(
      "eval", {{"script", "const shown = " + shown +
                              ";"
                              "const sleep = () => new Promise((resolve) => setTimeout(resolve, 20));"
                              "const panel = document.querySelector('.generated-report-panel');"
                              "const generating = () => panel.querySelector('.generated-status')?.textContent === "
                              "'generating…';"
                              "while (generating()) await sleep();"
                              "let started = false;"
                              "const seen = new MutationObserver(() => { started = started || generating(); });"
                              "seen.observe(panel, {subtree: true, childList: true, characterData: true});"
                              "const start = performance.now();"
                              "window.__quorvaneTest__.controls.invoke('reports.setFormat', " +
                              json(format).dump() +
                              ");"
                              "while (!(started && !generating() && (await shown()))) await sleep();"
                              "seen.disconnect();"
                              "return (performance.now() - start) / 1000;"}});
  const json content = answer.value("content", json::array());
  if (content.empty() || !content[0].contains("text")) return qv::error("the test bridge gave no answer");
  const std::string text = content[0]["text"].get<std::string>();
  if (answer.value("isError", false)) return qv::error(text);
  // Parsing with exceptions off turns text that is not JSON into a discarded value, which fails
  // the number check below and is reported like any other wrong answer.
  const json seconds = json::parse(text, nullptr, false);
  if (!seconds.is_number()) return qv::errorf("the page answered {} instead of its seconds", text);
  return seconds.get<double>();
}

}  // namespace

int preview_report(const std::filesystem::path& dir) {
  const std::filesystem::path log = dir / "preview.log";
  {
    // The inner scope closes the stream, so the log is completely written before the application
    // opens it.
    std::ofstream out(log);
    std::mt19937_64 random(11);
    for (int i = 0; i < kRows; ++i) {
      out << fmt::format("2026-12-15T10:{:02}:{:02}.{:03}Z ERROR [http] request={:08x} took {}ms row={}\n",
                         (i / 60) % 60, i % 60, random() % 1000, static_cast<uint32_t>(random()), random() % 5000, i);
    }
  }
  std::vector<std::string> failed;  // the steps that gave no figure, and why
  qv::testing::XvfbEnvironment display;
  display.SetUp();
  {
    // This scope ends before `TearDown`, so the process object is destroyed while its display
    // still exists.
    qv::testing::AppProcess app{qv::testing::Launch{QV_QUORVANE_BINARY, {}}};
    app.wait_for("return !!window.__quorvaneTest__;", 30000);
    // Dumping the path as JSON quotes and escapes it for the script. The row just added is the
    // last one, hence `at(-1)`, and its session id goes into every later command.
    const std::string session = app.eval(
        "const store = window.__quorvaneTest__.fileSession;"
        "await store.addWorkspaceRow(" +
        json(log.string()).dump() +
        ");"
        "const entry = store.workspaceFiles.value.at(-1);"
        "window.__quorvaneTest__.controls.invoke('app.selectWorkspaceTab', "
        "entry.workspaceId);"
        "return entry.sessionId;");
    app.wait_for("return !!document.querySelector('.log-canvas')?.qvPaintedRows?.[0]?.text;", 30000);
    // `args` is taken by value because the session id is added to it.
    const auto invoke = [&](const std::string& command, json args) {
      args["sessionId"] = session;
      return app.tool_json("invoke", {{"command", command}, {"args", args}});
    };
    // Every generated line contains "took", so the search yields one result for each of the
    // `kRows` lines.
    const std::string search = invoke(
        "ra_add_node", {{"parentId", "root"}, {"pattern", "took"}, {"replacement", ""}, {"searchType", "pcre2"}});
    const std::string report = invoke("ra_add_report", {{"name", "Preview"}});
    // The report's first child takes the template, and its second is the node whose panel shows
    // the generated output.
    json children;
    for (const json& node : invoke("ra_get_tree", json::object())) {
      if (node["id"] == report) children = node["children"];
    }
    invoke("ra_set_template_doc",
           {{"nodeId", children[0]},
            {"doc", "<h1>Preview</h1><p>{{report:searchResults nodeId=\"" + search + "\"}}</p>"}});
    // Run after the report is there, so that the tab's tree shows it.
    app.eval(
        "const controls = window.__quorvaneTest__.controls;"
        "await controls.invoke('analysis.selectNode', 'root'); controls.invoke('analysis.runSelected');"
        "const done = () => " +
        qv::testing::run_completed() +
        "; while (!done()) await new Promise((resolve) => setTimeout(resolve, 50));"
        "return true;");
    app.eval("await window.__quorvaneTest__.controls.invoke('analysis.selectNode', " + children[1].dump() +
             "); return true;");
    app.wait_for("return !!document.querySelector('.generated-report-panel');", 10000);

    const std::string pdf_shown = "() => !!document.querySelector('.generated-report-panel .pdf-path')";
    // Rows count from 0, so 30,559 rows end in "row=30558". No smaller row number contains that
    // text, so finding it means the last row is there.
    const std::string last_row = fmt::format("row={}", kRows - 1);
    // The whole report in the frame: its document complete and its last row there.
    const std::string html_shown =
        "() => { const doc = document.querySelector('iframe.html-preview')?.contentDocument;"
        "  return !!doc?.body && doc.readyState === 'complete' && doc.body.textContent.includes(" +
        json(last_row).dump() + "); }";
    std::optional<double> pdf;
    std::optional<double> html;
    // Keeps the lowest time per format: 4.0 s and then 3.2 s leaves 3.2. A failure leaves `best`
    // as it was, and it stays empty if both rounds fail.
    const auto time_step = [&](const std::string& format, const std::string& shown, std::optional<double>& best) {
      const qv::Result<double> seconds = seconds_to_show(app, format, shown);
      if (!seconds.ok()) {
        failed.push_back(fmt::format("showing the report as {} failed: {}", format, seconds.error()));
        return;
      }
      best = std::min(best.value_or(seconds.value()), seconds.value());
    };
    // The formats alternate, so each choice changes the format set by the one before. HTML comes
    // last, so the output path read below belongs to the HTML report.
    for (int round = 0; round < 2; ++round) {
      time_step("pdf", pdf_shown, pdf);
      time_step("html", html_shown, html);
    }
    const json generated = invoke("ra_get_generated_report", {{"nodeId", children[1]}});
    const std::string html_path = generated.value("outputPath", "");
    print_figure("preview_rows", kRows);
    if (!html_path.empty()) {
      print_figure("preview_html_mb", static_cast<double>(std::filesystem::file_size(html_path)) / 1e6);
    }
    if (pdf) print_figure("preview_pdf_s", *pdf);
    if (html) print_figure("preview_html_s", *html);
    if (pdf && html) print_ratio("preview_html", *html, *pdf, 1.0);
    for (const std::string& step : failed) fmt::print(stderr, "preview: {}\n", step);
    // Errors the page collected are only printed; the return value depends on the timed steps
    // alone.
    const json errors = app.eval("return window.__quorvaneErrors.length;");
    if (errors != 0) fmt::print(stderr, "the page reported {} errors\n", errors.dump());
  }
  display.TearDown();
  return failed.empty() ? 0 : 1;
}

}  // namespace qv::bench
