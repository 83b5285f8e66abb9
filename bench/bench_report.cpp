// A PDF report over a node of 100,000 result lines and a 10,000-row table, generated through the
// report command's own path (template, tokens, layout, file), against pdftotext reading the same
// file back.
#include "common/bench_util.h"
#include "common/log_generator.h"
#include "regex_analysis/model/regex_tree.h"
#include "reports/report_fonts.h"
#include "reports/report_generation.h"

#include <fmt/format.h>

#include <cstdlib>
#include <random>

namespace {

using namespace qv::regex_analysis::model;
using namespace qv::reports;

constexpr size_t kLines = 100'000;
constexpr size_t kTableRows = 10'000;

std::string log_line(std::mt19937_64& random, size_t i) {
  static constexpr const char* kLevels[] = {"INFO", "WARN", "ERROR", "DEBUG"};
  static constexpr const char* kParts[] = {"http", "db", "cache", "auth", "queue"};
  const uint64_t r = random();
  return fmt::format("2026-12-15T10:{:02}:{:02}.{:03}Z {} [{}] request={:08x} took {}ms path=/api/v1/items/{}",
                     (i / 60) % 60, i % 60, r % 1000, kLevels[r % 4], kParts[(r >> 8) % 5],
                     static_cast<uint32_t>(r >> 16), (r >> 40) % 5000, i);
}

}  // namespace

int main() {
  set_bundle_resource_dir(QV_RESOURCE_DIR);
  const auto tmp = qv::bench::bench_dir() / "report";
  std::filesystem::create_directories(tmp);
  ::setenv("TMPDIR", tmp.c_str(), 1);

  std::mt19937_64 random(42);
  RegexTree tree;
  tree.session_id = "ra_bench";
  const std::string lines_node = tree.add_node("root", "x", "", SearchType::Pcre2).value();
  const std::string table_node = tree.add_node("root", "y", "", SearchType::Pcre2).value();
  {
    ResultRows::Block lines(kLines);
    for (size_t i = 0; i < kLines; ++i) lines[i].set_display_text(log_line(random, i));
    tree.find_node(lines_node)->results = std::move(lines);
    ResultRows::Block rows(kTableRows);
    for (size_t i = 0; i < kTableRows; ++i) {
      ResultLine::Parts row;
      row.display_text = log_line(random, i);
      row.captures = {"", i % 3 ? "INFO" : "WARN", fmt::format("{}", random() % 5000),
                      fmt::format("/api/v1/items/{}", i)};
      rows[i] = std::move(row);
    }
    RegexNode& table = *tree.find_node(table_node);
    table.results = std::move(rows);
    table.result_view = NodeResultView::Table;
    table.table_config =
        TableConfig{"t",
                    {{"Level", "$1", std::nullopt}, {"Took", "$2", std::nullopt}, {"Path", "$3", std::nullopt}},
                    std::nullopt,
                    false};
  }
  const std::string report = tree.add_report("root", "Bench").value();
  RegexNode& report_node = *tree.find_node(report);
  tree.find_node(report_node.children[0])->report_template_doc = fmt::format(
      "<h1>Bench</h1><p>{{{{report:searchResults nodeId=\"{}\"}}}}</p><p>{{{{report:searchResults "
      "nodeId=\"{}\"}}}}</p>",
      lines_node, table_node);

  std::string error;
  const double ours = qv::bench::best_seconds(2, [&] {
    auto generated = generate_report_internal(tree, tree.session_id, report, std::nullopt, std::nullopt);
    if (!generated) error = generated.error();
  });
  if (!error.empty()) {
    fmt::print(stderr, "report generation failed: {}\n", error);
    return 1;
  }
  const auto& state = *tree.find_node(report_node.children[1])->report_generated;
  if (state.error) fmt::print(stderr, "note: {}\n", *state.error);
  const std::string pdf = *state.pdf_path;
  const std::string info = qv::bench::command_output(fmt::format("pdfinfo '{}'", pdf));
  const auto pages_at = info.find("Pages:");
  const double pages = pages_at == std::string::npos ? 0 : std::atof(info.c_str() + pages_at + 6);
  const double reference = qv::bench::command_seconds(fmt::format("pdftotext -q '{}' -", pdf));

  qv::bench::print_figure("report_lines", static_cast<double>(kLines));
  qv::bench::print_figure("report_table_rows", static_cast<double>(kTableRows));
  qv::bench::print_figure("pdf_pages", pages);
  qv::bench::print_figure("pdf_mb", static_cast<double>(std::filesystem::file_size(pdf)) / (1 << 20));
  qv::bench::print_figure("report_pdf_s", ours);
  qv::bench::print_figure("pages_per_s", pages / ours);
  qv::bench::print_figure("peak_rss_mb", qv::bench::peak_rss_mb());
  qv::bench::print_figure("pdftotext_s", reference);
  qv::bench::print_ratio("report_pdf", ours, reference);
  std::filesystem::remove_all(tmp);
  return 0;
}
