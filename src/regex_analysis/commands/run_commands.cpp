#include "regex_analysis/commands/run_commands.h"

#include "base/fresh_memory.h"
#include "base/memory_release.h"
#include "file_model/backing_file.h"
#include "json/read.h"
#include "regex_analysis/commands/table_view_commands.h"
#include "regex_analysis/engine/executor.h"
#include "regex_analysis/model/run_merge.h"
#include "regex_analysis/model/spill_files.h"
#include "regex_analysis/model/table_view_order.h"
#include "runtime/async_runtime.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <string>
#include <utility>
#include <vector>

namespace qv::regex_analysis::commands {
namespace {

using executor::RunStats;

// Replaces the session's status text; a poisoned lock drops the text.
void set_status(RunControl& control, const std::string& session_id, std::string text) {
  auto lock = control.lock();
  if (lock) (*lock)->statuses[session_id] = std::move(text);
}

// Spill settings for the copy, or the message why results stay in memory.
std::optional<std::string> configure_spill(model::RegexTree& copy, const RunRequest& request) {
  if (!request.spill_enabled) return std::nullopt;
  if (!request.spill_dir || request.spill_dir->empty()) {
    return "Disk storage is enabled but no spill directory has been set — results will stay in memory. Set a "
           "directory in Preferences → Spill directory.";
  }
  const std::string& dir = *request.spill_dir;
  if (Status writable = disk_results::verify_write_access(dir); !writable.ok()) {
    return fmt::format(
        "Spill directory '{}' is not accessible: {} — results will stay in memory. Check Preferences → Spill "
        "directory.",
        dir, writable.error());
  }
  copy.spill_config = disk_results::SpillConfig{dir, static_cast<size_t>(request.spill_threshold)};
  return std::nullopt;
}

// Replaced rows that leave at least this much in the allocator's free lists are worth the walk
// over its arenas that gives their pages back (a walk of a tenth of a second and more on a busy
// machine). Rows made in regions give theirs back as they are freed; what a large search's
// threads leave in the arenas (each thread's first region's worth, small row lists) stays below.
constexpr std::size_t kArenaBytesWorthReturning = std::size_t{16} << 20;

std::string internal_error_wording(const std::optional<std::string>& message) {
  return message ? fmt::format("Internal error during analysis: {}", *message)
                 : "Internal error during analysis (unknown panic)";
}

executor::RunSettings engine_settings(const RunRequest& request) {
  return {request.parallel_enabled, static_cast<size_t>(request.max_parallel_workers), request.max_results_per_node};
}

// Removes the session's status text when the run ends, however it ends: a status left behind by a
// run that failed early would read as a run still preparing. A poisoned lock skips it.
class StatusClearer {
 public:
  StatusClearer(std::shared_ptr<RunControl> control, std::string session_id)
      : control_(std::move(control)), session_id_(std::move(session_id)) {}
  StatusClearer(const StatusClearer&) = delete;
  StatusClearer& operator=(const StatusClearer&) = delete;
  ~StatusClearer() {
    if (auto lock = control_->lock()) (*lock)->clear_status(session_id_);
  }

 private:
  std::shared_ptr<RunControl> control_;
  std::string session_id_;
};

// The report states go into the live tree after the hand-back, which merges only what the run
// itself produced.
void record_reports(SessionRegistry& sessions, const std::string& session_id,
                    const model::RegeneratedReports& reports) {
  auto lock = sessions.lock();
  if (!lock) return;
  if (session::SessionEntry* entry = (*lock)->get_session_mut(session_id)) reports.record(entry->tree);
}

std::size_t in_memory_rows(const model::RegexTree& tree) {
  std::size_t rows = 0;
  for (const auto& [id, node] : tree.nodes) rows += node.results.size();
  return rows;
}

bool holds_spilled_rows(const model::RegexTree& tree) {
  return std::any_of(tree.nodes.begin(), tree.nodes.end(),
                     [](const auto& entry) { return entry.second.disk_results.has_value(); });
}

// What the session's tree holds once the run's rows are merged in, and the rows the run
// replaced there, whose last references these may be: they are freed outside the registry's lock.
struct HeldRows {
  std::size_t in_memory = 0;
  bool spilled = false;  // some node's rows are on disk
  std::vector<model::ResultRows> replaced;
  std::size_t replaced_list_bytes = 0;  // of the replaced row lists that the arenas hold
};

// The session's rows of the nodes whose rows the run replaced in its copy, by node id.
std::vector<std::pair<std::string, model::ResultRows>> rows_the_run_replaced(const model::RegexTree& live,
                                                                             const RunCopy& copy) {
  std::vector<std::pair<std::string, model::ResultRows>> rows;
  for (const auto& [id, ran] : copy.tree.nodes) {
    const model::RegexNode* was = copy.before.find_node(id);
    const model::RegexNode* held = live.find_node(id);
    if (was == nullptr || held == nullptr || held->results.empty() || ran.results_revision == was->results_revision)
      continue;
    rows.emplace_back(id, held->results);
  }
  return rows;
}

// A run writes a node's spill files in the order it found the rows: the table's stored sort and
// filters are applied to them again, as they apply to rows in memory on every read. Nodes whose
// rows the run did not replace keep their files as they are.
void shape_respilled_tables(model::RegexTree& tree, const model::RegexTree& before) {
  for (const auto& [id, node] : tree.nodes) {
    if (!node.disk_results || !model::table_view_shapes_rows(node)) continue;
    const model::RegexNode* was = before.find_node(id);
    if (was != nullptr && was->results_revision == node.results_revision) continue;
    // A failure leaves the rows in found order, as the run wrote them.
    (void)apply_table_view_state(tree, id, *node.table_config->view_state);
  }
}

Result<HeldRows> merge_into_session(SessionRegistry& sessions, const std::string& session_id, RunCopy& copy,
                                    RunResults results) {
  auto lock = sessions.lock();
  if (!lock) return std::move(lock).take_error();
  session::SessionEntry* entry = (*lock)->get_session_mut(session_id);
  if (entry == nullptr) return errorf("Session '{}' not found while finalizing run", session_id);
  if (entry->file_id != copy.file_id) {
    return errorf("Session '{}' target file changed during run (expected '{}', now '{}')", session_id, copy.file_id,
                  entry->file_id);
  }
  if (results == RunResults::Drop) return HeldRows{in_memory_rows(entry->tree), holds_spilled_rows(entry->tree), {}, 0};
  std::vector<std::pair<std::string, model::ResultRows>> old_rows = rows_the_run_replaced(entry->tree, copy);
  model::merge_run_results(entry->tree, copy.before, copy.tree);
  shape_respilled_tables(entry->tree, copy.before);
  HeldRows held{in_memory_rows(entry->tree), holds_spilled_rows(entry->tree), {}, 0};
  for (auto& [id, rows] : old_rows) {
    const model::RegexNode* now = entry->tree.find_node(id);
    if (now != nullptr && now->results.shares_block_with(rows)) continue;  // kept: edited during the run
    if (const std::size_t bytes = rows.list_bytes(); comes_from_arenas(bytes)) {
      held.replaced_list_bytes += bytes;
    }
    held.replaced.push_back(std::move(rows));
  }
  return held;
}

}  // namespace

Result<RunRequest> read_run_settings(const json::Value& settings) {
  QV_TRY_ASSIGN(const json::RecordReader record,
                json::RecordReader::open(settings, "RunSettings",
                                         {"parallelEnabled", "maxParallelWorkers", "reportAutosaveBaseDir",
                                          "maxResultsPerNode", "spillEnabled", "spillThreshold", "spillDir"}));
  RunRequest request;
  QV_TRY_STATUS(record.nullable("parallelEnabled", request.parallel_enabled, json::read_bool));
  QV_TRY_STATUS(record.nullable("maxParallelWorkers", request.max_parallel_workers, json::read_u64));
  QV_TRY_STATUS(record.nullable("reportAutosaveBaseDir", request.report_autosave_base_dir, json::read_string));
  QV_TRY_STATUS(record.nullable("maxResultsPerNode", request.max_results_per_node, json::read_u64));
  QV_TRY_STATUS(record.nullable("spillEnabled", request.spill_enabled, json::read_bool));
  QV_TRY_STATUS(record.nullable("spillThreshold", request.spill_threshold, json::read_u64));
  QV_TRY_STATUS(record.nullable("spillDir", request.spill_dir, json::read_string));
  return request;
}

Result<RunCopy> take_run_copy(SessionRegistry& sessions, const std::string& session_id) {
  RunCopy copy;
  {
    auto lock = sessions.lock();
    if (!lock) return std::move(lock).take_error();
    const session::SessionEntry* entry = (*lock)->get_session_mut(session_id);
    if (entry == nullptr) return session_not_found(session_id);
    copy.file_id = entry->file_id;
    copy.before = entry->tree;
  }
  copy.rows_held = in_memory_rows(copy.before);
  copy.tree = copy.before;
  // The merge tells what the run changed by revision, never by the rows themselves.
  for (auto& [id, node] : copy.before.nodes) node.results.clear();
  return copy;
}

Status hand_back_run(SessionRegistry& sessions, const std::string& session_id, RunCopy copy, RunResults results) {
  Result<HeldRows> held = merge_into_session(sessions, session_id, copy, results);
  if (!held.ok() || results == RunResults::Drop) model::drop_run_results(copy.before, copy.tree);
  // The session held the rows the run replaced until now, beside the new ones; here their last
  // references go (or, when the session refused the run, the copy's to the run's own rows), outside
  // the registry's lock. Their memory goes back to the system when they left much of it in the
  // allocator's free lists (it would otherwise stay resident beside the new rows until a later run
  // reuses it), when the session now holds fewer rows than before, or holds spilled rows: those
  // live on disk, and what the run read back from spill files and queued for writing them is not
  // reused by rows held (kept, a child search of a spilled parent left a gigabyte resident). A run
  // that added rows gives back what it built them with (row pieces, parent rows), freed between
  // them, as replaced memory: kept across several arenas, a chain of twelve searches held a third
  // more than its rows. A run that leaves as many rows in memory as it found keeps the rest for
  // the next run.
  const std::size_t rows_held_before = copy.rows_held;
  const std::size_t freed_before = model::row_bytes_freed_to_allocator_here();
  if (held.ok()) held->replaced.clear();
  copy = RunCopy{};
  const std::size_t left_in_arenas =
      (held.ok() ? held->replaced_list_bytes : 0) + model::row_bytes_freed_to_allocator_here() - freed_before;
  if (!held.ok() || left_in_arenas >= kArenaBytesWorthReturning || held->in_memory < rows_held_before ||
      held->spilled) {
    return_free_memory_to_system();
  } else if (held->in_memory > rows_held_before) {
    return_replaced_memory_to_system();
  }
  if (!held.ok()) return std::move(held).take_error();
  return success();
}

Result<RunLease> RunLease::start(const RunStates& states, const std::string& session_id, RunCopy copy,
                                 const std::optional<std::string>& status) {
  QV_TRY_ASSIGN(file_model::DetachedBufferGuard source,
                file_model::DetachedBufferGuard::detach(states.files, copy.file_id));
  run_control::CancelFlag cancel;
  {
    auto control = states.run_control->lock();
    if (!control) return std::move(control).take_error();
    cancel = (*control)->get_or_create(session_id);
    cancel->store(false);
    if (status) (*control)->statuses[session_id] = *status;
  }
  return RunLease(states.sessions, session_id, std::move(copy), std::move(source), std::move(cancel));
}

bool RunLease::cancelled() const { return executor::is_cancelled(*cancel_); }

Result<RunStats> RunLease::run(const std::string& from_node, const std::optional<std::string>& source_path,
                               const executor::ProgressFn& progress, const executor::RunSettings& settings,
                               EscapeWording wording) {
  try {
    return executor::run_from_node(copy_.tree, from_node, source_.buffer(), source_path, *cancel_, progress, settings);
  } catch (const std::exception& e) {
    return error(ErrorKind::Escaped, wording(e.what()));
  } catch (...) {
    return error(ErrorKind::Escaped, wording(std::nullopt));
  }
}

std::optional<std::string> RunLease::growth_notice() {
  const std::optional<std::string> path = file_model::backing_file_path(source_.buffer());
  if (!path) return std::nullopt;
  const Result<std::optional<file_model::FileChange>> change = source_.buffer().check_file_changed_on_disk();
  if (!change.ok() || !*change || !(*change)->only_grew) return std::nullopt;
  const Result<std::uint64_t> grown = file_model::lines_grown(*path, **change);
  if (!grown.ok() || *grown == 0) return std::nullopt;
  return fmt::format(
      "The log has grown by {} line{} since it was opened; this run searched only the lines it had then. Re-open it "
      "from Recent on the Home tab to search them.",
      *grown, *grown == 1 ? "" : "s");
}

Status RunLease::hand_back_tree(RunResults results) {
  Status handed_back = hand_back_run(*sessions_, session_id_, std::move(copy_), results);
  source_.commit();
  return handed_back;
}

Error RunLease::nothing_stored(Error file_changed) {
  file_changed.text += " This run stored nothing: every node keeps the rows and state it had before the run.";
  return file_changed;
}

Result<RunStats> run_session(const RunStates& states, const RunRequest& request) {
  QV_TRY_ASSIGN(RunCopy copy, take_run_copy(*states.sessions, request.session_id));
  const std::string file_id = copy.file_id;
  Result<RunLease> started = RunLease::start(states, request.session_id, std::move(copy), "Preparing run...");
  if (!started.ok()) {
    if (started.error_kind() == ErrorKind::SourceLentOut) {
      return errorf("File '{}' not found (or another run is in progress)", file_id);
    }
    return std::move(started).take_error();
  }
  RunLease& lease = *started;
  const StatusClearer clear_status_at_end(states.run_control, request.session_id);

  const auto run_control = states.run_control;
  const executor::ProgressFn status = [run_control, session_id = request.session_id](const std::string& text) {
    set_status(*run_control, session_id, text);
  };
  const std::optional<std::string> spill_message = configure_spill(lease.tree(), request);
  if (spill_message) {
    std::fprintf(stderr, "[RA][spill] %s\n", spill_message->c_str());
    status("[Spill] Warning: " + *spill_message);
  }

  Result<RunStats> outcome = lease.run(request.node_id, file_model::backing_file_path(lease.source()), status,
                                       engine_settings(request), internal_error_wording);
  lease.tree().spill_config.reset();
  if (outcome.ok() && spill_message) outcome->warnings.push_back(*spill_message);
  if (outcome.ok()) {
    if (std::optional<std::string> grown = lease.growth_notice()) outcome->warnings.push_back(std::move(*grown));
  }

  model::RegeneratedReports reports;
  if (outcome.ok() && !outcome->cancelled && states.regenerate_reports) {
    reports = states.regenerate_reports(
        lease.tree(), {request.session_id, lease.source().metadata().filePath, request.report_autosave_base_dir,
                       request.parallel_enabled, request.max_parallel_workers});
    outcome->reports_generated = reports.generated;
    outcome->reports_failed = reports.failed;
  }

  outcome = lease.hand_back(std::move(outcome));
  if (outcome.ok() && reports.record) record_reports(*states.sessions, request.session_id, reports);
  return outcome;
}

nlohmann::ordered_json run_stats_json(const RunStats& stats) {
  nlohmann::ordered_json out;
  out["regexOps"] = stats.regex_ops;
  out["actionOps"] = stats.action_ops;
  out["elapsedMs"] = stats.elapsed_ms;
  out["totalResults"] = stats.total_results;
  out["cancelled"] = stats.cancelled;
  out["reportsGenerated"] = stats.reports_generated;
  out["reportsFailed"] = stats.reports_failed;
  if (!stats.warnings.empty()) out["warnings"] = stats.warnings;
  return out;
}

Result<nlohmann::ordered_json> ra_run(runtime::AsyncRuntime& runtime, const RunStates& states,
                                      const RunRequest& request) {
  auto finished = runtime.spawn_blocking([states, request] { return run_session(states, request); });
  try {
    Result<RunStats> outcome = finished.get();
    if (!outcome.ok()) return std::move(outcome).take_error();
    return run_stats_json(*outcome);
  } catch (const std::exception& e) {
    return errorf("Run thread failed: {}", e.what());
  } catch (...) {
    return error("Run thread failed: unknown failure");
  }
}

Result<std::optional<std::string>> ra_get_run_status(RunControl& state, const std::string& session_id) {
  auto lock = state.lock();
  if (!lock) return std::move(lock).take_error();
  return (*lock)->get_status(session_id);
}

Status ra_cancel_run(RunControl& state, const std::string& session_id) {
  auto lock = state.lock();
  if (!lock) return std::move(lock).take_error();
  (*lock)->get_or_create(session_id)->store(true);
  return success();
}

}  // namespace qv::regex_analysis::commands
