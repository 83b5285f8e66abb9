// The viewer's "Save as" entries over a million rows in the real window under Xvfb: "Save as CSV"
// and "Save as HTML" of a capture table and "Save as HTML" of the same rows as text results, each
// chosen with a right click and a click on its menu entry, the save dialog answered; then "Save as
// CSV" of the same table in a window started with spilling on, whose rows are read back from the
// spill files. Figures: the time from the click on the menu entry to the file in its place, and the
// peak memory of the core and of the page above the idle window meanwhile; for "Save as CSV", the
// median of several saves against the median of as many runs of ugrep writing the same fields of
// the same lines with `--format` into the same file (forced to storage, as the save is), each run
// right after a save.
#include "common/bench_util.h"
#include "common/log_generator.h"
#include "support/analysis_tab.h"
#include "support/scoped.h"
#include "support/viewer_menu.h"
#include "support/window_harness.h"
#include "support/x11_input.h"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

namespace {

using json = nlohmann::json;
using qv::bench::print_figure;

const int kRows = qv::bench::full_or_quick(1'000'000, 100'000);
// Spilling on for the second window: the table's rows go to disk.
const int kSpillThreshold = qv::bench::full_or_quick(100'000, 10'000);
constexpr auto kSaveTimeout = std::chrono::minutes(10);
// Saves of each CSV figure, every one followed by a run of the reference.
const int kRuns = qv::bench::full_or_quick(5, 1);
// The memory above the idle window a save may take besides its file's size (as the other exports).
constexpr double kMemoryTargetMb = 64;

const char* const kPattern =
    "\\[(?<component>[^\\]]+)\\] \\S+ (?<path>\\S+) status=(?<s1>\\d+) duration_ms=(?<s2>\\d+)";

// ugrep writing the four captures of every line `kPattern` matches as CSV into a file, forced to
// storage as the save's file is.
std::string formatter_command(const std::filesystem::path& log, const std::filesystem::path& out) {
  return fmt::format("ugrep -P --format='%1,%2,%3,%4%~' '{0}' '{1}' > '{2}' && sync '{2}'", kPattern, log.string(),
                     out.string());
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

// The peak memory of the core and of the page while it lives, read on a thread of its own so that
// reading it never delays the moment a save is seen done.
class PeakMemory {
 public:
  explicit PeakMemory(pid_t app)
      : sampler_([this, app] {
          while (!done_) {
            core_mb_ = std::max(core_mb_.load(), qv::bench::process_rss_mb(app));
            page_mb_ = std::max(page_mb_.load(), qv::bench::page_process_rss_mb(app));
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
          }
        }) {}
  PeakMemory(const PeakMemory&) = delete;
  PeakMemory& operator=(const PeakMemory&) = delete;
  ~PeakMemory() {
    done_ = true;
    sampler_.join();
  }
  double core_mb() const { return core_mb_; }
  double page_mb() const { return page_mb_; }

 private:
  std::atomic<bool> done_ = false;
  std::atomic<double> core_mb_ = 0;
  std::atomic<double> page_mb_ = 0;
  std::thread sampler_;
};

// Chooses `entry` on `element`'s menu with `path` queued for the save dialog; the seconds from the
// click on the entry to the file in its place, 0 when no file came. The pointer rests on the entry
// before the click, as a user's does, so the clock sees the click and not the menu's hover.
double timed_save(qv::testing::AppProcess& app, const std::string& element, const std::string& entry,
                  const std::filesystem::path& path) {
  app.tool_json("dialog_answer", {{"paths", json::array({path.string()})}});
  qv::testing::click_element(app, element, 3);
  const qv::testing::WindowPoint at =
      qv::testing::element_centre(app, qv::testing::element_by_text(".p-contextmenu-item-content", entry));
  if (!qv::testing::pointer_in_window("Quorvane", at.x, at.y)) return 0;
  // The page has drawn the hover once it answers after a pause.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  app.eval("return true;");
  const auto start = std::chrono::steady_clock::now();
  if (!qv::testing::pointer_in_window("Quorvane", at.x, at.y, qv::testing::Button::press) ||
      !qv::testing::pointer_in_window("Quorvane", at.x, at.y, qv::testing::Button::release)) {
    return 0;
  }
  // The file appears by a rename once it is whole: a look every 0.2 ms times it finely.
  while (!std::filesystem::exists(path) && std::chrono::steady_clock::now() - start < kSaveTimeout) {
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  if (!std::filesystem::exists(path)) return 0;
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void print_range(const std::string& figure, const std::vector<double>& seconds) {
  std::printf("%s: %.4g (median of %zu, range %.4g-%.4g)\n", figure.c_str(), qv::bench::percentile(seconds, 50),
              seconds.size(), *std::min_element(seconds.begin(), seconds.end()),
              *std::max_element(seconds.begin(), seconds.end()));
}

// `runs` saves through `entry` of `element`'s menu into `path`, each followed by a run of
// `reference` when given, so that both sides meet the same load and page cache; prints the median
// seconds of each side and their ratio as `<name>_export`, and the peak memory above the idle
// window over all saves. Medians: a run disturbed by the machine's other work moves neither side's
// figure, and one lucky run does not make it.
void measure_save(qv::testing::AppProcess& app, const std::string& name, const std::string& element,
                  const std::string& entry, const std::filesystem::path& path, int runs,
                  const std::string& reference = {}) {
  const Idle idle = idle_memory(app);
  print_figure(name + "_idle_core_mb", idle.core_mb);
  print_figure(name + "_idle_page_mb", idle.page_mb);
  std::vector<double> ours;
  std::vector<double> theirs;
  double file_mb = 0;
  PeakMemory peak(app.pid());
  for (int run = 0; run < runs; ++run) {
    const double seconds = timed_save(app, element, entry, path);
    if (seconds == 0) {
      std::printf("%s: no file after %.0f s (core peak %.1f MB, page peak %.1f MB above idle)\n", name.c_str(),
                  std::chrono::duration<double>(kSaveTimeout).count(), peak.core_mb() - idle.core_mb,
                  peak.page_mb() - idle.page_mb);
      return;
    }
    ours.push_back(seconds);
    file_mb = static_cast<double>(std::filesystem::file_size(path)) / (1 << 20);
    std::filesystem::remove(path);
    if (!reference.empty()) {
      theirs.push_back(qv::bench::command_seconds(reference, 1));
      std::filesystem::remove(path);
    }
  }
  print_range(name + "_s", ours);
  print_figure(name + "_file_mb", file_mb);
  std::printf("%s_core_peak_above_idle_mb: %.1f (target <= %.0f + file %.1f)\n", name.c_str(),
              peak.core_mb() - idle.core_mb, kMemoryTargetMb, file_mb);
  std::printf("%s_page_peak_above_idle_mb: %.1f (target <= %.0f)\n", name.c_str(), peak.page_mb() - idle.page_mb,
              kMemoryTargetMb);
  if (theirs.empty()) return;
  print_range(name + "_reference_s", theirs);
  qv::bench::print_ratio(name + "_export", qv::bench::percentile(ours, 50), qv::bench::percentile(theirs, 50), 1.0);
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
void measure_spilled_csv(const std::filesystem::path& log) {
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
  const std::filesystem::path csv = app.home().path() / "spilled.csv";
  measure_save(app, "table_csv_spilled", kTableElement, "Save as CSV", csv, kRuns, formatter_command(log, csv));
}

}  // namespace

int main() {
  const std::filesystem::path log = qv::bench::ensure_table_log(kRows);
  qv::bench::warm_page_cache(log);
  qv::testing::XvfbEnvironment display;
  display.SetUp();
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
    const std::filesystem::path csv = folder / "table.csv";
    measure_save(app, "table_csv", kTableElement, "Save as CSV", csv, kRuns, formatter_command(log, csv));
    measure_save(app, "table_html", kTableElement, "Save as HTML", folder / "table.html", 1);
    qv::testing::invoke_control(app, "analysis.selectNode", text);
    app.wait_for("return document.querySelector('.log-canvas')?.qvPaintedRows?.length > 0;", 60000);
    measure_save(app, "text_html", "document.querySelector('.log-canvas')", "Save as HTML", folder / "text.html", 1);
    const json errors = app.eval("return window.__quorvaneErrors;");
    if (!errors.empty()) std::printf("page errors: %s\n", errors.dump().c_str());
  }
  measure_spilled_csv(log);
  display.TearDown();
  return 0;
}
