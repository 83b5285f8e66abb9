// Root search over the shared 1 GiB log, each search kind against ripgrep (and grep) with the same
// pattern on the same file, warm page cache.
#include "common/bench_util.h"
#include "common/log_generator.h"
#include "file_model/buffer_manager.h"
#include "regex_analysis/engine/regex_search.h"

#include <fmt/format.h>

#include <cstdio>
#include <filesystem>

namespace {

using namespace qv::bench;
namespace executor = qv::regex_analysis::executor;
using qv::regex_analysis::model::SearchType;

// A pattern that starts with a literal, and one that has no literal to look for.
const std::string kLiteral = "status=500 duration_ms=[0-9]+";
const std::string kNoLiteral = "[a-z]{4,}=[0-9]{4}\\b";

std::size_t search_rows(file_model::TextBuffer& source, const std::string& path, const std::string& pattern,
                        SearchType kind) {
  executor::RunStats stats;
  executor::CancelFlag cancel{false};
  const executor::ProgressFn progress = [](const std::string&) {};
  auto found = executor::search_root_file(pattern, kind, {source, path, stats, cancel, progress});
  if (!found.ok()) {
    std::fprintf(stderr, "search failed: %s\n", found.error().c_str());
    std::exit(1);
  }
  return found->rows.size();
}

void compare(file_model::TextBuffer& source, const std::string& path, double megabytes, const std::string& figure,
             const std::string& pattern, SearchType kind, const std::string& reference) {
  std::size_t rows = 0;
  // Best of five each: the machine is shared, and the least disturbed run is the comparable one.
  const double ours = best_seconds(5, [&] { rows = search_rows(source, path, pattern, kind); });
  const double theirs = command_seconds(fmt::format("{} '{}' '{}'", reference, pattern, path), 5);
  print_figure(figure + "_rows", static_cast<double>(rows));
  print_figure(figure + "_mb_per_s", megabytes / ours);
  print_figure(figure + "_reference_mb_per_s", megabytes / theirs);
  print_ratio(figure, ours, theirs);
}

}  // namespace

int main() {
  const std::filesystem::path log = ensure_generated_log();
  const std::string path = log.string();
  const double megabytes = static_cast<double>(std::filesystem::file_size(log)) / 1e6;
  auto source = file_model::BufferManager::open("bench", log);
  if (!source.ok()) {
    std::fprintf(stderr, "open failed: %s\n", source.error().c_str());
    return 1;
  }
  warm_page_cache(log);
  compare(**source, path, megabytes, "search_literal", kLiteral, SearchType::Pcre2, "rg --no-mmap -c");
  compare(**source, path, megabytes, "search_noliteral", kNoLiteral, SearchType::Pcre2, "rg --no-mmap -c");
  compare(**source, path, megabytes, "grep_literal", kLiteral, SearchType::Pcre2, "grep -cE");
  compare(**source, path, megabytes, "grep_noliteral", kNoLiteral, SearchType::Pcre2, "grep -cE");
  compare(**source, path, megabytes, "ripgrep_kind", kLiteral, SearchType::RipGrep, "rg --no-mmap -n");
  compare(**source, path, megabytes, "ripgrep_pcre2_kind", kLiteral, SearchType::RipGrepPcre2, "rg -P --no-mmap -n");
  compare(**source, path, megabytes, "ripgrep_kind_noliteral", kNoLiteral, SearchType::RipGrep, "rg --no-mmap -n");
  compare(**source, path, megabytes, "ripgrep_pcre2_kind_noliteral", kNoLiteral, SearchType::RipGrepPcre2,
          "rg -P --no-mmap -n");
  return 0;
}
