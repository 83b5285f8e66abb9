// A chain of twelve searches, each under the one before and each keeping every row of its parent
// (a third of the shared 1 GiB log's lines; $QV_BENCH_LOG_GIB GiB when set), run through the run
// command, end to end, against the twelve-stage `rg | rg | … | wc -l` pipe that filters the same
// lines: on the whole thread budget against ripgrep on all its threads, then on a budget of one
// against `rg -j1` stages. With the memory of the chain's first run: its peak during the run and
// what it still holds once the run has answered, each against what its largest node (the top
// one, whose rows the others show) holds when it runs alone; and what the chain holds after its
// re-runs.
#include "common/bench_util.h"
#include "common/run_states.h"
#include "file_model/buffer_manager.h"
#include "regex_analysis/commands/run_commands.h"
#include "runtime/async_runtime.h"
#include "runtime/thread_budget.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <string>
#include <vector>

namespace {

using namespace qv::bench;
namespace commands = qv::regex_analysis::commands;
namespace model = qv::regex_analysis::model;

constexpr int kDepth = 12;
constexpr const char* kFileId = "bench";

// The chain's patterns, top first: a third of the lines, then patterns every one of them matches.
std::vector<std::string> chain_patterns() {
  std::vector<std::string> patterns{"duration_ms=([0-9]+)"};
  for (int depth = 1; depth < kDepth; ++depth) patterns.push_back(fmt::format("duration_ms=[0-9]|x{}", depth));
  return patterns;
}

// The pipe: numbered lines of the first pattern, then each further pattern over them.
std::string pipe_command(const std::filesystem::path& log, bool one_thread) {
  const std::string rg = one_thread ? "LC_ALL=C rg -j1" : "LC_ALL=C rg";
  const auto patterns = chain_patterns();
  std::string command = fmt::format("{} --no-mmap -n '{}' '{}'", rg, patterns[0], log.string());
  for (std::size_t i = 1; i < patterns.size(); ++i) command += fmt::format(" | {} '{}'", rg, patterns[i]);
  return command + " | wc -l";
}

class ChainRun {
 public:
  // The chain, or its first `depth` nodes.
  explicit ChainRun(const std::filesystem::path& log, int depth = kDepth) {
    states_ = run_states_over(log, kFileId);
    auto sessions = states_.sessions->lock();
    session_id_ = (*sessions)->create_session(kFileId);
    auto& tree = (*sessions)->get_session_mut(session_id_)->tree;
    std::string parent = "root";
    const auto patterns = chain_patterns();
    for (int k = 0; k < depth; ++k) {
      parent = or_exit(tree.add_node(parent, patterns[k], "", model::SearchType::Pcre2), "add node");
      if (top_.empty()) top_ = parent;
    }
  }

  // Seconds of one run of the whole chain; the rows it stored.
  double run(double& rows) {
    commands::RunRequest request;
    request.session_id = session_id_;
    request.node_id = top_;
    nlohmann::ordered_json answer;
    const double seconds = time_seconds([&] { answer = or_exit(commands::ra_run(runtime_, states_, request), "run"); });
    rows = answer["totalResults"].get<double>();
    return seconds;
  }

  // The resident bytes a first run adds at its peak, and once it has answered.
  struct Memory {
    double peak = 0;
    double held = 0;
  };
  Memory first_run_memory(double& rows) {
    reset_peak_rss();
    const double before = rss_bytes();
    run(rows);
    return {peak_rss_bytes() - before, rss_bytes() - before};
  }

  // The best of three runs (the first of them a re-run when the chain ran before).
  double best_run(double& rows) {
    double best = 1e300;
    for (int i = 0; i < 3; ++i) best = std::min(best, run(rows));
    return best;
  }

 private:
  qv::runtime::AsyncRuntime runtime_;
  commands::RunStates states_;
  std::string session_id_;
  std::string top_;
};

}  // namespace

int main() {
  allocate_as_the_application(qv::runtime::thread_budget::count());
  const std::filesystem::path log = prepare_shared_log();
  const double pipe = command_seconds(pipe_command(log, false), 3);
  const double pipe_one_thread = command_seconds(pipe_command(log, true), 3);
  ChainRun chain(log);
  double rows = 0;
  const double before_chain = rss_bytes();
  const ChainRun::Memory memory = chain.first_run_memory(rows);
  const double seconds = chain.best_run(rows);
  const double held_after_reruns = rss_bytes() - before_chain;
  print_figure("chain_rows", rows);
  print_figure("chain_run_s", seconds);
  print_figure("chain_pipe_s", pipe);
  print_ratio("chain_run", seconds, pipe, 1.0);

  qv::runtime::thread_budget::set(1);
  const double one_core = chain.best_run(rows);
  qv::runtime::thread_budget::set(0);
  print_figure("chain_run_1core_s", one_core);
  print_figure("chain_pipe_1core_s", pipe_one_thread);
  print_ratio("chain_run_1core", one_core, pipe_one_thread, 1.0);

  // The largest node alone, in a chain of its own run while the whole chain's rows are held.
  double top_rows = 0;
  const double largest = ChainRun(log, 1).first_run_memory(top_rows).held;
  print_figure("chain_largest_node_mb", largest / 1e6);
  print_figure("chain_peak_mb", memory.peak / 1e6);
  print_figure("chain_held_after_run_mb", memory.held / 1e6);
  print_ratio("chain_peak_to_largest_node", memory.peak, largest, 1.5);
  print_ratio("chain_held_to_largest_node", memory.held, largest, 1.5);
  print_figure("chain_held_after_reruns_mb", held_after_reruns / 1e6);
  print_ratio("chain_held_after_reruns_to_largest_node", held_after_reruns, largest, 1.5);
  return 0;
}
