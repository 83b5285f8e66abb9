#pragma once
// Running a session's analysis tree, polling its progress and asking it to stop. A run works on
// a copy of the session's tree (sharing its rows) and on the file's text source lent out of the
// open-file registry, so no shared lock is held while it searches; what the run produced is merged
// back into the session's tree by node id when it ends, so edits made meanwhile stay. Until then
// the session keeps every node's rows and state as they were, whatever the run does or how it ends.
#include "base/guarded.h"
#include "base/result.h"
#include "file_model/session.h"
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

// The arguments of one run, with their defaults.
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

// The shared states a run takes, one at a time, and the report step at its end.
struct RunStates {
  std::shared_ptr<SessionRegistry> sessions;
  std::shared_ptr<RunControl> run_control;
  file_model::SessionHandle files;
  model::RegenerateReports regenerate_reports;  // none: runs regenerate no reports
};

// A session's tree taken out for a run. Every run, whoever starts it, takes its tree with
// take_run_copy and gives it back with hand_back_run.
struct RunCopy {
  std::string file_id;        // the file the session targeted when the copy was taken
  model::RegexTree before;    // the tree as it was then, without its rows
  model::RegexTree tree;      // the run's own copy, sharing the session's rows
  std::size_t rows_held = 0;  // the session's rows in memory then
};

// Copies the session's tree under the registry's lock ("Session '{}' not found"); the copy costs
// one pass over the nodes, not over their rows.
Result<RunCopy> take_run_copy(SessionRegistry& sessions, const std::string& session_id);

// Merges what the run produced into the session's tree (model::merge_run_results). Refuses when
// the session is gone or now targets another file; the run's results are then dropped.
Status hand_back_run(SessionRegistry& sessions, const std::string& session_id, RunCopy copy);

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
