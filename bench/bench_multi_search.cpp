// A top-level search with extra patterns over the shared log ($QV_BENCH_LOG_MIB MiB, default
// 256) against the single-pattern search of its main pattern over the same file: both stream the
// file, so the extra patterns should cost little more than their own matching.
#include "common/bench_util.h"
#include "common/log_generator.h"
#include "file_model/buffer_manager.h"
#include "regex_analysis/engine/executor.h"

#include <cstdlib>
#include <filesystem>

namespace {

using namespace qv::bench;
namespace executor = qv::regex_analysis::executor;
namespace model = qv::regex_analysis::model;

const std::string kMain = "ERROR \\[payments\\].*duration_ms=([0-9]+)";
const std::vector<std::string> kExtra = {"status=500 duration_ms=(?<ms>[0-9]+)", "(?i)TIMEOUT after (\\d+)",
                                         "[a-z]{4,}=([0-9]{4})\\b"};

// The rows of a top-level search with the main pattern and `extra`.
std::size_t search(qv::file_model::TextBuffer& source, const std::string& path, const std::vector<std::string>& extra) {
  model::RegexTree tree;
  const std::string id = or_exit(tree.add_node("root", kMain, "", model::SearchType::Pcre2), "add node");
  tree.find_node(id)->extra_patterns = extra;
  const executor::CancelFlag cancel{false};
  or_exit(executor::run_from_node(tree, id, source, path, cancel, [](const std::string&) {}, {}), "run");
  return tree.find_node(id)->results.size();
}

std::uint64_t log_bytes() {
  const char* mib = std::getenv("QV_BENCH_LOG_MIB");
  return (mib ? std::strtoull(mib, nullptr, 10) : 256) << 20;
}

}  // namespace

int main() {
  const std::filesystem::path log = ensure_generated_log(log_bytes());
  auto source = or_exit(qv::file_model::BufferManager::open("bench", log), "open");
  warm_page_cache(log);
  std::size_t single_rows = 0;
  std::size_t multi_rows = 0;
  const double single = best_seconds(3, [&] { single_rows = search(*source, log.string(), {}); });
  const double multi = best_seconds(3, [&] { multi_rows = search(*source, log.string(), kExtra); });
  print_figure("single_pattern_rows", static_cast<double>(single_rows));
  print_figure("multi_pattern_rows", static_cast<double>(multi_rows));
  print_figure("single_pattern_s", single);
  print_figure("multi_pattern_s", multi);
  print_ratio("multi_pattern", multi, single, 3.0);
  return 0;
}
