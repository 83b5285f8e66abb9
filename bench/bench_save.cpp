// The viewer's "Save as" entries over a million rows in the real window under Xvfb: "Save as CSV"
// and "Save as HTML" of a capture table and "Save as HTML" of the same rows as text results, each
// chosen with a right click and a click on its menu entry, the save dialog answered; then "Save as
// CSV" of the same table in a window started with spilling on, whose rows are read back from the
// spill files. Figures: the time from the click to the file in its place, and the peak memory of
// the core and of the page above the idle window meanwhile; for "Save as CSV", that time against
// ugrep writing the same fields of the same lines with `--format` into a file (forced to storage,
// as the save is).
#include "common/bench_util.h"
#include "common/log_generator.h"
#include "support/analysis_tab.h"
#include "support/scoped.h"
#include "support/viewer_menu.h"
#include "support/window_harness.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>

namespace {

using json = nlohmann::json;
using qv::bench::print_figure;

constexpr int kRows = 1'000'000;
// Spilling on for the second window: the table's rows go to disk.
constexpr int kSpillThreshold = 100'000;
constexpr auto kSaveTimeout = std::chrono::minutes(10);
// The memory above the idle window a save may take besides its file's size (as the other exports).
constexpr double kMemoryTargetMb = 64;

const char* const kPattern =
    "\\[(?<component>[^\\]]+)\\] \\S+ (?<path>\\S+) status=(?<s1>\\d+) duration_ms=(?<s2>\\d+)";

// ugrep's seconds to write the four captures of every line `kPattern` matches as CSV into a file.
double formatter_seconds(const std::filesystem::path& log, const std::filesystem::path& out) {
  const double seconds = qv::bench::command_seconds(fmt::format(
      "ugrep -P --format='%1,%2,%3,%4%~' '{0}' '{1}' > '{2}' && sync '{2}'", kPattern, log.string(), out.string()));
  std::filesystem::remove(out);
  return seconds;
}

json table_config() {
  return {{"tableName", "Requests"},
          {"columns", json::array({{{"header", "Component"}, {"captureRef", "component"}},
                                   {{"header", "Path"}, {"captureRef", "path"}},
                                   {{"header", "Status"}, {"captureRef", "s1"}, {"sortType", "decimal"}},
                                   {{"header", "Ms"}, {"captureRef", "s2"}, {"sortType", "decimal"}}})}};
}

std::string text_search(qv::testing::AppProcess& app, const std::string& session) {
  return app
      .eval("return await window.__quorvaneTest__.invoke('ra_add_node', { sessionId: " + json(session).dump() +
            ", parentId: 'root', pattern: " + json(kPattern).dump() + ", replacement: '', searchType: 'pcre2' });")
      .get<std::string>();
}

void run_node(qv::testing::AppProcess& app, const std::string& node, const std::string& painted) {
  qv::testing::invoke_control(app, "analysis.selectNode", node);
  qv::testing::invoke_control(app, "analysis.runSelected");
  app.wait_for("return document.querySelector('" + painted + "')?.qvPaintedRows?.length > 0;", 300000);
  app.wait_for("return !document.querySelector('.p-dialog-mask');", 60000);
}

struct Idle {
  double core_mb;
  double page_mb;
};

// The window's memory once it has settled.
Idle idle_memory(const qv::testing::AppProcess& app) {
  std::this_thread::sleep_for(std::chrono::seconds(2));
  return {qv::bench::process_rss_mb(app.pid()), qv::bench::page_process_rss_mb(app.pid())};
}

// Chooses `entry` on `element`'s menu with `path` queued for the save dialog and waits for the file;
// its seconds (0 when no file came).
double measure_save(qv::testing::AppProcess& app, const std::string& name, const std::string& element,
                    const std::string& entry, const std::filesystem::path& path) {
  const Idle idle = idle_memory(app);
  print_figure(name + "_idle_core_mb", idle.core_mb);
  print_figure(name + "_idle_page_mb", idle.page_mb);
  app.tool_json("dialog_answer", {{"paths", json::array({path.string()})}});
  double core_peak = 0;
  double page_peak = 0;
  const auto start = std::chrono::steady_clock::now();
  qv::testing::choose_menu_entry(app, element, entry);
  while (!std::filesystem::exists(path) && std::chrono::steady_clock::now() - start < kSaveTimeout) {
    core_peak = std::max(core_peak, qv::bench::process_rss_mb(app.pid()));
    page_peak = std::max(page_peak, qv::bench::page_process_rss_mb(app.pid()));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (!std::filesystem::exists(path)) {
    std::printf("%s: no file after %.0f s (core peak %.1f MB, page peak %.1f MB above idle)\n", name.c_str(), seconds,
                core_peak - idle.core_mb, page_peak - idle.page_mb);
    return 0;
  }
  const double file_mb = static_cast<double>(std::filesystem::file_size(path)) / (1 << 20);
  print_figure(name + "_s", seconds);
  print_figure(name + "_file_mb", file_mb);
  std::printf("%s_core_peak_above_idle_mb: %.1f (target <= %.0f + file %.1f)\n", name.c_str(), core_peak - idle.core_mb,
              kMemoryTargetMb, file_mb);
  std::printf("%s_page_peak_above_idle_mb: %.1f (target <= %.0f)\n", name.c_str(), page_peak - idle.page_mb,
              kMemoryTargetMb);
  std::filesystem::remove(path);
  return seconds;
}

const std::string kTableElement = "document.querySelector('.table-canvas-container')";

// The session of `log` opened in `app` and its table search, run.
struct Table {
  std::string session;
  std::string node;
};

Table run_table(qv::testing::AppProcess& app, const std::filesystem::path& log) {
  Table table;
  table.session = qv::testing::open_log_tab(app, log.string());
  table.node = qv::testing::add_table_search(app, table.session, kPattern, table_config());
  return table;
}

json node_entry(qv::testing::AppProcess& app, const Table& table) {
  const json tree = app.tool_json("invoke", {{"command", "ra_get_tree"}, {"args", {{"sessionId", table.session}}}});
  for (const json& entry : tree) {
    if (entry["id"] == table.node) return entry;
  }
  return json::object();
}

// "Save as CSV" of the table of a window started with spilling on, its rows read back from disk.
void measure_spilled_csv(const std::filesystem::path& log, double formatter) {
  qv::testing::ScopedTempDir spill_dir;
  qv::testing::AppProcess app{qv::testing::Launch{
      QV_QUORVANE_BINARY,
      {"--spill", "--spilldir", spill_dir.path().string(), "--spillthreshold", std::to_string(kSpillThreshold)}}};
  const Table table = run_table(app, log);
  run_node(app, table.node, ".table-canvas-overlay");
  if (!node_entry(app, table).value("resultsOnDisk", false)) {
    std::printf("table_csv_spilled: the rows were not spilled\n");
    return;
  }
  const double seconds =
      measure_save(app, "table_csv_spilled", kTableElement, "Save as CSV", app.home().path() / "spilled.csv");
  if (seconds > 0 && formatter > 0) qv::bench::print_ratio("table_csv_spilled_export", seconds, formatter, 1.0);
}

}  // namespace

int main() {
  const std::filesystem::path log = qv::bench::ensure_table_log(kRows);
  qv::bench::warm_page_cache(log);
  qv::testing::XvfbEnvironment display;
  display.SetUp();
  double formatter = 0;
  {
    qv::testing::AppProcess app{qv::testing::Launch{QV_QUORVANE_BINARY, {}}};
    const Table table = run_table(app, log);
    const std::string text = text_search(app, table.session);
    run_node(app, text, ".log-canvas");
    run_node(app, table.node, ".table-canvas-overlay");
    print_figure("save_rows",
                 app.tool_json("invoke", {{"command", "ra_get_result_count"},
                                          {"args", {{"sessionId", table.session}, {"nodeId", table.node}}}})
                     .get<double>());

    const std::filesystem::path folder = app.home().path();
    const double csv_seconds = measure_save(app, "table_csv", kTableElement, "Save as CSV", folder / "table.csv");
    formatter = formatter_seconds(log, folder / "formatter.csv");
    print_figure("formatter_csv_s", formatter);
    if (csv_seconds > 0) qv::bench::print_ratio("table_csv_export", csv_seconds, formatter, 1.0);
    measure_save(app, "table_html", kTableElement, "Save as HTML", folder / "table.html");
    qv::testing::invoke_control(app, "analysis.selectNode", text);
    app.wait_for("return document.querySelector('.log-canvas')?.qvPaintedRows?.length > 0;", 60000);
    measure_save(app, "text_html", "document.querySelector('.log-canvas')", "Save as HTML", folder / "text.html");
    const json errors = app.eval("return window.__quorvaneErrors;");
    if (!errors.empty()) std::printf("page errors: %s\n", errors.dump().c_str());
  }
  measure_spilled_csv(log, formatter);
  display.TearDown();
  return 0;
}
