// Opening and paging the shared 1 GiB log: open+index against `wc -l`, reopening through the
// sidecar, random 100-line pages, peak memory and index bytes per line.
#include "common/bench_util.h"
#include "common/log_generator.h"
#include "file_model/buffer_manager.h"
#include "file_model/index_cache.h"

#include <fmt/format.h>

#include <cstdlib>
#include <random>

namespace {

using qv::file_model::BufferManager;
using qv::file_model::LineNumber;

std::unique_ptr<BufferManager> open_or_exit(const std::filesystem::path& log) {
  auto manager = BufferManager::open("bench", log);
  if (!manager.ok()) {
    fmt::print(stderr, "open failed: {}\n", manager.error());
    std::exit(1);
  }
  return std::move(manager).value();
}

std::vector<double> page_latencies_ms(BufferManager& manager, int requests, bool direct) {
  std::mt19937_64 random(42);
  const std::uint64_t lines = manager.metadata().lineCount;
  std::vector<double> out;
  out.reserve(requests);
  for (int i = 0; i < requests; ++i) {
    const LineNumber start(random() % (lines - 100));
    const double seconds = qv::bench::time_seconds([&] {
      auto page = direct ? manager.read_lines_direct(start, start + 100) : manager.get_lines(start, start + 100);
      if (!page.ok() || page->size() != 100) std::exit(1);
    });
    out.push_back(seconds * 1000);
  }
  return out;
}

}  // namespace

int main() {
  const std::filesystem::path log = qv::bench::ensure_generated_log();
  const std::filesystem::path cache = qv::bench::bench_dir() / "index-cache";
  ::setenv("HGT_QV_CACHE_DIR", cache.c_str(), 1);
  qv::bench::warm_page_cache(log);

  const double reference = qv::bench::command_seconds(fmt::format("wc -l '{}'", log.string()));
  std::uint64_t index_bytes = 0;
  std::uint64_t line_count = 0;
  double peak_rss = 0;
  double ours = 1e300;
  for (int run = 0; run < 3; ++run) {
    // Every run scans: no sidecar, none still being written.
    qv::index_cache::wait_for_background_writes();
    (void)qv::index_cache::clear_index_cache();
    ours = std::min(ours, qv::bench::time_seconds([&] {
                      auto manager = open_or_exit(log);
                      index_bytes = manager->index().memory_bytes();
                      line_count = manager->index().line_count();
                    }));
    if (run == 0) peak_rss = qv::bench::peak_rss_mb();  // one index alive, plus its pending sidecar write
  }
  qv::index_cache::wait_for_background_writes();
  const double reopen = qv::bench::best_seconds(3, [&] { open_or_exit(log); });

  auto manager = open_or_exit(log);
  const auto pages = page_latencies_ms(*manager, 1000, false);
  const auto direct = page_latencies_ms(*manager, 1000, true);

  qv::bench::print_figure("lines", static_cast<double>(line_count));
  qv::bench::print_figure("index_s", ours);
  qv::bench::print_figure("wc_l_s", reference);
  qv::bench::print_ratio("index", ours, reference);
  qv::bench::print_figure("sidecar_reopen_s", reopen);
  qv::bench::print_figure("page_p50_ms", qv::bench::percentile(pages, 50));
  qv::bench::print_figure("page_p99_ms", qv::bench::percentile(pages, 99));
  qv::bench::print_figure("direct_page_p50_ms", qv::bench::percentile(direct, 50));
  qv::bench::print_figure("direct_page_p99_ms", qv::bench::percentile(direct, 99));
  qv::bench::print_figure("peak_rss_mb", peak_rss);
  qv::bench::print_figure("index_bytes_per_line", static_cast<double>(index_bytes) / static_cast<double>(line_count));
  (void)qv::index_cache::clear_index_cache();
  return 0;
}
