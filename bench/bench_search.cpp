// Root search over the shared 1 GiB log, each search kind against ripgrep (and grep) with the same
// pattern on the same file, warm page cache. Every figure is given twice: with the whole thread
// budget against the reference on all its threads, and with a budget of one (-threads=1) against
// the reference on one thread (`rg -j1`; grep has one anyway). We build a row per matching line,
// so the references print their matching lines (`-n`) into a pipe that counts them.
#include "common/bench_util.h"
#include "common/log_generator.h"
#include "file_model/buffer_manager.h"
#include "regex_analysis/engine/regex_search.h"
#include "runtime/thread_budget.h"

#include <fmt/format.h>

#include <cstdio>
#include <filesystem>

namespace {

using namespace qv::bench;
namespace executor = qv::regex_analysis::executor;
using qv::regex_analysis::model::SearchType;

// A pattern that starts with a literal and matches few lines, one without a literal to look for,
// and one that matches about a third of the lines.
const std::string kLiteral = "status=500 duration_ms=[0-9]+";
const std::string kNoLiteral = "[a-z]{4,}=[0-9]{4}\\b";
const std::string kThird = "duration_ms=([0-9]+)";

constexpr const char* kCountLines = " | wc -l";

struct Reference {
  std::string all_cores;  // the command before the pattern
  std::string one_core;
};

// ripgrep, with `options`, on all threads and on one; in the C locale like grep.
Reference ripgrep(const std::string& options) { return {"LC_ALL=C rg " + options, "LC_ALL=C rg -j1 " + options}; }

// GNU grep in the C locale (a UTF-8 locale makes it pathologically slow and flatters us).
Reference grep(const std::string& options) {
  const std::string command = "LC_ALL=C grep " + options;
  return {command, command};
}

std::size_t search_rows(qv::file_model::TextBuffer& source, const std::string& path, const std::string& pattern,
                        SearchType kind) {
  executor::RunStats stats;
  executor::CancelFlag cancel{false};
  const executor::ProgressFn progress = [](const std::string&) {};
  return or_exit(executor::search_root_file(pattern, kind, {source, path, stats, cancel, progress}), "search")
      .rows.size();
}

void compare_with(unsigned budget, qv::file_model::TextBuffer& source, const std::string& path, double megabytes,
                  const std::string& figure, const std::string& pattern, SearchType kind, const std::string& reference,
                  double target) {
  qv::runtime::thread_budget::set(budget);
  std::size_t rows = 0;
  // Best of three each: the machine is shared, and the least disturbed run is the comparable one.
  const double ours = best_seconds(3, [&] { rows = search_rows(source, path, pattern, kind); });
  qv::runtime::thread_budget::set(0);
  const double theirs = command_seconds(fmt::format("{} '{}' '{}'{}", reference, pattern, path, kCountLines), 3);
  print_figure(figure + "_rows", static_cast<double>(rows));
  print_figure(figure + "_line_share", static_cast<double>(rows) / static_cast<double>(source.metadata().lineCount));
  print_figure(figure + "_mb_per_s", megabytes / ours);
  print_figure(figure + "_reference_mb_per_s", megabytes / theirs);
  print_ratio(figure, ours, theirs, target);
}

void compare(qv::file_model::TextBuffer& source, const std::string& path, double megabytes, const std::string& figure,
             const std::string& pattern, SearchType kind, const Reference& reference, double one_core_target = 1.5) {
  // A row per line costs more than printing it: level on all cores, half as fast again on one.
  compare_with(0, source, path, megabytes, figure, pattern, kind, reference.all_cores, 1.0);
  compare_with(1, source, path, megabytes, figure + "_1core", pattern, kind, reference.one_core, one_core_target);
}

}  // namespace

int main() {
  const std::filesystem::path log = ensure_generated_log();
  const std::string path = log.string();
  const double megabytes = static_cast<double>(std::filesystem::file_size(log)) / 1e6;
  auto source = or_exit(qv::file_model::BufferManager::open("bench", log), "open");
  warm_page_cache(log);
  const Reference rg_n = ripgrep("--no-mmap -n");
  const Reference rg_pcre2_n = ripgrep("-P --no-mmap -n");
  compare(*source, path, megabytes, "search_literal", kLiteral, SearchType::Pcre2, rg_n);
  compare(*source, path, megabytes, "search_noliteral", kNoLiteral, SearchType::Pcre2, rg_n);
  compare(*source, path, megabytes, "search_third", kThird, SearchType::Pcre2, rg_n, 1.3);
  compare(*source, path, megabytes, "grep_literal", kLiteral, SearchType::Pcre2, grep("-nE"));
  compare(*source, path, megabytes, "grep_noliteral", kNoLiteral, SearchType::Pcre2, grep("-nE"));
  compare(*source, path, megabytes, "grep_third", kThird, SearchType::Pcre2, grep("-nE"));
  compare(*source, path, megabytes, "ripgrep_kind", kLiteral, SearchType::RipGrep, rg_n);
  compare(*source, path, megabytes, "ripgrep_pcre2_kind", kLiteral, SearchType::RipGrepPcre2, rg_pcre2_n);
  compare(*source, path, megabytes, "ripgrep_kind_noliteral", kNoLiteral, SearchType::RipGrep, rg_n);
  compare(*source, path, megabytes, "ripgrep_pcre2_kind_noliteral", kNoLiteral, SearchType::RipGrepPcre2, rg_pcre2_n);
  compare(*source, path, megabytes, "ripgrep_kind_third", kThird, SearchType::RipGrep, rg_n);
  compare(*source, path, megabytes, "ripgrep_pcre2_kind_third", kThird, SearchType::RipGrepPcre2, rg_pcre2_n);
  return 0;
}
