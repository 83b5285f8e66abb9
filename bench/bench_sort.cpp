// Sorting one million table rows by a numeric column (typed sort keys, stable) against `sort -g`
// of the same values, and by a text column against the stable byte-order `sort -s`. Both sides
// sort the same keys: ours from the rows in memory, the reference from the values file in the page
// cache, its output discarded. Each figure is given with the whole thread budget against `sort` on
// as many threads, and with a budget of one against `sort --parallel=1`.
#include "common/bench_util.h"
#include "common/log_generator.h"
#include "regex_analysis/model/table_view_order.h"
#include "runtime/thread_budget.h"

#include <fmt/format.h>

#include <fstream>
#include <numeric>
#include <random>

namespace {

using namespace qv::regex_analysis::model;

const size_t kRows = qv::bench::full_or_quick<size_t>(1'000'000, 20'000);

// Seconds of sorting the rows by their first capture, best of three.
double sort_seconds(const std::vector<ResultLine>& rows, ColumnSortType sort_type) {
  TableColumnSpec column;
  column.header = "value";
  column.capture_ref = "1";
  column.sort_type = sort_type;
  return qv::bench::best_seconds(3, [&] {
    std::vector<size_t> indices(rows.size());
    std::iota(indices.begin(), indices.end(), size_t{0});
    sort_indices_by_column(indices, rows, column, false);
  });
}

// Fills the rows with one value each (made by `value_of` from a random number) and writes the
// values, one a line, for the reference.
template <typename ValueOf>
std::vector<ResultLine> make_rows(const std::filesystem::path& values_path, ValueOf&& value_of) {
  std::mt19937_64 random(42);
  std::vector<ResultLine> rows(kRows);
  std::ofstream values(values_path);
  for (auto& row : rows) {
    std::string value = value_of(random());
    row.set_display_text("took " + value);
    row.set_captures({"", value});
    values << value << '\n';
  }
  return rows;
}

// Ours against `sort <options>` of the values, on all threads and on one.
void compare(const std::string& figure, const std::vector<ResultLine>& rows, ColumnSortType sort_type,
             const std::filesystem::path& values_path, const std::string& options) {
  qv::bench::warm_page_cache(values_path);
  for (const unsigned budget : {0u, 1u}) {
    qv::runtime::thread_budget::set(budget);
    const double ours = sort_seconds(rows, sort_type);
    qv::runtime::thread_budget::set(0);
    const std::string parallel = budget == 1 ? " --parallel=1" : "";
    const double reference = qv::bench::command_seconds(
        fmt::format("LC_ALL=C sort {}{} '{}' > /dev/null", options, parallel, values_path.string()));
    const std::string name = budget == 1 ? figure + "_1core" : figure;
    qv::bench::print_figure(name + "_s", ours);
    qv::bench::print_figure(name + "_reference_s", reference);
    qv::bench::print_ratio(name, ours, reference, 1.0);
  }
}

}  // namespace

int main() {
  const auto values_path = qv::bench::bench_dir() / "sort_values.txt";
  qv::bench::print_figure("rows", static_cast<double>(kRows));
  // Durations as logs print them: integers and decimals, some with exponents.
  const auto numbers = make_rows(values_path, [](uint64_t r) {
    return r % 3 == 0   ? std::to_string(r % 1000000)
           : r % 3 == 1 ? fmt::format("{}.{:03}", r % 100000, (r >> 20) % 1000)
                        : fmt::format("{}e{}", r % 1000, (r >> 30) % 10);
  });
  compare("sort", numbers, ColumnSortType::Float, values_path, "-g");

  // Component and request names as logs print them.
  static const char* const kComponents[] = {"payments", "auth", "gateway", "scheduler", "cache", "billing"};
  const auto texts = make_rows(
      values_path, [](uint64_t r) { return fmt::format("{}-{:06x}", kComponents[r % 6], (r >> 8) % 0xffffff); });
  compare("sort_text", texts, ColumnSortType::String, values_path, "-s");
  std::filesystem::remove(values_path);
  return 0;
}
