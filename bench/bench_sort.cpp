// Sorting one million table rows by a numeric column (typed sort keys, stable) against `sort -g`
// of the same values, and by a text column against the stable byte-order `sort -s`. Both sides
// sort the same keys: ours from the rows in memory, the reference from the values file in the page
// cache, its output discarded. Each figure is given with the whole thread budget against `sort` on
// as many threads, and with a budget of one against `sort --parallel=1`.
// Then the search of a four-column table of a million rows for a text, ignoring case, through the
// command the table's search box runs, against rg and ugrep counting the lines that hold it in a
// file of the same cells (one row a line, the cells between tabs) in the page cache: once for a
// text of the first column that a sixth of the rows hold, once for one that few rows hold, so
// that every cell of nearly every row is read.
#include "common/bench_util.h"
#include "common/log_generator.h"
#include "regex_analysis/commands/table_view_commands.h"
#include "regex_analysis/model/session_registry.h"
#include "regex_analysis/model/table_view_order.h"
#include "runtime/thread_budget.h"

#include <fmt/format.h>

#include <fstream>
#include <numeric>
#include <random>
#include <utility>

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

// A node of `kRows` rows shown as a table of four captures, in a session of its own, and the same
// cells written one row a line for the references.
struct SearchedTable {
  qv::regex_analysis::SessionRegistry registry;
  std::string session;
  std::string node;
};

void fill_searched_table(SearchedTable& table, const std::filesystem::path& cells_path) {
  static const char* const kComponents[] = {"payments", "auth", "gateway", "scheduler", "cache", "billing"};
  static const char* const kResources[] = {"orders", "users", "carts", "invoices", "sessions"};
  std::mt19937_64 random(7);
  std::vector<ResultLine> rows(kRows);
  std::ofstream cells(cells_path);
  for (auto& row : rows) {
    const uint64_t r = random();
    // One request in a thousand goes to the export route.
    const std::string path = r % 1000 == 0 ? fmt::format("/api/v2/export/{}", r % 100000)
                                           : fmt::format("/api/v{}/{}/{}", r % 3 + 1, kResources[r % 5], r % 100000);
    const std::vector<std::string> captures = {kComponents[r % 6], path, std::to_string(200 + (r >> 8) % 4 * 100),
                                               std::to_string((r >> 16) % 5000)};
    row.set_display_text(
        fmt::format("[{}] GET {} status={} duration_ms={}", captures[0], captures[1], captures[2], captures[3]));
    row.set_captures({"", captures[0], captures[1], captures[2], captures[3]});
    cells << fmt::format("{}\t{}\t{}\t{}\n", captures[0], captures[1], captures[2], captures[3]);
  }
  auto sessions = table.registry.lock();
  table.session = (*sessions)->create_session("bench");
  auto& tree = (*sessions)->get_session_mut(table.session)->tree;
  table.node = qv::bench::or_exit(tree.add_node("root", "table", "", SearchType::Pcre2), "add node");
  RegexNode& node = *tree.find_node(table.node);
  node.results = std::move(rows);
  node.result_view = NodeResultView::Table;
  TableConfig config;
  int capture = 1;
  for (const char* header : {"Component", "Path", "Status", "Ms"})
    config.columns.push_back({header, std::to_string(capture++), std::nullopt});
  node.table_config = std::move(config);
}

// The table searched for `query` through the command, on all threads and on one, against rg and
// ugrep on as many.
void compare_search(const std::string& figure, SearchedTable& table, const std::string& query,
                    const std::filesystem::path& cells_path) {
  qv::bench::warm_page_cache(cells_path);
  for (const unsigned budget : {0u, 1u}) {
    qv::runtime::thread_budget::set(budget);
    size_t hits = 0;
    const double ours = qv::bench::best_seconds(3, [&] {
      hits = qv::bench::or_exit(qv::regex_analysis::commands::ra_table_view_text_search(table.session, table.node,
                                                                                        query, true, table.registry),
                                "table search")
                 .size();
    });
    qv::runtime::thread_budget::set(0);
    const std::string name = budget == 1 ? figure + "_1core" : figure;
    qv::bench::print_figure(name + "_hits", static_cast<double>(hits));
    qv::bench::print_figure(name + "_s", ours);
    const std::string rg = budget == 1 ? "rg -j1" : "rg";
    const std::string ugrep = budget == 1 ? "ugrep -J1" : "ugrep";
    for (const auto& [tool, command] : {std::pair{"rg", rg + " --no-mmap"}, std::pair{"ugrep", ugrep}}) {
      const std::string search = fmt::format("LC_ALL=C {} -c -F -i '{}' '{}'", command, query, cells_path.string());
      qv::bench::print_figure(fmt::format("{}_{}_lines", name, tool), std::stod(qv::bench::command_output(search)));
      const double reference = qv::bench::command_seconds(search);
      qv::bench::print_figure(fmt::format("{}_{}_s", name, tool), reference);
      qv::bench::print_ratio(fmt::format("{}_vs_{}", name, tool), ours, reference, 1.0);
    }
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

  const auto cells_path = qv::bench::bench_dir() / "table_search_cells.txt";
  SearchedTable table;
  fill_searched_table(table, cells_path);
  compare_search("table_search", table, "PAYMENTS", cells_path);
  compare_search("table_search_rare", table, "Export", cells_path);
  std::filesystem::remove(cells_path);
  return 0;
}
