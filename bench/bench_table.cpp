// The table viewer in the real window under Xvfb on a one-million-row capture table: from
// selecting the node to its first painted page, a numeric sort through the header's glyph until
// the sorted rows are painted, frame times while scrolling by wheel against those of the log
// viewer scrolled by wheel over the same file and of the idle window, frames of scroll-bar
// jumps, and the same node in sub-row layout (two rows per result) read in pages while the
// window scrolls.
#include "base/result.h"
#include "common/bench_util.h"
#include "common/frame_probe.h"
#include "common/log_generator.h"
#include "support/analysis_tab.h"
#include "support/window_harness.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <thread>

namespace {

using json = nlohmann::json;
using qv::bench::percentile;
using qv::bench::print_figure;

const int kRows = qv::bench::full_or_quick(1'000'000, 100'000);
constexpr int kDurationModulus = qv::bench::kTableLogDurationModulus;
// Frames: rounds of idle then scrolling, each this long, and the p99 ratio to idle aimed at (the
// log viewer's own); the table's wheel frames against the viewer's, and the time from a sort
// click to the sorted rows painted.
const int kFrameRounds = qv::bench::full_or_quick(3, 1);
const int kFrameRoundMs = qv::bench::full_or_quick(1000, 300);
constexpr double kFrameTarget = 1.5;
constexpr double kTableVsViewerTarget = 1.5;
constexpr double kSortRepaintTarget = 0.5;

const char* const kPattern =
    "\\[(?<component>[^\\]]+)\\] \\S+ (?<path>\\S+) status=(?<s1>\\d+) duration_ms=(?<s2>\\d+)";

json table_config(bool sub_rows) {
  json columns = json::array({{{"header", "Component"}, {"captureRef", "component"}}});
  if (sub_rows) {
    columns.push_back({{"header", "[Field]"}, {"captureRef", "[s1 .. s2]"}});
  } else {
    columns.push_back({{"header", "Path"}, {"captureRef", "path"}});
    columns.push_back({{"header", "Status"}, {"captureRef", "s1"}, {"sortType", "decimal"}});
    columns.push_back({{"header", "Ms"}, {"captureRef", "s2"}, {"sortType", "decimal"}});
  }
  return {{"tableName", "Requests"}, {"columns", columns}, {"subRowMode", sub_rows}};
}

// Page helpers every script below starts with: the overlay, the container, and `until`, which
// answers the time at the first animation frame where a test holds.
const std::string kHelpers =
    "const t = window.__quorvaneTest__;"
    "const overlay = () => document.querySelector('.table-canvas-overlay');"
    "const container = () => document.querySelector('.table-canvas-container');"
    "const until = (test, ms) => new Promise((resolve, reject) => { const end = performance.now() + ms;"
    "  const poll = () => { if (test()) resolve(performance.now());"
    "    else if (performance.now() > end) reject(new Error('timed out: ' + test));"
    "    else requestAnimationFrame(poll); }; poll(); });"
    "const reselect = async (node) => { await t.controls.invoke('analysis.selectNode', 'root');"
    "  await until(() => !overlay(), 10000); const t0 = performance.now();"
    "  t.controls.invoke('analysis.selectNode', node); return t0; };";

// The page's answer to `script`, or the bridge's error text ("Unsupported result type" is what
// WebKit answers for a script whose page went away under it).
qv::Result<json> try_eval(qv::testing::AppProcess& app, const std::string& script) {
  const json answer = app.call_tool("eval", {{"script", script}});
  const json content = answer.value("content", json::array());
  if (content.empty() || !content[0].contains("text")) return qv::error("the test bridge gave no answer");
  const std::string text = content[0]["text"].get<std::string>();
  if (answer.value("isError", false)) return qv::error(text);
  return json::parse(text);
}

// Why the window's page was loaded again since the benchmark opened it (its web process ended, for
// want of memory or by a crash, which loses any script running in it); empty when it was not.
std::string page_restart(qv::testing::AppProcess& app) {
  const qv::Result<json> restarted = try_eval(app, "return new URLSearchParams(location.search).get('restarted');");
  if (!restarted.ok() || !restarted.value().is_string()) return "";
  return restarted.value() == "memory" ? "the page's web process ran out of memory and the page was loaded again"
                                       : "the page's web process crashed and the page was loaded again";
}

[[noreturn]] void fail_page_script(qv::testing::AppProcess& app, const std::string& why) {
  const std::string restart = page_restart(app);
  std::fprintf(stderr, "page script failed: %s%s\n", why.c_str(), restart.empty() ? "" : ("; " + restart).c_str());
  std::exit(1);
}

// Runs `body` (an async function body) in the page, polled for its end so that it may outlast
// the bridge's time limit on one evaluation; its answer. A poll the bridge gives up on is polled
// again, unless the page was loaded again and the script lost with it.
json page_run(qv::testing::AppProcess& app, const std::string& body, int timeout_ms) {
  const qv::Result<json> started =
      try_eval(app, "window.__qvBench = null; (async () => { " + kHelpers + body +
                        " })().then((value) => { window.__qvBench = { value }; },"
                        " (e) => { window.__qvBench = { error: String(e?.message ?? e) }; }); return true;");
  if (!started.ok()) fail_page_script(app, started.error());
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  json answer = nullptr;
  std::string last_failure;
  while (answer.is_null()) {
    if (std::chrono::steady_clock::now() > deadline)
      fail_page_script(app, fmt::format("timed out after {} ms{}", timeout_ms,
                                        last_failure.empty() ? "" : "; the last poll answered: " + last_failure));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const qv::Result<json> polled = try_eval(app, "return window.__qvBench;");
    if (polled.ok()) {
      answer = polled.value();
    } else if (last_failure = polled.error(); !page_restart(app).empty()) {
      fail_page_script(app, last_failure);
    }
  }
  if (answer.contains("error")) fail_page_script(app, answer["error"].get<std::string>());
  return answer["value"];
}

// A press on the header glyph `dx` px left of column `col`'s right edge.
std::string press_header(int col, int dx) {
  return fmt::format(
      "{{ const c = overlay(); const h = c.qvHeaders[{}];"
      "  const strip = document.querySelector('.table-canvas-header'); const box = strip.getBoundingClientRect();"
      "  strip.dispatchEvent(new MouseEvent('mousedown', {{ bubbles: true, button: 0,"
      "    clientX: box.left + h.right - {}, clientY: box.top + 15 }}));"
      "  window.dispatchEvent(new MouseEvent('mouseup')); }}",
      col, dx);
}

std::vector<double> as_vector(const json& values) { return values.get<std::vector<double>>(); }

const std::string kWheelStep = "new WheelEvent('wheel', { deltaY: 120, bubbles: true, cancelable: true })";

struct WheelFrames {
  qv::bench::FrameTimes table;
  qv::bench::FrameTimes viewer;
};

// Wheel frames of the table and of the log viewer (the tab's root) on the same file, a round of
// each in turn so that load on the shared machine falls on both alike.
WheelFrames wheel_frames(qv::testing::AppProcess& app, const std::string& node) {
  const auto run = [&app](const std::string& script) { return as_vector(app.eval(script)); };
  const std::string table_painted = "() => document.querySelector('.table-canvas-overlay')?.qvPaintedRows";
  const std::string viewer_painted = "() => document.querySelector('.log-canvas')?.qvPaintedRows";
  WheelFrames out;
  for (int round = 0; round < kFrameRounds; ++round) {
    qv::testing::invoke_control(app, "analysis.selectNode", node);
    app.wait_for("return !!document.querySelector('.table-canvas-overlay')?.qvPaintedRows?.[0]?.cells[0];", 60000);
    out.table.append(qv::bench::frames_against_idle(
        run, "() => document.querySelector('.table-canvas-container').dispatchEvent(" + kWheelStep + ")", table_painted,
        1, kFrameRoundMs));
    qv::testing::invoke_control(app, "analysis.selectNode", "root");
    app.wait_for("return !!document.querySelector('.log-canvas')?.qvPaintedRows?.[0]?.text;", 60000);
    out.viewer.append(qv::bench::frames_against_idle(
        run, "() => document.querySelector('.log-canvas').dispatchEvent(" + kWheelStep + ")", viewer_painted, 1,
        kFrameRoundMs));
  }
  qv::testing::invoke_control(app, "analysis.selectNode", node);
  app.wait_for("return !!document.querySelector('.table-canvas-overlay')?.qvPaintedRows?.[0]?.cells[0];", 60000);
  return out;
}

void print_frames(const std::string& name, const std::vector<double>& frames) {
  print_figure(name + "_p50_ms", percentile(frames, 50));
  print_figure(name + "_p99_ms", percentile(frames, 99));
}

}  // namespace

int main() {
  const std::filesystem::path log = qv::bench::ensure_table_log(kRows);
  qv::bench::warm_page_cache(log);
  qv::testing::XvfbEnvironment display;
  display.SetUp();
  {
    qv::testing::AppProcess app{qv::testing::Launch{QV_QUORVANE_BINARY, {}}};
    const std::string session = qv::testing::open_log_tab(app, log.string());
    const std::string node = qv::testing::add_table_search(app, session, kPattern, table_config(false));
    const json node_js = json(node);

    const double run_s = qv::bench::time_seconds([&] {
      qv::testing::invoke_control(app, "analysis.selectNode", node);
      qv::testing::invoke_control(app, "analysis.runSelected");
      app.wait_for("return document.querySelector('.table-canvas-overlay')?.qvPaintedRows?.length > 0;", 300000);
      app.wait_for("return !document.querySelector('.p-dialog-mask');", 30000);
    });
    print_figure("table_rows", app.tool_json("invoke", {{"command", "ra_get_result_count"},
                                                        {"args", {{"sessionId", session}, {"nodeId", node}}}})
                                   .get<double>());
    print_figure("table_run_s", run_s);

    // Where the time of a page goes: the commands a table page costs, timed in the page.
    const json steps = page_run(app,
                                "const ids = { sessionId: " + json(session).dump() + ", nodeId: " + node_js.dump() +
                                    " };"
                                    "const time = async (name, args) => { const t0 = performance.now();"
                                    "  for (let i = 0; i < 5; i += 1) await t.invoke(name, args);"
                                    "  return (performance.now() - t0) / 5; };"
                                    "return { tree: await time('ra_get_tree', { sessionId: ids.sessionId }),"
                                    "  count: await time('ra_get_result_count', ids),"
                                    "  page: await time('ra_get_results', { ...ids, offset: 500000, limit: 720 }) };",
                                60000);
    print_figure("step_ra_get_tree_ms", steps["tree"].get<double>());
    print_figure("step_ra_get_result_count_ms", steps["count"].get<double>());
    print_figure("step_ra_get_results_720_ms", steps["page"].get<double>());

    // First page: the node selected again, its count, first window and widths, painted.
    std::vector<double> first_page;
    first_page.reserve(5);
    for (int i = 0; i < 5; ++i) {
      first_page.push_back(page_run(app,
                                    "const t0 = await reselect(" + node_js.dump() +
                                        ");"
                                        "const t1 = await until(() => overlay()?.qvPaintedRows?.[0]?.cells[0], 30000);"
                                        "return (t1 - t0) / 1000;",
                                    60000)
                               .get<double>());
    }
    print_figure("table_first_page_s", percentile(first_page, 50));

    // Sort by the numeric column through its glyph: ascending, then descending, until painted;
    // of that time, the commands the page waited for (each command's sum, and the time that no
    // command covered, which is the page's own).
    const std::string sorted_on =
        "const sortedOn = (glyph, first) => { const c = overlay();"
        "  return c?.qvSortGlyphs?.[3] === glyph && c.qvPaintedRows[0]?.row === 0"
        "    && c.qvPaintedRows[0].cells[3] === first; };"
        "const host = window.__QV_INTERNALS__; const plain = host.invoke; const calls = [];"
        "host.invoke = async (name, args) => { const a = performance.now();"
        "  try { return await plain(name, args); } finally { calls.push([name, a, performance.now()]); } };"
        "const steps = (t0, t1) => { const commands = {}; let covered = 0; let reach = t0;"
        "  for (const [name, a, b] of calls.filter((c) => c[2] >= t0 && c[1] <= t1).sort((x, y) => x[1] - y[1])) {"
        "    commands[name] = (commands[name] ?? 0) + (b - a) / 1000;"
        "    const to = Math.min(b, t1); if (to > Math.max(a, reach)) { covered += to - Math.max(a, reach); reach = "
        "to; } }"
        "  return { commands, page: (t1 - t0 - covered) / 1000 }; };"
        "const timeSort = async (glyph, first) => { const t0 = performance.now();" +
        press_header(3, 34) +
        "  const t1 = await until(() => sortedOn(glyph, first), 60000);"
        "  return { s: (t1 - t0) / 1000, ...steps(t0, t1) }; };";
    const json sort = page_run(app,
                               sorted_on + "try { const up = await timeSort('▲', '0');" +
                                   "const down = await timeSort('▼', '" + std::to_string(kDurationModulus - 1) +
                                   "'); return { up, down }; } finally { host.invoke = plain; }",
                               180000);
    print_figure("table_sort_repaint_s", sort["up"]["s"].get<double>(), kSortRepaintTarget);
    print_figure("table_sort_desc_repaint_s", sort["down"]["s"].get<double>(), kSortRepaintTarget);
    for (const char* direction : {"up", "down"}) {
      const json& waited = sort[direction];
      for (const auto& [command, seconds] : waited["commands"].items())
        print_figure(fmt::format("table_sort_{}_step_{}_s", direction, command), seconds.get<double>());
      print_figure(fmt::format("table_sort_{}_page_s", direction), waited["page"].get<double>());
    }

    // Frames: a wheel step per frame on the table and on the viewer, then a scroll-bar jump per
    // frame across the whole table.
    const WheelFrames wheels = wheel_frames(app, node);
    const qv::bench::FrameTimes& wheel = wheels.table;
    const auto run = [&app](const std::string& script) { return as_vector(app.eval(script)); };
    const std::string painted = "() => document.querySelector('.table-canvas-overlay')?.qvPaintedRows";
    const qv::bench::FrameTimes jumps = qv::bench::frames_against_idle(
        run,
        "(frame) => { const el = document.querySelector('.table-canvas-container');"
        "  el.scrollTop = ((frame * 7919) % 1000) / 1000 * (el.scrollHeight - el.clientHeight); }",
        painted, kFrameRounds, kFrameRoundMs);
    // From a jump to the first painted rows of its window. The view starts at the top: a jump to
    // where the frames above left it would scroll nothing and paint nothing.
    const std::vector<double> jump_paint = as_vector(page_run(app,
                                                              "container().scrollTop = 0;"
                                                              "await until(() => overlay().qvPaintedRows[0]?.row "
                                                              "=== 0, 10000);"
                                                              "const out = [];"
                                                              "for (let i = 1; i <= 40; i += 1) {"
                                                              "  const el = container();"
                                                              "  const before = overlay().qvPaintedRows[0]?.row;"
                                                              "  const t0 = performance.now();"
                                                              "  el.scrollTop = ((i * 7919) % 1000) / 1000 * "
                                                              "(el.scrollHeight - el.clientHeight);"
                                                              "  const t1 = await until(() => { const r = "
                                                              "overlay().qvPaintedRows;"
                                                              "    return r.length > 5 && r[0].row !== before; }, "
                                                              "10000);"
                                                              "  out.push(t1 - t0); }"
                                                              "return out;",
                                                              120000));
    qv::bench::FrameTimes frames = wheel;
    frames.append(jumps);
    qv::bench::print_frames_against_idle("table_frame_wheel", wheel, kFrameTarget);
    qv::bench::print_frames_against_idle("viewer_frame_wheel", wheels.viewer, kFrameTarget);
    qv::bench::print_ratio("table_wheel_vs_viewer_p99", percentile(wheel.busy, 99), percentile(wheels.viewer.busy, 99),
                           kTableVsViewerTarget);
    qv::bench::print_frames_against_idle("table_frame_jump", jumps, kFrameTarget);
    print_figure("table_jump_paint_p99_ms", percentile(jump_paint, 99));
    qv::bench::print_frames_against_idle("table_frame", frames, kFrameTarget);

    // Sub-rows: every result read in pages of 500 while a wheel step per frame keeps scrolling.
    app.tool_json("invoke", {{"command", "ra_update_node"},
                             {"args",
                              {{"sessionId", session},
                               {"nodeId", node},
                               {"pattern", kPattern},
                               {"extraPatterns", nullptr},
                               {"extraReplacements", nullptr},
                               {"replacement", ""},
                               {"searchType", "pcre2"},
                               {"resultView", "table"},
                               {"tableConfig", table_config(true)},
                               {"summary", "table"}}}});
    const json sub_rows = page_run(
        app,
        "const reading = () => (document.querySelector('.table-results .viewer-count')?.textContent ?? "
        "'').includes('reading rows');"
        "const t0 = await reselect(" +
            node_js.dump() +
            ");"
            "const first = await until(() => overlay()?.qvPaintedRows?.length > 0, 60000);"
            "const { invoke } = window.__QV_INTERNALS__; await invoke('test_frame_intervals', {});"
            "await new Promise((resolve) => { const tick = () => { invoke('test_frame_mark', {});"
            "  if (!reading()) { resolve(); return; }"
            "  container().dispatchEvent(" +
            kWheelStep +
            ");"
            "  requestAnimationFrame(tick); }; requestAnimationFrame(tick); });"
            "const end = performance.now();"
            "return { first: (first - t0) / 1000, all: (end - t0) / 1000, frames: await invoke('test_frame_intervals', "
            "{}),"
            "  rows: Number((document.querySelector('.table-results .viewer-count').textContent.match(/[\\d,]+/) ?? "
            "['0'])[0]"
            ".replace(/,/g, '')) };",
        600000);
    print_figure("subrow_rows", sub_rows["rows"].get<double>());
    print_figure("subrow_first_rows_s", sub_rows["first"].get<double>());
    print_figure("subrow_all_rows_s", sub_rows["all"].get<double>());
    print_frames("subrow_frame", as_vector(sub_rows["frames"]));

    const json errors = app.eval("return window.__quorvaneErrors.length;");
    if (errors != 0) fmt::print(stderr, "the page reported {} errors\n", errors.dump());
  }
  display.TearDown();
  return 0;
}
