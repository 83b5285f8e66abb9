// Opening and paging the shared 1 GiB log: open+index against `wc -l`, reopening through the
// sidecar against a fresh open (on all threads and on one), random 100-line pages (and how much
// each reads), random jumps of the viewer's 3,000-line window, steady scrolling by 100-line pages,
// peak memory and index bytes per line.
#include "common/bench_util.h"
#include "common/log_generator.h"
#include "file_model/buffer_manager.h"
#include "file_model/index_cache.h"
#include "runtime/thread_budget.h"

#include <fmt/format.h>

#include <cstdlib>
#include <random>

namespace {

using qv::LineNumber;
using qv::file_model::BufferManager;

std::unique_ptr<BufferManager> open_or_exit(const std::filesystem::path& log) {
  auto manager = BufferManager::open("bench", log);
  if (!manager.ok()) {
    fmt::print(stderr, "open failed: {}\n", manager.error());
    std::exit(1);
  }
  return std::move(manager).value();
}

enum class Read { kPaged, kDirect };

// Milliseconds of each of `requests` reads of `lines` lines, starting where `next_start` says.
template <typename NextStart>
std::vector<double> page_latencies_ms(BufferManager& manager, int requests, std::uint64_t lines, Read read,
                                      NextStart next_start) {
  std::vector<double> out;
  out.reserve(requests);
  for (int i = 0; i < requests; ++i) {
    const LineNumber start = next_start();
    const double seconds = qv::bench::time_seconds([&] {
      auto page = read == Read::kDirect ? manager.read_lines_direct(start, start + lines)
                                        : manager.get_lines(start, start + lines);
      if (!page.ok() || page->size() != lines) std::exit(1);
    });
    out.push_back(seconds * 1000);
  }
  return out;
}

// Random jumps of `lines` lines anywhere in the file.
auto random_starts(const BufferManager& manager, std::uint64_t lines) {
  return [random = std::mt19937_64(42), span = manager.metadata().lineCount - lines]() mutable {
    return LineNumber(random() % span);
  };
}

// A viewer scrolling steadily from the file's middle, `lines` lines a step.
auto scrolling_starts(const BufferManager& manager, std::uint64_t lines) {
  return [next = LineNumber(manager.metadata().lineCount / 2), lines]() mutable {
    const LineNumber start = next;
    next = next + lines;
    return start;
  };
}

void print_percentiles(const std::string& figure, const std::vector<double>& ms) {
  qv::bench::print_figure(figure + "_p50_ms", qv::bench::percentile(ms, 50));
  qv::bench::print_figure(figure + "_p99_ms", qv::bench::percentile(ms, 99));
}

}  // namespace

int main() {
  qv::bench::allocate_as_the_application(qv::runtime::thread_budget::count());
  const std::filesystem::path log = qv::bench::ensure_generated_log();
  const std::filesystem::path cache = qv::bench::bench_dir() / "index-cache";
  ::setenv("HGT_QV_CACHE_DIR", cache.c_str(), 1);
  qv::bench::warm_page_cache(log);

  const double reference = qv::bench::command_seconds(fmt::format("wc -l '{}'", log.string()));
  std::uint64_t index_bytes = 0;
  std::uint64_t line_count = 0;
  double peak_rss = 0;
  // Best of three opens that each scan (no sidecar, none still being written) with `budget` threads.
  const auto index_seconds = [&](unsigned budget) {
    qv::runtime::thread_budget::set(budget);
    double best = 1e300;
    for (int run = 0; run < 3; ++run) {
      qv::index_cache::wait_for_background_writes();
      (void)qv::index_cache::clear_index_cache();
      best = std::min(best, qv::bench::time_seconds([&] {
                        auto manager = open_or_exit(log);
                        index_bytes = manager->index().memory_bytes();
                        line_count = manager->index().line_count();
                      }));
      if (peak_rss == 0) peak_rss = qv::bench::peak_rss_mb();  // one index alive, plus its pending sidecar write
    }
    qv::runtime::thread_budget::set(0);
    return best;
  };
  const double ours = index_seconds(0);
  const double ours_one_core = index_seconds(1);
  qv::index_cache::wait_for_background_writes();
  // Best of three opens that find the sidecar, with `budget` threads.
  const auto reopen_seconds = [&](unsigned budget) {
    qv::runtime::thread_budget::set(budget);
    const double best = qv::bench::best_seconds(3, [&] { open_or_exit(log); });
    qv::runtime::thread_budget::set(0);
    return best;
  };
  // A sidecar over its size cap is not written: the reopens then scan like the first open.
  const auto sidecars = qv::index_cache::index_cache_stats();
  qv::bench::print_figure("sidecars_kept", sidecars.ok() ? static_cast<double>(sidecars->fileCount) : 0.0);
  const double reopen = reopen_seconds(0);
  const double reopen_one_core = reopen_seconds(1);

  auto manager = open_or_exit(log);
  const int kRequests = qv::bench::full_or_quick(1000, 50);
  const std::uint64_t read_before = manager->bytes_read();
  const auto pages = page_latencies_ms(*manager, kRequests, 100, Read::kPaged, random_starts(*manager, 100));
  const double page_read_kb = static_cast<double>(manager->bytes_read() - read_before) / kRequests / 1024;
  // The viewer asks for a window of 3,000 lines around where the user jumps to.
  const auto viewer_jumps = page_latencies_ms(*manager, kRequests, 3000, Read::kPaged, random_starts(*manager, 3000));
  const auto scroll = page_latencies_ms(*manager, kRequests, 100, Read::kPaged, scrolling_starts(*manager, 100));
  const auto direct = page_latencies_ms(*manager, kRequests, 100, Read::kDirect, random_starts(*manager, 100));

  qv::bench::print_figure("lines", static_cast<double>(line_count));
  qv::bench::print_figure("index_s", ours);
  qv::bench::print_figure("wc_l_s", reference);
  qv::bench::print_ratio("index", ours, reference, 1.0);
  qv::bench::print_figure("index_1core_s", ours_one_core);
  qv::bench::print_ratio("index_1core", ours_one_core, reference, 1.2);
  qv::bench::print_figure("sidecar_reopen_s", reopen);
  qv::bench::print_ratio("sidecar_reopen_to_index", reopen, ours, 0.5);
  qv::bench::print_figure("sidecar_reopen_1core_s", reopen_one_core);
  qv::bench::print_ratio("sidecar_reopen_to_index_1core", reopen_one_core, ours_one_core, 0.3);
  print_percentiles("page", pages);
  qv::bench::print_figure("page_read_kb", page_read_kb);
  print_percentiles("viewer_jump", viewer_jumps);
  print_percentiles("scroll_page", scroll);
  print_percentiles("direct_page", direct);
  qv::bench::print_figure("peak_rss_mb", peak_rss);
  qv::bench::print_figure("index_bytes_per_line", static_cast<double>(index_bytes) / static_cast<double>(line_count));
  (void)qv::index_cache::clear_index_cache();
  return 0;
}
