#pragma once
// Running a session's analysis tree, polling its progress and asking it to stop. A run works on
// a copy of the session's tree (sharing its rows) and on the file's text source lent out of the
// open-file registry, so no shared lock is held while it searches; what the run produced is merged
// back into the session's tree by node id when it ends, so edits made meanwhile stay. Until then
// the session keeps every node's rows and state as they were, whatever the run does or how it ends.
#include "base/guarded.h"
#include "base/result.h"
#include "file_model/session.h"
#include "json/value.h"
#include "regex_analysis/engine/executor.h"
#include "regex_analysis/engine/run_stats.h"
#include "regex_analysis/model/regex_tree.h"
#include "regex_analysis/model/report_regeneration.h"
#include "regex_analysis/model/run_control.h"
#include "regex_analysis/model/session_access.h"

#include <nlohmann/json_fwd.hpp>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace qv::runtime {
class AsyncRuntime;
}

namespace qv::regex_analysis::commands {

using RunControl = Guarded<run_control::RunControlState>;

// The arguments of one run, with their defaults (the only place they are given).
struct RunRequest {
  std::string session_id;
  std::string node_id;
  bool parallel_enabled = true;
  std::uint64_t max_parallel_workers = 0;  // 0: the thread budget
  std::uint64_t max_results_per_node = 0;  // 0: no cap
  bool spill_enabled = false;
  std::uint64_t spill_threshold = 10'000;
  std::optional<std::string> spill_dir;
  std::optional<std::string> report_autosave_base_dir;  // handed to report regeneration unchanged
};

// The settings of a run as the page names them, read in this order, each optional (null or
// absent: its default): parallelEnabled, maxParallelWorkers, reportAutosaveBaseDir,
// maxResultsPerNode, spillEnabled, spillThreshold, spillDir. The call names the session and node.
Result<RunRequest> read_run_settings(const json::Value& settings);

// The shared states a run takes, one at a time, and the report step at its end.
struct RunStates {
  std::shared_ptr<SessionRegistry> sessions;
  std::shared_ptr<RunControl> run_control;
  file_model::SessionHandle files;
  model::RegenerateReports regenerate_reports;  // none: runs regenerate no reports
};

// A session's tree taken out for a run.
struct RunCopy {
  std::string file_id;        // the file the session targeted when the copy was taken
  model::RegexTree before;    // the tree as it was then, without its rows
  model::RegexTree tree;      // the run's own copy, sharing the session's rows
  std::size_t rows_held = 0;  // the session's rows in memory then
};

// Copies the session's tree under the registry's lock ("Session '{}' not found"); the copy costs
// one pass over the nodes, not over their rows.
Result<RunCopy> take_run_copy(SessionRegistry& sessions, const std::string& session_id);

// What a hand-back does with the run's results.
enum class RunResults { Store, Drop };

// Merges what the run produced into the session's tree (model::merge_run_results), or with Drop
// merges nothing. Refuses when the session is gone or now targets another file; the run's results
// are then dropped. Dropped results leave no spill file behind.
Status hand_back_run(SessionRegistry& sessions, const std::string& session_id, RunCopy copy,
                     RunResults results = RunResults::Store);

// One run of a session's tree from its start to its hand-back, whoever starts it: the session's
// cancel flag cleared, a copy of its tree taken and the file's text source lent out. Each road
// keeps its own settings, record and events.
// A road's words for a failure that escaped the engine, from the failure's message (none when it
// carried no text).
using EscapeWording = std::string (*)(const std::optional<std::string>& message);

class RunLease {
 public:
  // Fails with the loan's error (of kind SourceLentOut when the source is lent out or closed) or
  // "Lock error: …". `status`, when given, becomes the session's status text under the lock
  // that clears the cancel flag.
  static Result<RunLease> start(const RunStates& states, const std::string& session_id, RunCopy copy,
                                const std::optional<std::string>& status = std::nullopt);

  model::RegexTree& tree() { return copy_.tree; }
  file_model::TextBuffer& source() { return source_.buffer(); }
  bool cancelled() const;

  // The engine over the lent source; an exception escaping it becomes the run's error, of kind
  // Escaped, in the road's words.
  Result<executor::RunStats> run(const std::string& from_node, const std::optional<std::string>& source_path,
                                 const executor::ProgressFn& progress, const executor::RunSettings& settings,
                                 EscapeWording wording);

  // "The log has grown by {} lines since it was opened; …", when the file grew past the lines the
  // run searched.
  std::optional<std::string> growth_notice();

  // Hands the tree back and returns the source. A run that failed because its file changed on disk
  // stores nothing of what it made, and its error says so; otherwise the session takes the run's
  // results, failed or not. Answers the outcome, or why the results could not be handed back.
  template <typename T>
  Result<T> hand_back(Result<T> outcome) {
    const bool file_changed = !outcome.ok() && outcome.error_kind() == ErrorKind::FileChangedOnDisk;
    Status handed_back = hand_back_tree(file_changed ? RunResults::Drop : RunResults::Store);
    if (file_changed) return nothing_stored(std::move(outcome).take_error());
    if (!handed_back.ok()) return std::move(handed_back).take_error();
    return outcome;
  }

 private:
  RunLease(std::shared_ptr<SessionRegistry> sessions, std::string session_id, RunCopy copy,
           file_model::DetachedBufferGuard source, run_control::CancelFlag cancel)
      : sessions_(std::move(sessions)),
        session_id_(std::move(session_id)),
        copy_(std::move(copy)),
        source_(std::move(source)),
        cancel_(std::move(cancel)) {}
  Status hand_back_tree(RunResults results);
  static Error nothing_stored(Error file_changed);

  std::shared_ptr<SessionRegistry> sessions_;
  std::string session_id_;
  RunCopy copy_;
  file_model::DetachedBufferGuard source_;
  run_control::CancelFlag cancel_;
};

// The whole run on the calling thread: resets the cancel flag, runs the engine on a copy of the
// tree over the lent text source, hands the results back and clears the status text.
Result<executor::RunStats> run_session(const RunStates& states, const RunRequest& request);

// The statistics as the run answers them; `warnings` only when there are some.
nlohmann::ordered_json run_stats_json(const executor::RunStats& stats);

// `run_session` on the runtime's blocking pool, waited for by the calling task.
Result<nlohmann::ordered_json> ra_run(runtime::AsyncRuntime& runtime, const RunStates& states,
                                      const RunRequest& request);

// The session's status text; none when no run is in progress.
Result<std::optional<std::string>> ra_get_run_status(RunControl& state, const std::string& session_id);

// Sets the session's cancel flag; the run stops at its next check.
Status ra_cancel_run(RunControl& state, const std::string& session_id);

}  // namespace qv::regex_analysis::commands
