// A run over ten thousand sibling searches on a 100-line log, through the run command: at the top
// level (parallel branches) and below one top-level branch (sibling workers). The run's cost must
// grow with the number of nodes, not with its square; the target is under 2 s each. There is no
// reference tool for this figure.
#include "common/bench_util.h"
#include "common/log_generator.h"
#include "file_model/buffer_manager.h"
#include "regex_analysis/commands/run_commands.h"
#include "runtime/thread_budget.h"

#include <fmt/format.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace {

namespace commands = qv::regex_analysis::commands;
namespace model = qv::regex_analysis::model;

const int kSiblings = qv::bench::full_or_quick(10'000, 200);
constexpr const char* kFileId = "bench";

std::filesystem::path hundred_line_log() {
  auto path = qv::bench::bench_dir() / "siblings_100_lines.log";
  std::ofstream out(path, std::ios::trunc);
  for (int i = 0; i < 100; ++i)
    out << fmt::format("2024-01-01T00:00:{:02} INFO worker={} status={}\n", i % 60, i % 7, 200 + i % 5);
  return path;
}

struct Timing {
  double wall_s = 1e300;
  double cpu_s = 1e300;
};

double process_cpu_seconds() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  const auto seconds = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
  };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Wall and CPU seconds of one run of `kSiblings` searches below `parent` ("root", or a new top-level branch).
Timing run_siblings(const commands::RunStates& states, bool below_a_branch) {
  std::string session_id;
  {
    auto sessions = qv::bench::or_exit(states.sessions->lock(), "lock");
    session_id = sessions->create_session(kFileId);
    model::RegexTree& tree = sessions->get_session_mut(session_id)->tree;
    const std::string parent =
        below_a_branch ? qv::bench::or_exit(tree.add_node("root", "worker", "", model::SearchType::Pcre2), "add")
                       : "root";
    for (int i = 0; i < kSiblings; ++i) {
      qv::bench::or_exit(
          tree.add_node(parent, fmt::format("worker={} status=(\\d+)", i % 7), "", model::SearchType::Pcre2), "add");
    }
  }
  commands::RunRequest request;
  request.session_id = session_id;
  request.node_id = "root";
  uint64_t rows = 0;
  const double cpu_before = process_cpu_seconds();
  Timing timing;
  timing.wall_s = qv::bench::time_seconds(
      [&] { rows = qv::bench::or_exit(commands::run_session(states, request), "run").total_results; });
  timing.cpu_s = process_cpu_seconds() - cpu_before;
  if (rows == 0) {
    std::fprintf(stderr, "the run found no rows\n");
    std::exit(1);
  }
  return timing;
}

}  // namespace

int main() {
  qv::bench::allocate_as_the_application(qv::runtime::thread_budget::count());
  const auto log = hundred_line_log();
  commands::RunStates states;
  states.sessions = std::make_shared<qv::regex_analysis::SessionRegistry>();
  states.run_control = std::make_shared<commands::RunControl>();
  states.files = qv::file_model::make_session();
  (*states.files->lock())
      ->insert(kFileId, qv::bench::or_exit(qv::file_model::BufferManager::open(kFileId, log), "open"));
  // Best of three: the machine is shared. CPU seconds tell what a loaded machine hides.
  Timing top, below;
  for (int i = 0; i < 3; ++i) {
    const Timing t = run_siblings(states, false);
    const Timing b = run_siblings(states, true);
    top = {std::min(top.wall_s, t.wall_s), std::min(top.cpu_s, t.cpu_s)};
    below = {std::min(below.wall_s, b.wall_s), std::min(below.cpu_s, b.cpu_s)};
  }
  qv::bench::print_figure("siblings_10000_top_level_s", top.wall_s);
  qv::bench::print_figure("siblings_10000_top_level_cpu_s", top.cpu_s);
  qv::bench::print_figure("siblings_10000_below_branch_s", below.wall_s);
  qv::bench::print_figure("siblings_10000_below_branch_cpu_s", below.cpu_s);
  return 0;
}
