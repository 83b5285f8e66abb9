/*
 * Generates the enabled reports of a tree, on a pool of threads or one after another, and records
 * the outcomes. The two steps are kept apart: generate_report_results only reads its tree and
 * fills a vector, and apply_report_results then changes a tree on the calling thread. The callers
 * differ in the trees they use: one tree for both steps, a tree handed to a callback later, or a
 * copy first and then the session's own.
 */
#include "reports/report_batch.h"

#include "reports/report_page.h"
#include "runtime/preferences.h"
#include "runtime/thread_budget.h"

#include <fmt/format.h>
#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>
#include <system_error>
#include <thread>

namespace qv::reports {

using regex_analysis::SessionRegistry;
using regex_analysis::with_session;
using regex_analysis::model::NodeKind;
using regex_analysis::model::RegeneratedReports;
using regex_analysis::model::RegexTree;
using regex_analysis::model::ReportRegenerationRequest;

// Takes only direct children of the root, in their order there. Ids that find no node are passed
// over, and a tree without its root node gives an empty list.
std::vector<std::string> batch_report_ids(const RegexTree& tree) {
  std::vector<std::string> ids;
  const auto* root = tree.find_node(tree.root_id);
  if (!root) return ids;
  for (const auto& id : root->children) {
    const auto* node = tree.find_node(id);
    if (node && node->node_kind == NodeKind::Report && node->enabled) ids.push_back(id);
  }
  return ids;
}

// The threads draw indexes from one shared counter, so each index below count is worked once and a
// slow report holds up only its own thread. Fewer threads than asked for still finish the whole
// count. An error is returned only when no thread started; no work was done then, and the caller
// can run all of it.
Status run_report_pool(size_t count, size_t threads, const std::function<void(size_t)>& work) {
  std::atomic<size_t> next{0};
  std::vector<std::thread> pool;
  std::string failure;
  for (size_t index = 0; index < threads; ++index) {
    try {
      // next and work are held by reference, which the join below keeps valid for as long as the
      // threads run; index is copied because the loop changes it.
      pool.emplace_back([&next, &work, count, index] {
        const std::string name = fmt::format("report-gen-{}", index);
        // Linux takes names of at most 15 characters: the 11 of the prefix leave room for a
        // four-digit index.
        pthread_setname_np(pthread_self(), name.c_str());
        for (size_t i = next++; i < count; i = next++) work(i);
      });
    } catch (const std::system_error& e) {
      failure = e.what();
      break;
    }
  }
  for (auto& thread : pool) thread.join();
  if (pool.empty()) return errorf("could not start a worker thread: {}", failure);
  if (!failure.empty()) {
    std::fprintf(stderr, "[reports] the report pool has %zu of %zu threads (%s)\n", pool.size(), threads,
                 failure.c_str());
  }
  return success();
}

std::vector<ReportGenWorkerResult> generate_report_results(
    const RegexTree& tree, const std::vector<std::string>& report_ids, const std::string& session_id,
    const std::optional<std::string>& log_path, const std::optional<std::string>& autosave_base_dir,
    std::string_view body_font, bool parallel, uint64_t worker_limit) {
  // Sized up front so that each call writes its own slot without a lock, and the results follow
  // report_ids in whatever order the reports finish.
  std::vector<ReportGenWorkerResult> results(report_ids.size());
  const auto work = [&](size_t i) {
    results[i] = generate_report_worker(tree, session_id, report_ids[i], log_path, autosave_base_dir, body_font);
  };
  // A limit of 0 means the thread budget. Three reports under a limit of 8 get three threads; one
  // report, or a limit of 1, runs on the calling thread.
  const uint64_t limit = worker_limit > 0 ? worker_limit : runtime::thread_budget::count();
  const size_t pool_size = static_cast<size_t>(std::min<uint64_t>(report_ids.size(), limit));
  if (parallel && pool_size >= 2) {
    Status pooled = run_report_pool(report_ids.size(), pool_size, work);
    if (pooled.ok()) return results;
    std::fprintf(stderr, "[reports] failed to build the report thread pool (%s); generating sequentially\n",
                 pooled.error().c_str());
  }
  for (size_t i = 0; i < report_ids.size(); ++i) work(i);
  return results;
}

ReportBatchCounts apply_report_results(RegexTree& tree, const std::vector<ReportGenWorkerResult>& results) {
  ReportBatchCounts counts;
  for (const auto& result : results) {
    apply_report_gen_result(tree, result, true);
    ++(std::holds_alternative<ReportGenSuccess>(result) ? counts.generated : counts.failed);
  }
  return counts;
}

ReportBatchCounts generate_all_reports_internal(RegexTree& tree, const std::string& session_id,
                                                const std::optional<std::string>& log_path,
                                                const std::optional<std::string>& autosave_base_dir,
                                                std::string_view body_font, bool parallel, uint64_t worker_limit) {
  const std::vector<std::string> ids = batch_report_ids(tree);
  if (ids.empty()) return {};
  return apply_report_results(tree, generate_report_results(tree, ids, session_id, log_path, autosave_base_dir,
                                                            body_font, parallel, worker_limit));
}

regex_analysis::model::RegenerateReports run_report_step(std::shared_ptr<const prefs::PrefsProvider> preferences) {
  return [preferences = std::move(preferences)](const RegexTree& ran, const ReportRegenerationRequest& request) {
    const std::vector<std::string> ids = batch_report_ids(ran);
    if (ids.empty()) return RegeneratedReports{};
    // Shared because the record callback outlives this call: it keeps the results alive until a
    // tree is there to take them.
    auto results = std::make_shared<std::vector<ReportGenWorkerResult>>(
        generate_report_results(ran, ids, request.session_id, request.log_path, request.autosave_base_dir,
                                html_body_font_family(preferences->current()), request.parallel, request.worker_limit));
    RegeneratedReports out;
    for (const auto& result : *results)
      ++(std::holds_alternative<ReportGenSuccess>(result) ? out.generated : out.failed);
    out.record = [results](RegexTree& tree) { apply_report_results(tree, *results); };
    return out;
  };
}

Status ra_generate_reports(SessionRegistry& sessions, file_model::Session& open_files,
                           const prefs::PrefsProvider& preferences, const std::string& session_id,
                           const std::optional<std::string>& autosave_base_dir, std::optional<bool> parallel_enabled,
                           std::optional<uint64_t> max_parallel_workers) {
  QV_TRY_ASSIGN(const std::optional<std::string> log_path, resolve_session_log_path(session_id, sessions, open_files));
  const std::string body_font = html_body_font_family(preferences.current());
  // Reports are generated from this copy and outside with_session, so the long part does not run
  // within session access; only the results go into the session's tree.
  QV_TRY_ASSIGN(const RegexTree tree, regex_analysis::copy_session_tree(sessions, session_id));
  const std::vector<std::string> ids = batch_report_ids(tree);
  if (ids.empty()) return success();
  const std::vector<ReportGenWorkerResult> results =
      generate_report_results(tree, ids, session_id, log_path, autosave_base_dir, body_font,
                              parallel_enabled.value_or(true), max_parallel_workers.value_or(0));
  return with_session(sessions, session_id, [&](auto& entry) -> Status {
    apply_report_results(entry.tree, results);
    return success();
  });
}

}  // namespace qv::reports
