// Agents' heavy tools through the tool server's REST route on loopback, over the shared 1 GiB
// log: root sample_results (two passes over the file on the blocking pool) against ripgrep counting
// the lines that hold the same terms (the count is what sampling answers besides its few lines), with the memory it
// takes above the open file; pages of 50 rows from get_results on a node of about a million rows, in memory and
// spilled, next to a trivial tool on the same server; and get_numeric_stats over that node's million values.
#include "common/bench_util.h"
#include "common/log_generator.h"
#include "file_model/buffer_manager.h"
#include "mcp/lifecycle.h"
#include "prefs/prefs.h"
#include "regex_analysis/commands/run_commands.h"
#include "runtime/async_runtime.h"
#include "runtime/thread_budget.h"

#include <fmt/format.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <thread>

namespace {

using namespace qv::bench;
namespace commands = qv::regex_analysis::commands;
namespace model = qv::regex_analysis::model;
using Clock = std::chrono::steady_clock;

constexpr const char* kToken = "bench-tools-token";
constexpr const char* kFileId = "bench";
// A third of the lines carry it; the first three million lines give about a million rows.
const std::string kValuesPattern = "duration_ms=([0-9]+)";
constexpr uint64_t kValuesLastLine = 3'000'000;
const int kPageCalls = full_or_quick(2000, 50);
// Sampling and ripgrep take turns, each keeping its best.
const int kSampleRuns = full_or_quick(7, 1);

struct Terms {
  const char* figure;
  std::vector<std::string> terms;
};
// A tenth of the request lines, and a third of all lines.
const std::vector<Terms> kSampleTerms = {{"sample_few", {"status=500"}}, {"sample_many", {"duration_ms="}}};

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

class ToolsBench {
 public:
  explicit ToolsBench(const std::filesystem::path& log)
      : log_(log), port_(free_loopback_port()), client_("127.0.0.1", port_) {
    states_.sessions = std::make_shared<qv::regex_analysis::SessionRegistry>();
    states_.run_control = std::make_shared<commands::RunControl>();
    states_.files = qv::file_model::make_session();
    (*states_.files->lock())->insert(kFileId, or_exit(qv::file_model::BufferManager::open(kFileId, log), "open"));
    session_id_ = (*states_.sessions->lock())->create_session(kFileId);
    or_exit(qv::mcp::start(port_, states_.sessions, states_.files, states_.run_control,
                           std::make_shared<qv::prefs::FilePrefsProvider>(), runtime_, nullptr, kToken, false),
            "start the tool server");
    qv::mcp::set_llm_history_enabled(false);
    client_.set_keep_alive(true);
    client_.set_tcp_nodelay(true);
    client_.set_read_timeout(600);
    for (int i = 0; i < 500 && !client_.Get("/openapi.json"); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ~ToolsBench() { (void)qv::mcp::stop(); }

  // The tool's answer; the program ends on a refusal.
  nlohmann::json call(const std::string& tool, nlohmann::json args) {
    args["session_id"] = session_id_;
    const httplib::Headers auth = {{"Authorization", std::string("Bearer ") + kToken}};
    auto answer = client_.Post(("/tools/" + tool).c_str(), auth, args.dump(), "application/json");
    if (!answer || answer->status != 200) {
      std::fprintf(stderr, "bench_tools: %s failed: %s\n", tool.c_str(), answer ? answer->body.c_str() : "no answer");
      std::exit(1);
    }
    return nlohmann::json::parse(answer->body);
  }

  // Milliseconds of each of `calls` calls, with arguments made afresh for each.
  template <typename Args>
  std::vector<double> time_calls(const std::string& tool, int calls, Args&& args) {
    std::vector<double> latencies;
    latencies.reserve(static_cast<size_t>(calls));
    for (int i = 0; i < calls; ++i) {
      const auto start = Clock::now();
      call(tool, args());
      latencies.push_back(ms_since(start));
    }
    return latencies;
  }

  // A search over the first lines of the file with one numeric capture, run by the run command.
  std::string values_node(bool spilled) {
    std::string node_id;
    {
      auto sessions = states_.sessions->lock();
      auto& tree = (*sessions)->get_session_mut(session_id_)->tree;
      node_id = or_exit(tree.add_node("root", kValuesPattern, "", model::SearchType::Pcre2), "add node");
      tree.find_node(node_id)->range = model::NodeRange{std::nullopt, kValuesLastLine};
    }
    commands::RunRequest request;
    request.session_id = session_id_;
    request.node_id = node_id;
    if (spilled) {
      std::filesystem::create_directories(spill_dir());
      request.spill_enabled = true;
      request.spill_dir = spill_dir().string();
    }
    or_exit(commands::ra_run(runtime_, states_, request), "run");
    return node_id;
  }

  void remove_node(const std::string& node_id) { call("delete_node", {{"node_id", node_id}}); }

  static std::filesystem::path spill_dir() { return bench_dir() / "tools-spill"; }
  const std::filesystem::path& log() const { return log_; }

 private:
  std::filesystem::path log_;
  qv::runtime::AsyncRuntime runtime_;
  commands::RunStates states_;
  std::string session_id_;
  uint16_t port_;
  httplib::Client client_;
};

std::string rg_terms(const std::vector<std::string>& terms) {
  std::string out;
  for (const std::string& term : terms) out += fmt::format(" -e '{}'", term);
  return out;
}

void root_sampling(ToolsBench& bench, double open_rss) {
  const double megabytes = static_cast<double>(std::filesystem::file_size(bench.log())) / 1e6;
  double peak_above_open = 0;
  for (const Terms& sample : kSampleTerms) {
    const nlohmann::json args = {{"node_id", "root"}, {"contains", sample.terms}, {"count", 20}};
    for (const unsigned budget : {0u, 1u}) {
      qv::runtime::thread_budget::set(budget);
      reset_peak_rss();
      uint64_t kept = 0;
      const std::string rg = budget == 1 ? "LC_ALL=C rg -j1" : "LC_ALL=C rg";
      const PairedSeconds best = best_seconds_in_turn(
          kSampleRuns, [&] { kept = bench.call("sample_results", args)["total_results"]; },
          fmt::format("{} --no-mmap -F -c{} '{}'", rg, rg_terms(sample.terms), bench.log().string()));
      const double peak = peak_rss_bytes() - open_rss;
      peak_above_open = std::max(peak_above_open, peak);
      const std::string figure = budget == 1 ? std::string(sample.figure) + "_one_worker" : sample.figure;
      if (budget == 0) print_figure(figure + "_lines", static_cast<double>(kept));
      print_figure(figure + "_mb_s", megabytes / best.ours);
      print_figure(figure + "_peak_rss_above_open_mb", peak / 1e6);
      print_ratio(figure, best.ours, best.reference, 1.0);
    }
  }
  qv::runtime::thread_budget::set(0);
  print_figure("sample_peak_rss_above_open_mb", peak_above_open / 1e6);
}

void result_pages(ToolsBench& bench, const std::string& figure, const std::string& node_id,
                  const std::vector<double>& trivial) {
  const uint64_t total = bench.call("get_results", {{"node_id", node_id}, {"limit", 1}})["total"];
  std::mt19937_64 random(42);
  const auto page = [&] { return nlohmann::json{{"node_id", node_id}, {"offset", random() % total}, {"limit", 50}}; };
  bench.time_calls("get_results", 100, page);  // warm-up
  const std::vector<double> latencies = bench.time_calls("get_results", kPageCalls, page);
  print_figure(figure + "_rows", static_cast<double>(total));
  print_figure(figure + "_p50_ms", percentile(latencies, 50));
  print_figure(figure + "_p99_ms", percentile(latencies, 99));
  print_ratio(figure + "_p50", percentile(latencies, 50), percentile(trivial, 50), 1.5);
  print_ratio(figure + "_p99", percentile(latencies, 99), percentile(trivial, 99), 1.5);
}

}  // namespace

int main() {
  // The server's per-call lines would drown the figures.
  if (!std::freopen("/dev/null", "w", stderr)) return 1;
  const std::filesystem::path log = ensure_generated_log();
  warm_page_cache(log);
  ToolsBench bench(log);
  const double open_rss = rss_bytes();
  print_figure("open_file_rss_mb", open_rss / 1e6);
  root_sampling(bench, open_rss);

  const auto trivial = bench.time_calls("get_context", kPageCalls, [] { return nlohmann::json::object(); });
  print_figure("trivial_route_p50_ms", percentile(trivial, 50));
  print_figure("trivial_route_p99_ms", percentile(trivial, 99));

  const std::string in_memory = bench.values_node(false);
  result_pages(bench, "get_results_memory", in_memory, trivial);
  const nlohmann::json stats_args = {{"node_id", in_memory}, {"capture_ref", "$1"}};
  uint64_t values = 0;
  const double stats_seconds = best_seconds(3, [&] { values = bench.call("get_numeric_stats", stats_args)["count"]; });
  print_figure("numeric_stats_values", static_cast<double>(values));
  print_figure("numeric_stats_ms", stats_seconds * 1000);
  bench.remove_node(in_memory);

  const std::string spilled = bench.values_node(true);
  result_pages(bench, "get_results_spilled", spilled, trivial);
  bench.remove_node(spilled);
  std::filesystem::remove_all(ToolsBench::spill_dir());
  return 0;
}
