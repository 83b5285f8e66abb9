// Sorting one million table rows by a numeric column (typed sort keys, stable) against `sort -g`
// of the same values.
#include "common/bench_util.h"
#include "common/log_generator.h"
#include "regex_analysis/model/table_view_order.h"

#include <fmt/format.h>

#include <fstream>
#include <numeric>
#include <random>

namespace {

using namespace qv::regex_analysis::model;

constexpr size_t kRows = 1'000'000;

}  // namespace

int main() {
  std::mt19937_64 random(42);
  std::vector<ResultLine> rows(kRows);
  const auto values_path = qv::bench::bench_dir() / "sort_values.txt";
  {
    std::ofstream values(values_path);
    for (auto& row : rows) {
      // Durations as logs print them: integers and decimals, some with exponents.
      const uint64_t r = random();
      std::string value = r % 3 == 0   ? std::to_string(r % 1000000)
                          : r % 3 == 1 ? fmt::format("{}.{:03}", r % 100000, (r >> 20) % 1000)
                                       : fmt::format("{}e{}", r % 1000, (r >> 30) % 10);
      row.display_text = "took " + value;
      row.captures = {"", value};
      values << value << '\n';
    }
  }
  TableColumnSpec column;
  column.header = "duration";
  column.capture_ref = "1";
  column.sort_type = ColumnSortType::Float;

  const double ours = qv::bench::best_seconds(3, [&] {
    std::vector<size_t> indices(kRows);
    std::iota(indices.begin(), indices.end(), size_t{0});
    sort_indices_by_column(indices, rows, column, false);
  });
  qv::bench::warm_page_cache(values_path);
  const double reference =
      qv::bench::command_seconds(fmt::format("LC_ALL=C sort -g '{}' > /dev/null", values_path.string()));

  qv::bench::print_figure("rows", static_cast<double>(kRows));
  qv::bench::print_figure("sort_s", ours);
  qv::bench::print_figure("sort_g_s", reference);
  qv::bench::print_ratio("sort", ours, reference);
  std::filesystem::remove(values_path);
  return 0;
}
