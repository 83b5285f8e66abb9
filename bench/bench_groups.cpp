// Patterns of many flat groups, `(a)(a)(a)…`, over long lines of "a" that every one of them
// matches: the time per line and the memory of each search kind for 100, 1,000, 3,000 and 30,000
// groups, beside `rg --pcre2` with the same pattern on the same file where it accepts it, and how
// soon a cancel stops each search. A search that runs past its limit is cancelled and its figure
// marked; a pattern the engine refuses prints its refusal.
//
// Data size: $QV_BENCH_GROUP_LINES lines (20 when unset) of $QV_BENCH_GROUP_LINE_BYTES bytes
// (30,000 when unset); $QV_BENCH_GROUP_LIMIT_S (60 when unset) bounds each search.
#include "common/bench_util.h"
#include "common/log_generator.h"
#include "file_model/buffer_manager.h"
#include "regex_analysis/engine/regex_search.h"

#include <fmt/format.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>

namespace {

using namespace qv::bench;
namespace executor = qv::regex_analysis::executor;
using qv::regex_analysis::model::SearchType;

std::size_t env_count(const char* name, std::size_t fallback) {
  const char* value = std::getenv(name);
  return value && *value ? std::strtoull(value, nullptr, 10) : fallback;
}

std::filesystem::path ensure_lines(std::size_t lines, std::size_t bytes) {
  std::filesystem::path path = bench_dir() / fmt::format("groups-{}x{}.log", lines, bytes);
  if (std::filesystem::exists(path) && std::filesystem::file_size(path) == lines * (bytes + 1)) return path;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  const std::string line = std::string(bytes, 'a') + "\n";
  for (std::size_t i = 0; i < lines; ++i) out << line;
  return path;
}

std::string flat_groups(std::size_t groups) {
  std::string pattern;
  for (std::size_t i = 0; i < groups; ++i) pattern += "(a)";
  return pattern;
}

// Sets the cancel flag after `seconds`, unless let go first.
class Watchdog {
 public:
  Watchdog(executor::CancelFlag& cancel, double seconds)
      : thread_([this, &cancel, seconds] {
          std::unique_lock lock(mutex_);
          if (!done_cv_.wait_for(lock, std::chrono::duration<double>(seconds), [this] { return done_; })) {
            cancel = true;
          }
        }) {}
  ~Watchdog() {
    {
      std::lock_guard lock(mutex_);
      done_ = true;
    }
    done_cv_.notify_one();
    thread_.join();
  }

 private:
  std::mutex mutex_;
  std::condition_variable done_cv_;
  bool done_ = false;
  std::thread thread_;
};

struct Searched {
  double seconds = 0;
  bool cancelled = false;
  std::size_t rows = 0;
  std::optional<std::string> refusal;
};

Searched search(qv::file_model::TextBuffer& source, const std::string& path, const std::string& pattern,
                SearchType kind, double cancel_after) {
  executor::RunStats stats;
  executor::CancelFlag cancel{false};
  const executor::ProgressFn progress = [](const std::string&) {};
  Searched out;
  out.seconds = time_seconds([&] {
    const Watchdog watchdog(cancel, cancel_after);
    auto found = executor::search_root_file(pattern, kind, {source, path, stats, cancel, progress});
    if (!found.ok()) {
      out.refusal = found.error();
      return;
    }
    out.cancelled = found->cancelled;
    out.rows = found->rows.size() + found->shown.size();
  });
  return out;
}

const char* kind_name(SearchType kind) {
  switch (kind) {
    case SearchType::Pcre2: return "pcre2";
    case SearchType::RipGrep: return "ripgrep";
    case SearchType::RipGrepPcre2: return "ripgrep_pcre2";
  }
  return "?";
}

}  // namespace

int main() {
  const std::size_t lines = env_count("QV_BENCH_GROUP_LINES", 20);
  const std::size_t line_bytes = env_count("QV_BENCH_GROUP_LINE_BYTES", 30'000);
  const double limit = static_cast<double>(env_count("QV_BENCH_GROUP_LIMIT_S", 60));
  const std::filesystem::path log = ensure_lines(lines, line_bytes);
  const std::string path = log.string();
  auto source = or_exit(qv::file_model::BufferManager::open("bench", log), "open");
  print_figure("group_lines", static_cast<double>(lines));
  print_figure("group_line_bytes", static_cast<double>(line_bytes));
  const double per_line_ms = 1000.0 / static_cast<double>(lines);
  for (const std::size_t groups : {100, 1'000, 3'000, 30'000}) {
    const std::string pattern = flat_groups(groups);
    const std::string figure = fmt::format("groups_{}", groups);
    const std::string reference_command =
        fmt::format("LC_ALL=C rg --pcre2 --no-mmap -n '{}' '{}' | wc -l", pattern, path);
    const bool reference_accepts =
        std::system(fmt::format("LC_ALL=C rg --pcre2 -q '{}' '{}' >/dev/null 2>&1", pattern, path).c_str()) == 0;
    double reference_ms = 0;
    if (reference_accepts) {
      reference_ms = command_seconds(reference_command, 1) * per_line_ms;
      print_figure(figure + "_rg_pcre2_ms_per_line", reference_ms);
    } else {
      print_figure(figure + "_rg_pcre2_refused", 1);
    }
    for (const SearchType kind : {SearchType::Pcre2, SearchType::RipGrep, SearchType::RipGrepPcre2}) {
      const std::string name = figure + "_" + kind_name(kind);
      reset_peak_rss();
      const double before = rss_bytes();
      const Searched run = search(*source, path, pattern, kind, limit);
      if (run.refusal) {
        std::printf("%s_refused: %s\n", name.c_str(), run.refusal->c_str());
        continue;
      }
      print_figure(name + "_ms_per_line", run.seconds * per_line_ms);
      print_figure(name + "_peak_rss_above_start_mb", (peak_rss_bytes() - before) / 1e6);
      if (run.cancelled) print_figure(name + "_cut_at_limit_s", limit);
      if (reference_accepts && !run.cancelled) print_ratio(name, run.seconds * per_line_ms, reference_ms, 10.0);
      // A cancel a quarter of the way through (at least 10 ms in) stops the search at once.
      if (!run.cancelled) {
        const double cancel_at = std::max(0.01, run.seconds / 4);
        const Searched cut = search(*source, path, pattern, kind, cancel_at);
        print_figure(name + "_cancel_stop_s", std::max(0.0, cut.seconds - cancel_at), 0.1);
      } else {
        print_figure(name + "_cancel_stop_s", std::max(0.0, run.seconds - limit), 0.1);
      }
      std::fflush(stdout);
    }
  }
  return 0;
}
