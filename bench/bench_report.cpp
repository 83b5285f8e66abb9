// A PDF report over a node of 100,000 result lines and a 10,000-row table, generated through the
// report command's own path (template, tokens, layout, file), against pdftotext reading the same
// file back; then a report over a node of 2 million lines, once spilled to disk and once in
// memory: pages per second and the memory the generation takes above what the process held
// before it; the same for a plain-text report over those lines, and for the PDF the editor's
// document makes of a table of 100,000 rows; and, in the real window, the HTML preview of a large
// report against its PDF. Sections by name ("pdf", "big", "text", "editor", "preview"); every
// section when none is named.
#include "bench_report_preview.h"
#include "common/bench_util.h"
#include "common/log_generator.h"
#include "regex_analysis/model/regex_tree.h"
#include "regex_analysis/model/spill_store.h"
#include "reports/report_fonts.h"
#include "reports/report_generation.h"
#include "reports/report_page.h"
#include "reports/report_settings_commands.h"
#include "reports/template_pdf.h"
#include "runtime/preferences.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>
#include <random>

namespace {

using namespace qv::regex_analysis::model;
using namespace qv::reports;

const size_t kLines = qv::bench::full_or_quick<size_t>(100'000, 2'000);
const size_t kTableRows = qv::bench::full_or_quick<size_t>(10'000, 500);
const size_t kBigLines = qv::bench::full_or_quick<size_t>(2'000'000, 20'000);
const size_t kEditorTableRows = qv::bench::full_or_quick<size_t>(100'000, 2'000);
constexpr double kSpilledPeakTargetMb = 256;

std::string log_line(std::mt19937_64& random, size_t i) {
  static constexpr const char* kLevels[] = {"INFO", "WARN", "ERROR", "DEBUG"};
  static constexpr const char* kParts[] = {"http", "db", "cache", "auth", "queue"};
  const uint64_t r = random();
  return fmt::format("2026-12-15T10:{:02}:{:02}.{:03}Z {} [{}] request={:08x} took {}ms path=/api/v1/items/{}",
                     (i / 60) % 60, i % 60, r % 1000, kLevels[r % 4], kParts[(r >> 8) % 5],
                     static_cast<uint32_t>(r >> 16), (r >> 40) % 5000, i);
}

// `count` rows of log lines shown as a table of three of their captures: level, time, path.
void fill_capture_table(RegexNode& table, size_t count, std::mt19937_64& random) {
  ResultRows::Block rows(count);
  for (size_t i = 0; i < count; ++i) {
    ResultLine::Parts row;
    row.display_text = log_line(random, i);
    row.captures = {"", i % 3 ? "INFO" : "WARN", fmt::format("{}", random() % 5000),
                    fmt::format("/api/v1/items/{}", i)};
    rows[i] = std::move(row);
  }
  table.results = std::move(rows);
  table.result_view = NodeResultView::Table;
  table.table_config =
      TableConfig{"t",
                  {{"Level", "$1", std::nullopt}, {"Took", "$2", std::nullopt}, {"Path", "$3", std::nullopt}},
                  std::nullopt,
                  false};
}

struct BigReport {
  double seconds = 0;
  double pages = 0;
  double peak_above_mb = 0;
};

// Reports in the body font of the default preferences.
std::string default_body_font() { return html_body_font_family(qv::prefs::Preferences{}); }

double pdf_pages(const std::string& pdf) {
  const std::string info = qv::bench::command_output(fmt::format("pdfinfo '{}'", pdf));
  const auto pages_at = info.find("Pages:");
  return pages_at == std::string::npos ? 0 : std::atof(info.c_str() + pages_at + 6);
}

// A report of one search-results token over `node`, generated once: its time, its pages and the
// peak memory above the process's before it.
BigReport big_report(RegexTree& tree, const std::string& node, ReportOutputFormat format = ReportOutputFormat::Pdf) {
  const std::string report = tree.add_report("root", "Big").value();
  tree.find_node(report)->report_output_format = format;
  const std::string template_node = tree.find_node(report)->children[0];
  tree.find_node(template_node)->report_template_doc =
      fmt::format("<h1>Big</h1><p>{{{{report:searchResults nodeId=\"{}\"}}}}</p>", node);
  qv::bench::reset_peak_rss();
  const double idle = qv::bench::rss_bytes();
  BigReport figures;
  figures.seconds = qv::bench::time_seconds([&] {
    auto generated =
        generate_report_internal(tree, tree.session_id, report, std::nullopt, std::nullopt, default_body_font());
    if (!generated) fmt::print(stderr, "report generation failed: {}\n", generated.error());
  });
  figures.peak_above_mb = (qv::bench::peak_rss_bytes() - idle) / (1 << 20);
  const auto& state = *tree.find_node(tree.find_node(report)->children[1])->report_generated;
  if (state.error) fmt::print(stderr, "note: {}\n", *state.error);
  if (state.pdf_path) figures.pages = pdf_pages(*state.pdf_path);
  return figures;
}

// The 2 million lines written to spill files a block at a time, as a run with disk storage does.
BigReport spilled_big_report(const std::filesystem::path& dir, ReportOutputFormat format = ReportOutputFormat::Pdf) {
  RegexTree tree;
  tree.session_id = "ra_bench_spilled";
  const std::string node = tree.add_node("root", "x", "", SearchType::Pcre2).value();
  auto writer = qv::bench::or_exit(
      qv::regex_analysis::disk_results::ResultsWriter::create(dir / "big.jsonl", dir / "big.jsonl.idx"), "spill");
  std::mt19937_64 random(7);
  constexpr size_t kBlock = 10'000;
  for (size_t start = 0; start < kBigLines; start += kBlock) {
    ResultRows::Block block(kBlock);
    for (size_t i = 0; i < kBlock; ++i) block[i].set_display_text(log_line(random, start + i));
    if (const qv::Status added = writer.add(std::move(block)); !added.ok()) {
      fmt::print(stderr, "spill: {}\n", added.error());
      std::exit(1);
    }
  }
  tree.find_node(node)->disk_results = qv::bench::or_exit(writer.commit(), "spill").first;
  return big_report(tree, node, format);
}

BigReport memory_big_report(ReportOutputFormat format = ReportOutputFormat::Pdf) {
  RegexTree tree;
  tree.session_id = "ra_bench_memory";
  const std::string node = tree.add_node("root", "x", "", SearchType::Pcre2).value();
  std::mt19937_64 random(7);
  ResultRows::Block lines(kBigLines);
  for (size_t i = 0; i < kBigLines; ++i) lines[i].set_display_text(log_line(random, i));
  tree.find_node(node)->results = std::move(lines);
  return big_report(tree, node, format);
}

// The PDF of an editor document holding one search-results token over a table of captures,
// through the route that prints it from the editor: its time, pages and peak above idle.
BigReport editor_table_report() {
  SessionRegistry sessions;
  qv::file_model::Session open_files;
  const std::string session_id = (*sessions.lock())->create_session("bench");
  std::string table_node;
  std::string report;
  {
    auto lock = sessions.lock();
    RegexTree& tree = (*lock)->get_session_mut(session_id)->tree;
    table_node = tree.add_node("root", "y", "", SearchType::Pcre2).value();
    std::mt19937_64 random(5);
    fill_capture_table(*tree.find_node(table_node), kEditorTableRows, random);
  }
  report = qv::bench::or_exit(ra_add_report(sessions, session_id, "Editor"), "report");
  const std::string editor_state =
      fmt::format(R"({{"root":{{"type":"root","children":[{{"type":"paragraph","children":[{{"type":"text","text":)"
                  R"("{{{{report:searchResults nodeId=\"{}\"}}}}"}}]}}]}}}})",
                  table_node);
  qv::bench::reset_peak_rss();
  const double idle = qv::bench::rss_bytes();
  BigReport figures;
  figures.seconds = qv::bench::time_seconds([&] {
    qv::bench::or_exit(ra_generate_pdf_from_editor_state(sessions, open_files, session_id, report, editor_state, {},
                                                         std::nullopt, std::nullopt),
                       "editor PDF");
  });
  figures.peak_above_mb = (qv::bench::peak_rss_bytes() - idle) / (1 << 20);
  figures.pages = pdf_pages((report_output_dir(session_id) / (report + "_generated.pdf")).string());
  return figures;
}

void print_big(const std::string& name, const BigReport& figures) {
  qv::bench::print_figure(name + "_report_s", figures.seconds);
  qv::bench::print_figure(name + "_pdf_pages", figures.pages);
  qv::bench::print_figure(name + "_pages_per_s", figures.pages / figures.seconds);
}

// The report of 100,000 lines and a 10,000-row table, against pdftotext reading it back.
int pdf_report() {
  std::mt19937_64 random(42);
  RegexTree tree;
  tree.session_id = "ra_bench";
  const std::string lines_node = tree.add_node("root", "x", "", SearchType::Pcre2).value();
  const std::string table_node = tree.add_node("root", "y", "", SearchType::Pcre2).value();
  {
    ResultRows::Block lines(kLines);
    for (size_t i = 0; i < kLines; ++i) lines[i].set_display_text(log_line(random, i));
    tree.find_node(lines_node)->results = std::move(lines);
    fill_capture_table(*tree.find_node(table_node), kTableRows, random);
  }
  const std::string report = tree.add_report("root", "Bench").value();
  RegexNode& report_node = *tree.find_node(report);
  tree.find_node(report_node.children[0])->report_template_doc = fmt::format(
      "<h1>Bench</h1><p>{{{{report:searchResults nodeId=\"{}\"}}}}</p><p>{{{{report:searchResults "
      "nodeId=\"{}\"}}}}</p>",
      lines_node, table_node);

  std::string error;
  const double ours = qv::bench::best_seconds(2, [&] {
    auto generated =
        generate_report_internal(tree, tree.session_id, report, std::nullopt, std::nullopt, default_body_font());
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
  qv::bench::print_ratio("report_pdf", ours, reference, 1.0);

  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> wanted(argv + 1, argv + argc);
  const auto runs = [&](const std::string& name) {
    return wanted.empty() || std::find(wanted.begin(), wanted.end(), name) != wanted.end();
  };
  set_bundle_resource_dir(QV_RESOURCE_DIR);
  const auto tmp = qv::bench::bench_dir() / "report";
  std::filesystem::create_directories(tmp);
  ::setenv("TMPDIR", tmp.c_str(), 1);
  if (runs("pdf") && pdf_report() != 0) return 1;

  qv::bench::print_figure("big_report_lines", static_cast<double>(kBigLines));
  if (runs("big")) {
    // The spilled node first, while the process holds little.
    const BigReport spilled = spilled_big_report(tmp);
    const BigReport in_memory = memory_big_report();
    print_big("spilled", spilled);
    print_big("memory", in_memory);
    fmt::print("spilled_peak_above_idle_mb: {:.1f} (target <= {:.0f})\n", spilled.peak_above_mb, kSpilledPeakTargetMb);
    qv::bench::print_figure("memory_peak_above_idle_mb", in_memory.peak_above_mb);
  }
  if (runs("text")) {
    const BigReport spilled = spilled_big_report(tmp, ReportOutputFormat::PlainText);
    const BigReport in_memory = memory_big_report(ReportOutputFormat::PlainText);
    qv::bench::print_figure("spilled_text_report_s", spilled.seconds);
    qv::bench::print_figure("memory_text_report_s", in_memory.seconds);
    fmt::print("spilled_text_peak_above_idle_mb: {:.1f} (target <= {:.0f})\n", spilled.peak_above_mb,
               kSpilledPeakTargetMb);
    qv::bench::print_figure("memory_text_peak_above_idle_mb", in_memory.peak_above_mb);
  }
  if (runs("editor")) {
    const BigReport editor = editor_table_report();
    qv::bench::print_figure("editor_table_rows", static_cast<double>(kEditorTableRows));
    print_big("editor_table", editor);
    fmt::print("editor_table_peak_above_idle_mb: {:.1f} (target <= {:.0f})\n", editor.peak_above_mb,
               kSpilledPeakTargetMb);
  }
  if (runs("preview")) {
#ifdef QV_BENCH_REPORT_PREVIEW
    if (qv::bench::preview_report(tmp) != 0) return 1;
#else
    fmt::print(stderr, "preview: needs the window and its test harness (a build with the tests)\n");
#endif
  }
  std::filesystem::remove_all(tmp);
  return 0;
}
