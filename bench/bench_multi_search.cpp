// A top-level search with three extra patterns (one without any literal) over the shared 1 GiB log
// against ripgrep given the same four patterns (`rg --no-mmap -n -e P1 … -e P4` into a counting
// pipe): both print or keep every line that one of them matches. On the whole thread budget
// against ripgrep on all its threads, and on a budget of one against `rg -j1`.
#include "common/bench_util.h"
#include "common/log_generator.h"
#include "file_model/buffer_manager.h"
#include "regex_analysis/engine/executor.h"
#include "runtime/thread_budget.h"

#include <fmt/format.h>

#include <filesystem>

namespace {

using namespace qv::bench;
namespace executor = qv::regex_analysis::executor;
namespace model = qv::regex_analysis::model;

struct Pattern {
  std::string ours;
  std::string ripgrep;  // the same pattern in ripgrep's syntax (its named groups want `?P`)
};

const Pattern kMain = {"ERROR \\[payments\\].*duration_ms=([0-9]+)", "ERROR \\[payments\\].*duration_ms=([0-9]+)"};
const std::vector<Pattern> kExtra = {{"status=500 duration_ms=(?<ms>[0-9]+)", "status=500 duration_ms=(?P<ms>[0-9]+)"},
                                     {"(?i)TIMEOUT after (\\d+)", "(?i)TIMEOUT after (\\d+)"},
                                     {"[a-z]{4,}=([0-9]{4})\\b", "[a-z]{4,}=([0-9]{4})\\b"}};

// The rows of a top-level search with the main pattern and the extra ones.
std::size_t search(qv::file_model::TextBuffer& source, const std::string& path) {
  model::RegexTree tree;
  const std::string id = or_exit(tree.add_node("root", kMain.ours, "", model::SearchType::Pcre2), "add node");
  for (const Pattern& extra : kExtra) tree.find_node(id)->extra_patterns.push_back(extra.ours);
  const executor::CancelFlag cancel{false};
  or_exit(executor::run_from_node(tree, id, source, path, cancel, [](const std::string&) {}, {}), "run");
  return tree.find_node(id)->results.size();
}

std::string ripgrep(bool one_thread, const std::string& path) {
  std::string command = one_thread ? "LC_ALL=C rg -j1 --no-mmap -n" : "LC_ALL=C rg --no-mmap -n";
  command += fmt::format(" -e '{}'", kMain.ripgrep);
  for (const Pattern& extra : kExtra) command += fmt::format(" -e '{}'", extra.ripgrep);
  return command + fmt::format(" '{}' | wc -l", path);
}

}  // namespace

int main() {
  const std::filesystem::path log = ensure_generated_log();
  auto source = or_exit(qv::file_model::BufferManager::open("bench", log), "open");
  warm_page_cache(log);
  for (const unsigned budget : {0u, 1u}) {
    const std::string figure = budget == 1 ? "multi_pattern_1core" : "multi_pattern";
    qv::runtime::thread_budget::set(budget);
    std::size_t rows = 0;
    const double ours = best_seconds(3, [&] { rows = search(*source, log.string()); });
    qv::runtime::thread_budget::set(0);
    const std::string reference_command = ripgrep(budget == 1, log.string());
    const double reference = command_seconds(reference_command);
    print_figure(figure + "_rows", static_cast<double>(rows));
    print_figure(figure + "_reference_lines", std::stod(command_output(reference_command)));
    print_figure(figure + "_s", ours);
    print_figure(figure + "_reference_s", reference);
    print_ratio(figure, ours, reference, budget == 1 ? 1.5 : 0.5);
  }
  return 0;
}
