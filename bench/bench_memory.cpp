// What rows cost to hold, through the run command over a generated 256 MiB log: a node re-run
// four times on each road a re-run takes (alone, as parallel top-level branches, as sibling
// workers below a branch, and as the tool server runs it), each road's peak beside its first
// run's peak plus the rows it replaces (the session holds them until the hand-back) and what each
// re-run leaves held beside what the first run held; rows with five named captures (bytes per row
// beside 2 × their text + 64), and a chain of twelve searches each over its parent's rows (the
// whole chain beside its largest node); and what the whole-result outputs take above the idle
// process over a table of those rows, in memory and spilled to disk: the CSV export of every row
// (beside 64 MB plus the export's own text), the same rows saved to a file as the viewer's "Save
// as CSV" does (beside 64 MB), and the text search over the table's cells. Last, ten re-runs of a
// node in the real window under Xvfb over the shared log, as a user clicks them: what the core
// process holds once each run has settled, beside what it held after the first.
#include "app/command_table.h"
#include "app/commands.h"
#include "common/bench_util.h"
#include "common/log_generator.h"
#include "common/run_states.h"
#include "file_model/buffer_manager.h"
#include "regex_analysis/commands/run_commands.h"
#include "regex_analysis/commands/table_view_commands.h"
#include "regex_analysis/engine/executor.h"
#include "reports/results_export.h"
#include "runtime/async_runtime.h"
#include "runtime/thread_budget.h"
#include "support/analysis_tab.h"
#include "support/memory_prefs.h"
#include "support/window_harness.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <functional>
#include <thread>

namespace {

using namespace qv::bench;
namespace commands = qv::regex_analysis::commands;
namespace model = qv::regex_analysis::model;

const std::uint64_t kLogBytes = full_or_quick(256ull << 20, 4ull << 20);
constexpr const char* kFileId = "bench";
const std::string kMany = "duration_ms=([0-9]+)";  // a third of the lines
const std::string kRows = "rows=([0-9]+)";         // a sixth
const std::string kNamed =
    "(?P<verb>[A-Z]+) (?P<path>\\S+) status=(?P<status>[0-9]+) duration_ms=(?P<ms>[0-9]+) client=(?P<client>\\S+)";

class Sessions {
 public:
  explicit Sessions(const std::filesystem::path& log) { states_ = run_states_over(log, kFileId); }

  void new_session() { session_id_ = (*states_.sessions->lock())->create_session(kFileId); }

  void end_session() {
    (*states_.sessions->lock())->remove_session(session_id_);
    reset_peak_rss();
  }

  std::string add_node(const std::string& parent, const std::string& pattern) {
    auto sessions = states_.sessions->lock();
    auto& tree = (*sessions)->get_session_mut(session_id_)->tree;
    return or_exit(tree.add_node(parent, pattern, "", model::SearchType::Pcre2), "add node");
  }

  // The number of rows the run stored. Two workers at least, so parallel roads stay parallel when
  // the process is pinned to one core.
  double run(const std::string& node_id, bool spill = false) {
    commands::RunRequest request;
    request.session_id = session_id_;
    request.node_id = node_id;
    request.max_parallel_workers = std::max<std::size_t>(2, qv::runtime::thread_budget::count());
    request.spill_enabled = spill;
    request.spill_dir = (bench_dir() / "memory-spill").string();
    const nlohmann::ordered_json answer = or_exit(commands::ra_run(runtime_, states_, request), "run");
    return answer["totalResults"].get<double>();
  }

  // A run as the tool server's run tools make it: the same copy, engine call and hand-back, one
  // branch at a time on one worker, without the file's path.
  void run_as_tool_server(const std::string& node_id) {
    commands::RunCopy copy = or_exit(commands::take_run_copy(*states_.sessions, session_id_), "copy");
    auto source = or_exit(qv::file_model::DetachedBufferGuard::detach(states_.files, copy.file_id), "detach");
    std::atomic<bool> cancel = false;
    const qv::regex_analysis::executor::ProgressFn silent = [](const std::string&) {};
    or_exit(qv::regex_analysis::executor::run_from_node(copy.tree, node_id, source.buffer(), std::nullopt, cancel,
                                                        silent, {false, 1, 0}),
            "tool run");
    or_exit(commands::hand_back_run(*states_.sessions, session_id_, std::move(copy)), "hand back");
    source.commit();
  }

  // Shows the node's rows as a table of its five named captures.
  void show_as_table(const std::string& node_id) {
    auto sessions = states_.sessions->lock();
    model::RegexNode& node = *(*sessions)->get_session_mut(session_id_)->tree.find_node(node_id);
    node.result_view = model::NodeResultView::Table;
    model::TableConfig table;
    for (const char* name : {"verb", "path", "status", "ms", "client"}) {
      table.columns.push_back({name, fmt::format("${}", name), std::nullopt});
    }
    node.table_config = std::move(table);
  }

  qv::regex_analysis::SessionRegistry& registry() { return *states_.sessions; }
  const std::shared_ptr<qv::regex_analysis::SessionRegistry>& shared_registry() const { return states_.sessions; }
  const std::string& session_id() const { return session_id_; }

  double mean_text_bytes(const std::string& node_id) {
    auto sessions = states_.sessions->lock();
    const auto& rows = (*sessions)->get_session_mut(session_id_)->tree.find_node(node_id)->results;
    return mean_display_text_bytes(rows);
  }

 private:
  qv::runtime::AsyncRuntime runtime_;
  commands::RunStates states_;
  std::string session_id_;
};

// A first run and four re-runs of one road, in a session of its own; the figures carry the road's
// prefix. A re-run's session holds the rows it replaces until the hand-back, so its peak may be
// the first run's plus those rows (what the first run left held); once handed back, what it holds
// stays within a tenth of what the first run held, re-run after re-run.
void rerun_peaks(Sessions& sessions, const std::string& road, const std::function<void()>& run) {
  const double idle = rss_bytes();
  run();
  const double first_peak = peak_rss_bytes();
  const double first_held = rss_bytes() - idle;
  print_figure(road + "_first_peak_rss_mb", first_peak / 1e6);
  print_figure(road + "_first_held_mb", first_held / 1e6);
  // The peak is not reset between re-runs: resetting it trims the heap, which would hide rows a
  // re-run leaves resident.
  for (int rerun = 1; rerun <= 4; ++rerun) {
    run();
    const double held = rss_bytes() - idle;
    print_figure(fmt::format("{}{}_held_mb", road, rerun), held / 1e6);
    print_ratio(fmt::format("{}{}_held_over_first_held", road, rerun), held, first_held, 1.10);
  }
  print_figure(road + "_peak_rss_mb", peak_rss_bytes() / 1e6);
  print_ratio(road + "_peak_over_first_peak_plus_replaced", peak_rss_bytes(), first_peak + first_held, 1.0);
  sessions.end_session();
}

void reruns(Sessions& sessions) {
  sessions.new_session();
  const std::string alone = sessions.add_node("root", kMany);
  rerun_peaks(sessions, "rerun", [&] { sessions.run(alone); });

  sessions.new_session();
  sessions.add_node("root", kMany);
  sessions.add_node("root", kRows);
  rerun_peaks(sessions, "parallel_rerun", [&] { sessions.run("root"); });

  sessions.new_session();
  const std::string branch = sessions.add_node("root", kMany);
  sessions.add_node(branch, "duration_ms=[0-9]");
  sessions.add_node(branch, "duration_ms=[0-9]|x");
  rerun_peaks(sessions, "sibling_rerun", [&] { sessions.run(branch); });

  sessions.new_session();
  const std::string by_tool = sessions.add_node("root", kMany);
  rerun_peaks(sessions, "tool_rerun", [&] { sessions.run_as_tool_server(by_tool); });
}

void named_capture_rows(Sessions& sessions) {
  sessions.new_session();
  const std::string node = sessions.add_node("root", kNamed);
  const double before = rss_bytes();
  const double rows = sessions.run(node);
  const double held = rss_bytes() - before;
  const double text = sessions.mean_text_bytes(node);
  print_figure("named_rows", rows);
  print_figure("named_text_bytes_per_row", text);
  print_figure("named_held_rss_bytes_per_row", held / rows);
  print_figure("named_held_rss_bytes_per_row_target", 2 * text + 64);
  sessions.end_session();
}

// Twelve searches, each keeping nearly all of its parent's rows.
void chain(Sessions& sessions) {
  sessions.new_session();
  const double before = rss_bytes();
  std::string parent = "root";
  std::string top;
  for (int depth = 0; depth < 12; ++depth) {
    parent = sessions.add_node(parent, depth == 0 ? kMany : fmt::format("duration_ms=[0-9]|x{}", depth));
    if (depth == 0) top = parent;
  }
  sessions.run(top);
  const double chain_bytes = rss_bytes() - before;
  sessions.end_session();

  sessions.new_session();
  const double alone_before = rss_bytes();
  sessions.run(sessions.add_node("root", kMany));
  const double largest = rss_bytes() - alone_before;
  sessions.end_session();
  print_figure("chain_held_rss_mb", chain_bytes / 1e6);
  print_figure("chain_largest_node_rss_mb", largest / 1e6);
  print_figure("chain_over_largest_node", chain_bytes / largest);
  print_figure("chain_over_largest_node_target", 1.5);
}

constexpr double kOutputAboveIdleTargetMb = 64;

// A node's CSV export as the viewer's "Copy" asks for it: through the command table, whose
// answer text is what the window hands to the page. The answer's size in bytes.
size_t export_through_command(Sessions& sessions, const std::string& node,
                              const std::vector<qv::reports::ExportColumnSpec>& columns) {
  qv::app::commands::CommandTable table;
  qv::app::register_report_commands(table);
  qv::app::StateRegistry states;
  states.add(sessions.shared_registry());
  nlohmann::ordered_json args{{"sessionId", sessions.session_id()},
                              {"nodeId", node},
                              {"format", "table_csv"},
                              {"columns", nlohmann::ordered_json::array()},
                              {"rowIndexes", nlohmann::ordered_json::array()}};
  for (const auto& column : columns)
    args["columns"].push_back({{"captureRef", column.capture_ref}, {"header", column.header}});
  const qv::Result<qv::json::Value> payload = qv::json::parse(args.dump());
  const std::shared_ptr<qv::runtime::EventSink> no_events;
  const qv::app::commands::CommandEntry* entry = table.find("ra_export_results");
  return or_exit(entry->run({"ra_export_results", payload, states, no_events}), "export command").size();
}

// The CSV export of every row, its save to a file and the text search over every cell of a table
// of named captures, each measured from the idle process after the run.
void whole_result_outputs(Sessions& sessions, bool spill) {
  const std::string kind = spill ? "spilled" : "memory";
  sessions.new_session();
  const std::string node = sessions.add_node("root", kNamed);
  const double rows = sessions.run(node, spill);
  sessions.show_as_table(node);
  print_figure(fmt::format("{}_table_rows", kind), rows);
  std::vector<qv::reports::ExportColumnSpec> columns;
  for (const char* name : {"verb", "path", "status", "ms", "client"})
    columns.push_back({fmt::format("${}", name), name});

  reset_peak_rss();
  double idle = rss_bytes();
  std::string answer;
  const double export_s = time_seconds([&] {
    answer = or_exit(qv::reports::ra_export_results(sessions.registry(), sessions.session_id(), node, "table_csv",
                                                    columns, {}),
                     "export")
                 .text;
  });
  const double export_above = (peak_rss_bytes() - idle) / 1e6;
  const double output_mb =
      static_cast<double>(nlohmann::json::parse(answer)["plain"].get_ref<const std::string&>().size()) / 1e6;
  std::string().swap(answer);
  print_figure(fmt::format("{}_export_csv_s", kind), export_s);
  print_figure(fmt::format("{}_export_csv_text_mb", kind), output_mb);
  fmt::print("{}_export_csv_peak_above_idle_mb: {:.1f} (target <= {:.1f}: 64 + the text)\n", kind, export_above,
             kOutputAboveIdleTargetMb + output_mb);

  reset_peak_rss();
  idle = rss_bytes();
  double answer_mb = 0;
  const double command_s =
      time_seconds([&] { answer_mb = static_cast<double>(export_through_command(sessions, node, columns)) / 1e6; });
  print_figure(fmt::format("{}_export_text_command_s", kind), command_s);
  print_figure(fmt::format("{}_export_text_answer_mb", kind), answer_mb);
  fmt::print("{}_export_text_peak_mb_above_idle: {:.1f} (target <= {:.1f}: 64 + the text)\n", kind,
             (peak_rss_bytes() - idle) / 1e6, kOutputAboveIdleTargetMb + output_mb);

  // The same rows saved to a file, as the viewer's "Save as CSV" has the core do.
  reset_peak_rss();
  idle = rss_bytes();
  const std::filesystem::path saved = qv::bench::bench_dir() / "memory-save.csv";
  const qv::testing::MemoryPrefsProvider preferences;
  const double save_s = time_seconds([&] {
    or_exit(qv::reports::ra_save_results(sessions.registry(), preferences, sessions.session_id(), node, "table_csv",
                                         columns, saved.string()),
            "save");
  });
  const double saved_mb = static_cast<double>(std::filesystem::file_size(saved)) / 1e6;
  std::filesystem::remove(saved);
  print_figure(fmt::format("{}_save_csv_s", kind), save_s);
  print_figure(fmt::format("{}_save_csv_file_mb", kind), saved_mb);
  fmt::print("{}_save_csv_peak_above_idle_mb: {:.1f} (target <= {:.0f})\n", kind, (peak_rss_bytes() - idle) / 1e6,
             kOutputAboveIdleTargetMb);

  reset_peak_rss();
  idle = rss_bytes();
  size_t hits = 0;
  const double search_s = time_seconds([&] {
    hits = or_exit(commands::ra_table_view_text_search(sessions.session_id(), node, "get", true, sessions.registry()),
                   "table search")
               .size();
  });
  print_figure(fmt::format("{}_table_search_s", kind), search_s);
  print_figure(fmt::format("{}_table_search_hits", kind), static_cast<double>(hits));
  fmt::print("{}_table_search_peak_above_idle_mb: {:.1f} (target <= {:.0f})\n", kind, (peak_rss_bytes() - idle) / 1e6,
             kOutputAboveIdleTargetMb);
  sessions.end_session();
}

// The core process's resident memory once it has settled: no sample of the last second more than
// a megabyte from the newest (the page's fetches of the new rows, frees after the run's answer).
double settled_rss_mb(pid_t app) {
  constexpr auto kStep = std::chrono::milliseconds(250);
  constexpr int kSteadySamples = 4;
  constexpr int kMostSamples = 120;
  std::vector<double> samples{qv::bench::process_rss_mb(app)};
  while (static_cast<int>(samples.size()) < kMostSamples) {
    std::this_thread::sleep_for(kStep);
    samples.push_back(qv::bench::process_rss_mb(app));
    if (static_cast<int>(samples.size()) <= kSteadySamples) continue;
    const auto recent = samples.end() - kSteadySamples - 1;
    const auto [low, high] = std::minmax_element(recent, samples.end());
    if (*high - *low <= 1.0) break;
  }
  return samples.back();
}

// Re-runs of a third of the lines through the window's run control, as a user's clicks on Run.
void window_reruns(const std::filesystem::path& log) {
  const int reruns = full_or_quick(10, 2);
  qv::testing::XvfbEnvironment display;
  display.SetUp();
  {
    qv::testing::AppProcess app{qv::testing::Launch{QV_QUORVANE_BINARY, {}}};
    const std::string session = qv::testing::open_log_tab(app, log.string());
    const std::string node =
        app.eval("return await window.__quorvaneTest__.invoke('ra_add_node', { sessionId: " +
                 nlohmann::json(session).dump() + ", parentId: 'root', pattern: " + nlohmann::json(kMany).dump() +
                 ", replacement: '', searchType: 'pcre2' });")
            .get<std::string>();
    qv::testing::invoke_control(app, "analysis.selectNode", node);
    const auto run = [&] {
      // The control answers once the run and the page's showing of its rows are done.
      qv::testing::invoke_control(app, "analysis.runSelected");
      app.wait_for("return !document.querySelector('.p-dialog-mask');", 60000);
      return settled_rss_mb(app.pid());
    };
    const double idle = settled_rss_mb(app.pid());
    const double first_held = run() - idle;
    print_figure("window_idle_rss_mb", idle);
    print_figure("window_first_held_mb", first_held);
    double most = 0;
    for (int rerun = 1; rerun <= reruns; ++rerun) {
      const double held = run() - idle;
      print_figure(fmt::format("window_rerun{}_held_mb", rerun), held);
      most = std::max(most, held);
    }
    print_ratio("window_rerun_most_held_over_first_held", most, first_held, 1.10);
  }
  display.TearDown();
}

}  // namespace

// Sections by name ("reruns", "named", "chain", "outputs", "window"); every section when none is named.
int main(int argc, char** argv) {
  allocate_as_the_application(qv::runtime::thread_budget::count());
  const std::vector<std::string> wanted(argv + 1, argv + argc);
  const auto runs = [&](const std::string& name) {
    return wanted.empty() || std::find(wanted.begin(), wanted.end(), name) != wanted.end();
  };
  const std::filesystem::path log = ensure_generated_log(kLogBytes);
  warm_page_cache(log);
  Sessions sessions(log);
  reset_peak_rss();
  print_figure("open_file_rss_mb", rss_bytes() / 1e6);
  if (runs("reruns")) reruns(sessions);
  if (runs("named")) named_capture_rows(sessions);
  if (runs("chain")) chain(sessions);
  if (runs("outputs")) {
    whole_result_outputs(sessions, false);
    whole_result_outputs(sessions, true);
  }
  if (runs("window")) window_reruns(prepare_shared_log());
  return 0;
}
