// Whole-file search of an open log: search_file (regular expression) against grep -nE, and
// search_file_substring_lines (case-insensitive text) against grep -niF, on the generated log.
// Each figure is given twice: with the whole thread budget, and with a budget of one
// (-threads=1); grep has one thread either way.
#include "common/bench_util.h"
#include "common/log_generator.h"
#include "file_model/buffer_manager.h"
#include "file_model/search_commands.h"
#include "file_model/session.h"
#include "runtime/thread_budget.h"

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

namespace {

constexpr const char* kFileId = "bench";
// Both engines get the same pattern text (no \d: grep -E has none).
constexpr const char* kPattern = "status=5[0-9][0-9] duration_ms=[0-9]{4}";
constexpr const char* kQuery = "error [payments]";
// GNU grep stops at the first hit when its output is /dev/null: make it print every line.
constexpr const char* kCountOutput = " | wc -l";

// Times `search` (which answers its hit count) on all cores and on one, against `reference`.
void compare(const std::string& figure, const std::function<std::uint64_t()>& search, const std::string& reference) {
  const double theirs = qv::bench::command_seconds(reference + kCountOutput);
  for (const unsigned budget : {0u, 1u}) {
    const std::string name = budget == 0 ? figure : figure + "_1core";
    qv::runtime::thread_budget::set(budget);
    std::uint64_t hits = 0;
    const double ours = qv::bench::best_seconds(3, [&] { hits = search(); });
    qv::runtime::thread_budget::set(0);
    qv::bench::print_figure(name + "_hits", static_cast<double>(hits));
    qv::bench::print_figure(name + "_s", ours);
    qv::bench::print_ratio(name, ours, theirs, 1.0);
  }
  qv::bench::print_figure(figure + "_reference_s", theirs);
}

}  // namespace

int main() {
  const auto path = qv::bench::ensure_generated_log();
  qv::bench::warm_page_cache(path);
  const auto session = qv::file_model::make_session();
  auto buffer = qv::bench::or_exit(qv::file_model::BufferManager::open(kFileId, path), "open");
  session->lock().value()->insert(kFileId, std::move(buffer));
  const std::string quoted = "'" + path.string() + "'";

  compare(
      "search_file",
      [&] {
        return qv::bench::or_exit(qv::search_commands::search_file(session, kFileId, kPattern, true, false, {}),
                                  "search_file")
            .totalMatches;
      },
      std::string("LC_ALL=C grep -nE '") + kPattern + "' " + quoted);
  compare(
      "search_substring",
      [&] {
        return qv::bench::or_exit(qv::search_commands::search_file_substring_lines(session, kFileId, kQuery, true),
                                  "search_file_substring_lines")
            .size();
      },
      std::string("LC_ALL=C grep -niF '") + kQuery + "' " + quoted);
  return 0;
}
