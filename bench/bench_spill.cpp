// Spilling one million result rows and paging them back: write throughput against dd copying the
// same bytes (both forced to storage), and the time of random 100-row pages.
#include "common/bench_util.h"
#include "common/log_generator.h"
#include "regex_analysis/model/spill_store.h"

#include <fmt/format.h>

#include <cstdio>
#include <random>

namespace {

namespace dr = qv::regex_analysis::disk_results;
using qv::regex_analysis::model::ResultLine;

// Must stay above kPageRows, since the page offsets in main are drawn modulo the difference of the
// two.
const size_t kRows = qv::bench::full_or_quick<size_t>(1'000'000, 20'000);
const size_t kPages = qv::bench::full_or_quick<size_t>(1'000, 50);
constexpr size_t kPageRows = 100;

// Rows as a search with three captures leaves them: a log line and its captured fields.
std::vector<ResultLine> make_rows() {
  // The fixed seed gives every run the same rows, so the spilled bytes stay comparable between
  // runs.
  std::mt19937_64 random(42);
  const char* levels[] = {"INFO", "WARN", "ERROR", "DEBUG"};
  std::vector<ResultLine> rows(kRows);
  for (size_t i = 0; i < kRows; ++i) {
    ResultLine& row = rows[i];
    const std::string level = levels[random() % 4];
    const std::string duration = std::to_string(random() % 100000);
    const std::string request = fmt::format("{:016x}", random());
    // Line numbers go up in steps of three, so a row's line number differs from its index after
    // the first: row 2 carries 6.
    row.set_line_number(qv::LineNumber(i * 3));
    // The time fields wrap separately instead of forming a real clock: row 3661 gets 04:01:01.661
    // and worker-13.
    row.set_display_text(
        fmt::format("2026-12-15T04:{:02}:{:02}.{:03}Z {} [worker-{}] request {} took {} us \"path=/api/v1/items\"",
                    i / 60 % 60, i % 60, i % 1000, level, i % 16, request, duration));
    // Slot 0 is left empty, so the three fields sit at captures 1 to 3.
    row.set_captures({"", level, request, duration});
  }
  return rows;
}

}  // namespace

int main() {
  const auto dir = qv::bench::bench_dir() / "spill";
  std::filesystem::create_directories(dir);
  const auto rows_path = dir / "bench.jsonl";
  const auto index_path = dir / "bench.jsonl.idx";
  const std::vector<ResultLine> rows = make_rows();

  dr::DiskResults handle;
  // Each pass writes to the same two paths; the handle kept from the last one serves the page
  // reads below.
  const double ours = qv::bench::best_seconds(3, [&] {
    auto written = dr::write_results(rows, rows_path, index_path);
    if (!written) {
      std::fprintf(stderr, "spill failed: %s\n", written.error().c_str());
      std::exit(1);
    }
    handle = written->first;
  });
  // Rows and index both count, because dd copies both and the two throughput figures divide the
  // same total.
  const double bytes =
      static_cast<double>(std::filesystem::file_size(rows_path) + std::filesystem::file_size(index_path));
  // With conv=fsync each dd flushes its copy before it exits, so the time includes reaching
  // storage. The copies land beside the originals in the same directory.
  const double reference =
      qv::bench::command_seconds(fmt::format("dd if='{0}' of='{0}.dd' bs=256K conv=fsync status=none && "
                                             "dd if='{1}' of='{1}.dd' bs=64K conv=fsync status=none",
                                             rows_path.string(), index_path.string()));

  std::mt19937_64 random(7);
  std::vector<double> pages;
  pages.reserve(kPages);
  for (size_t i = 0; i < kPages; ++i) {
    // The highest offset in a full run is 999,899, whose page ends at row 999,998, so a full page
    // always fits.
    const size_t offset = random() % (kRows - kPageRows);
    pages.push_back(1000 * qv::bench::time_seconds([&] {
                      const auto page = dr::read_rows(handle.jsonl_path, handle.index_path,
                                                      dr::view_indices_for_range(handle, offset, kPageRows));
                      // A failed or short read ends the run, as its time would not be that of a
                      // 100-row page.
                      if (!page || page->size() != kPageRows) std::exit(1);
                    }));
  }

  qv::bench::print_figure("rows", static_cast<double>(kRows));
  qv::bench::print_figure("spill_write_mb_s", bytes / ours / 1e6);
  qv::bench::print_figure("dd_mb_s", bytes / reference / 1e6);
  // dd only copies the bytes; the spill formats each row's JSON line and its index entry as well.
  qv::bench::print_ratio("spill_write", ours, reference, 1.5);
  qv::bench::print_figure("page_p50_ms", qv::bench::percentile(pages, 50));
  qv::bench::print_figure("page_p99_ms", qv::bench::percentile(pages, 99));
  // Also removes the .dd copies.
  std::filesystem::remove_all(dir);
  return 0;
}
