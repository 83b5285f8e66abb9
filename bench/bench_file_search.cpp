// Whole-file search of an open log: search_file (regular expression) against grep -nE, and
// search_file_substring_lines (case-insensitive text) against grep -niF, on the generated log.
#include "common/bench_util.h"
#include "common/log_generator.h"
#include "file_model/buffer_manager.h"
#include "file_model/search_commands.h"
#include "file_model/session.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

constexpr const char* kFileId = "bench";
// Both engines get the same pattern text (no \d: grep -E has none).
constexpr const char* kPattern = "status=5[0-9][0-9] duration_ms=[0-9]{4}";
constexpr const char* kQuery = "error [payments]";
// GNU grep stops at the first hit when its output is /dev/null: make it print every line.
constexpr const char* kCountOutput = " | wc -l";

}  // namespace

int main() {
  const auto path = qv::bench::ensure_generated_log();
  qv::bench::warm_page_cache(path);
  const auto session = qv::file_model::make_session();
  auto buffer = qv::bench::or_exit(qv::file_model::BufferManager::open(kFileId, path), "open");
  session->lock().value()->insert(kFileId, std::move(buffer));

  uint64_t hits = 0;
  const double ours_regex = qv::bench::best_seconds(3, [&] {
    hits =
        qv::bench::or_exit(qv::search_commands::search_file(session, kFileId, kPattern, true, false, {}), "search_file")
            .totalMatches;
  });
  const std::string quoted = "'" + path.string() + "'";
  const double grep_regex =
      qv::bench::command_seconds(std::string("LC_ALL=C grep -nE '") + kPattern + "' " + quoted + kCountOutput);
  qv::bench::print_figure("search_file_hits", static_cast<double>(hits));
  qv::bench::print_figure("search_file_s", ours_regex);
  qv::bench::print_figure("grep_nE_s", grep_regex);
  qv::bench::print_ratio("search_file", ours_regex, grep_regex);

  uint64_t lines = 0;
  const double ours_text = qv::bench::best_seconds(3, [&] {
    lines = qv::bench::or_exit(qv::search_commands::search_file_substring_lines(session, kFileId, kQuery, true),
                               "search_file_substring_lines")
                .size();
  });
  const double grep_text =
      qv::bench::command_seconds(std::string("LC_ALL=C grep -niF '") + kQuery + "' " + quoted + kCountOutput);
  qv::bench::print_figure("search_substring_lines", static_cast<double>(lines));
  qv::bench::print_figure("search_substring_s", ours_text);
  qv::bench::print_figure("grep_niF_s", grep_text);
  qv::bench::print_ratio("search_substring", ours_text, grep_text);
  return 0;
}
