// Runs through the run command, end to end (tree copy, rows, hand-back), over the shared 1 GiB
// log ($QV_BENCH_LOG_GIB GiB when set): root searches matching about 1% and 33% of the lines
// against `rg --no-mmap -n` into a counting pipe and a child search over the 33% parent's rows
// against two such searches piped, each with spilling off and then on; with the memory each costs.
// The searches are timed on the whole thread budget against ripgrep on all its threads, and the
// 33% search also on a budget of one against `rg -j1`. Each root search runs in several sessions
// of its own, a first run and two re-runs each: the medians set the first run of a session against
// the later ones (with the page faults of each), and a re-run of the 1% node against a fresh node.
// The log is read into the page cache before anything is timed, and the references read it again,
// so a first run finds it there as the later runs do. Last, how soon `ra_cancel_run` stops a run
// of each search kind and of a child search, and that the run then answers cancelled.
#include "common/bench_util.h"
#include "common/log_generator.h"
#include "common/run_states.h"
#include "file_model/buffer_manager.h"
#include "regex_analysis/commands/run_commands.h"
#include "runtime/async_runtime.h"
#include "runtime/thread_budget.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <vector>

namespace {

using namespace qv::bench;
namespace commands = qv::regex_analysis::commands;
namespace model = qv::regex_analysis::model;

const std::string kFew = "ERROR \\[payments\\].*duration_ms=([0-9]+)";  // about 0.8% of the lines
const std::string kMany = "duration_ms=([0-9]+)";                       // a third of the lines
const std::string kChild = "status=500";                                // a tenth of its parent's
constexpr const char* kFileId = "bench";
// A pattern that costs every line a long look and matches none.
const std::string kSlow = "(\\w+)=(\\w+).*(a+)+!$";
constexpr auto kCancelAfter = std::chrono::milliseconds(400);

template <typename T>
T or_exit(qv::Result<T> result, const char* what) {
  if (!result.ok()) {
    std::fprintf(stderr, "%s failed: %s\n", what, result.error().c_str());
    std::exit(1);
  }
  return std::move(result).value();
}

std::string ripgrep(bool one_thread) {
  return one_thread ? "LC_ALL=C rg -j1 --no-mmap -n" : "LC_ALL=C rg --no-mmap -n";
}

std::uint64_t minor_faults() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return static_cast<std::uint64_t>(usage.ru_minflt);
}

class RunBench {
 public:
  explicit RunBench(const std::filesystem::path& log) : log_(log) { states_ = run_states_over(log, kFileId); }

  // A new session with one search under the root; the id of the search.
  std::string new_session(const std::string& pattern, model::SearchType kind = model::SearchType::Pcre2) {
    auto sessions = states_.sessions->lock();
    session_id_ = (*sessions)->create_session(kFileId);
    auto& tree = (*sessions)->get_session_mut(session_id_)->tree;
    return or_exit(tree.add_node("root", pattern, "", kind), "add node");
  }

  std::string add_child(const std::string& parent, const std::string& pattern) {
    auto sessions = states_.sessions->lock();
    auto& tree = (*sessions)->get_session_mut(session_id_)->tree;
    return or_exit(tree.add_node(parent, pattern, "", model::SearchType::Pcre2), "add node");
  }

  void end_session() {
    (*states_.sessions->lock())->remove_session(session_id_);
    reset_peak_rss();
  }

  struct Run {
    double seconds = 0;
    std::uint64_t rows = 0;
    std::uint64_t faults = 0;  // minor page faults of the whole process
  };

  Run run(const std::string& node_id, const std::optional<std::filesystem::path>& spill_dir = std::nullopt) {
    commands::RunRequest request;
    request.session_id = session_id_;
    request.node_id = node_id;
    if (spill_dir) {
      request.spill_enabled = true;
      request.spill_dir = spill_dir->string();
    }
    nlohmann::ordered_json answer;
    Run out;
    const std::uint64_t faults_before = minor_faults();
    out.seconds = time_seconds([&] { answer = or_exit(commands::ra_run(runtime_, states_, request), "run"); });
    out.faults = minor_faults() - faults_before;
    out.rows = answer["totalResults"].get<std::uint64_t>();
    return out;
  }

  // Seconds from `ra_cancel_run`, sent a moment into a run of the node, to the run's answer; and
  // whether the answer says cancelled.
  std::pair<double, bool> cancel_stop(const std::string& node_id) {
    commands::RunRequest request;
    request.session_id = session_id_;
    request.node_id = node_id;
    std::chrono::steady_clock::time_point cancelled_at;
    std::thread canceller([&] {
      std::this_thread::sleep_for(kCancelAfter);
      cancelled_at = std::chrono::steady_clock::now();
      qv::bench::or_exit(commands::ra_cancel_run(*states_.run_control, session_id_), "cancel");
    });
    const auto answer = or_exit(commands::ra_run(runtime_, states_, request), "run");
    const auto answered = std::chrono::steady_clock::now();
    canceller.join();
    return {std::max(0.0, std::chrono::duration<double>(answered - cancelled_at).count()),
            answer["cancelled"].get<bool>()};
  }

  // The mean display text of the node's rows, in bytes.
  double mean_text_bytes(const std::string& node_id) {
    auto sessions = states_.sessions->lock();
    const auto& rows = (*sessions)->get_session_mut(session_id_)->tree.find_node(node_id)->results;
    return mean_display_text_bytes(rows);
  }

  // ripgrep printing the numbered lines that match `pattern` into a counting pipe.
  double reference_seconds(const std::string& pattern, bool one_thread = false) const {
    return command_seconds(fmt::format("{} '{}' '{}' | wc -l", ripgrep(one_thread), pattern, log_.string()), 3);
  }

  // The child search's reference: the parent's lines, searched again for the child's pattern.
  double child_reference_seconds(const std::string& parent, const std::string& child) const {
    return command_seconds(
        fmt::format("{0} '{1}' '{2}' | {0} '{3}' | wc -l", ripgrep(false), parent, log_.string(), child), 3);
  }

 private:
  std::filesystem::path log_;
  qv::runtime::AsyncRuntime runtime_;
  commands::RunStates states_;
  std::string session_id_;
};

// The timings of runs taken alike; medians, since one run under load says little.
class Timings {
 public:
  void add(const RunBench::Run& run) {
    seconds_.push_back(run.seconds);
    faults_.push_back(static_cast<double>(run.faults));
  }
  double median() const { return percentile(seconds_, 50); }
  double best() const { return *std::min_element(seconds_.begin(), seconds_.end()); }
  double median_faults() const { return percentile(faults_, 50); }

 private:
  std::vector<double> seconds_;
  std::vector<double> faults_;
};

// Sessions each search is timed in, each with a first run and two re-runs.
const int kSessions = full_or_quick(3, 1);

}  // namespace

int main() {
  allocate_as_the_application(qv::runtime::thread_budget::count());
  const std::filesystem::path log = prepare_shared_log();
  RunBench bench(log);
  reset_peak_rss();
  const double open_rss = rss_bytes();
  print_figure("open_file_rss_mb", open_rss / 1e6);
  const double few_reference = bench.reference_seconds(kFew);
  const double many_reference = bench.reference_seconds(kMany);
  const double many_one_thread_reference = bench.reference_seconds(kMany, true);
  const double child_reference = bench.child_reference_seconds(kMany, kChild);
  // Of this process: other runs of the benchmark may share the data folder, and this one removes
  // its spill folder at the end.
  const std::filesystem::path spill_dir = bench_dir() / fmt::format("spill-{}", ::getpid());
  const auto above_open_mb = [&](double bytes) { return (bytes - open_rss) / 1e6; };

  // Each search with spilling off, then on (the default threshold of 10,000 rows).
  for (const bool spilling : {false, true}) {
    const std::string on = spilling ? "_spill" : "";
    std::optional<std::filesystem::path> spill;
    if (spilling) {
      std::filesystem::create_directories(spill_dir);
      spill = spill_dir;
    }

    // Few rows: a fresh node in a session of its own, then re-runs of it, session after session.
    {
      Timings fresh;
      Timings reruns;
      std::uint64_t rows = 0;
      for (int session = 0; session < kSessions; ++session) {
        const std::string node = bench.new_session(kFew);
        const RunBench::Run first = bench.run(node, spill);
        fresh.add(first);
        rows = first.rows;
        for (int rerun = 0; rerun < 2; ++rerun) reruns.add(bench.run(node, spill));
        if (session + 1 < kSessions) bench.end_session();
      }
      const double best = std::min(fresh.best(), reruns.best());
      if (!spilling) print_figure("run_few_rows", static_cast<double>(rows));
      print_figure("run_few" + on + "_s", best);
      print_ratio("run_few" + on, best, few_reference, 1.0);
      print_figure("run_few" + on + "_fresh_median_s", fresh.median());
      print_figure("run_few" + on + "_rerun_median_s", reruns.median());
      print_ratio("run_few" + on + "_rerun_to_fresh", reruns.median(), fresh.median(), 1.1);
      print_figure("run_few" + on + "_peak_rss_above_open_mb", above_open_mb(peak_rss_bytes()));
      bench.end_session();
    }

    // Many rows: the first run of a session and its re-runs, session after session (the memory of
    // the first session's), then a child search over the last session's rows.
    {
      Timings firsts;
      Timings laters;
      std::vector<Timings> each_later(2);  // the first re-run of every session, then the second
      std::string node;
      double rows = 0;
      for (int session = 0; session < kSessions; ++session) {
        node = bench.new_session(kMany);
        const double before = rss_bytes();
        const RunBench::Run first = bench.run(node, spill);
        const double first_peak = peak_rss_bytes();
        const double held = rss_bytes() - before;
        firsts.add(first);
        const RunBench::Run rerun = bench.run(node, spill);
        const double rerun_peak = peak_rss_bytes();
        const RunBench::Run second_rerun = bench.run(node, spill);
        laters.add(rerun);
        laters.add(second_rerun);
        each_later[0].add(rerun);
        each_later[1].add(second_rerun);
        if (session == 0) {
          rows = static_cast<double>(first.rows);
          if (!spilling) {
            print_figure("run_many_rows", rows);
            print_figure("text_bytes_per_row", bench.mean_text_bytes(node));
            print_figure("held_rss_bytes_per_row", held / rows);
            print_figure("peak_rss_bytes_per_row", (first_peak - before) / rows);
          }
          print_figure("run_many" + on + "_peak_rss_above_open_mb", above_open_mb(first_peak));
          print_figure("rerun" + on + "_peak_rss_above_open_mb", above_open_mb(rerun_peak));
        }
        if (session + 1 < kSessions) bench.end_session();
      }
      const double seconds = std::min(firsts.best(), laters.best());
      print_figure("run_many" + on + "_first_s", firsts.median());
      print_ratio("run_many" + on + "_first", firsts.median(), many_reference, spilling ? 1.2 : 0.5);
      print_figure("run_many" + on + "_later_s", laters.median());
      print_ratio("run_many" + on + "_first_to_later", firsts.median(), laters.median(), 1.2);
      for (size_t k = 0; k < each_later.size(); ++k) {
        const std::string later = fmt::format("run_many{}_later{}", on, k + 1);
        print_figure(later + "_s", each_later[k].median());
        print_ratio(later + "_to_first", each_later[k].median(), firsts.median(), 1.1);
      }
      print_figure("run_many" + on + "_first_faults", firsts.median_faults());
      print_figure("run_many" + on + "_later_faults", laters.median_faults());
      print_figure("run_many" + on + "_s", seconds);
      print_ratio("run_many" + on, seconds, many_reference, spilling ? 1.2 : 0.5);
      if (!spilling) {
        qv::runtime::thread_budget::set(1);
        const double one_core = std::min(bench.run(node, spill).seconds, bench.run(node, spill).seconds);
        qv::runtime::thread_budget::set(0);
        print_figure("run_many_1core_s", one_core);
        print_ratio("run_many_1core", one_core, many_one_thread_reference, 1.0);
      }

      const std::string child = bench.add_child(node, kChild);
      reset_peak_rss();
      const RunBench::Run child_first = bench.run(child, spill);
      const double child_peak = peak_rss_bytes();
      const RunBench::Run child_again = bench.run(child, spill);
      if (!spilling) print_figure("child_search_rows", static_cast<double>(child_first.rows));
      const double child_seconds = std::min(child_first.seconds, child_again.seconds);
      print_figure("child_search" + on + "_s", child_seconds);
      print_ratio("child_search" + on, child_seconds, child_reference, 1.0);
      print_figure("child_search" + on + "_peak_rss_above_open_mb", above_open_mb(child_peak));
      bench.end_session();
    }
  }
  std::filesystem::remove_all(spill_dir);

  // The stop after a cancel, per search kind, and for a child search over a parent's rows.
  const auto print_stop = [](const std::string& figure, std::pair<double, bool> stop) {
    print_figure("cancel_stop_" + figure + "_s", stop.first, 0.1);
    print_figure("cancel_stop_" + figure + "_answered_cancelled", stop.second ? 1 : 0);
  };
  for (const auto& [figure, kind] :
       {std::pair{"pcre2", model::SearchType::Pcre2}, std::pair{"ripgrep", model::SearchType::RipGrep},
        std::pair{"ripgrep_pcre2", model::SearchType::RipGrepPcre2}}) {
    print_stop(figure, bench.cancel_stop(bench.new_session(kSlow, kind)));
    bench.end_session();
  }
  const std::string parent = bench.new_session("=");
  bench.run(parent);
  print_stop("child", bench.cancel_stop(bench.add_child(parent, kSlow)));
  bench.end_session();
  return 0;
}
