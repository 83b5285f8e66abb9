#include "app/commands.h"
#include "regex_analysis/commands/run_commands.h"
#include "reports/report_batch.h"
#include "runtime/async_runtime.h"
#include "runtime/preferences.h"

namespace qv::app {

void register_run_commands(commands::CommandTable& table) {
  using namespace commands;
  using namespace regex_analysis::commands;
  using regex_analysis::SessionRegistry;
  using runtime::AsyncRuntime;
  using SharedSessions = std::shared_ptr<SessionRegistry>;
  using SharedRunControl = std::shared_ptr<RunControl>;
  // The task waits on a runtime worker while the run itself goes to the blocking pool.
  table.async(
      "ra_run",
      [](AsyncRuntime& runtime, const SharedSessions& sessions, const SharedRunControl& run_control,
         const file_model::SessionHandle& files, std::shared_ptr<prefs::PrefsProvider> preferences,
         std::string session_id, std::string node_id, std::optional<bool> parallel_enabled,
         std::optional<uint64_t> max_parallel_workers, std::optional<std::string> report_autosave_base_dir,
         std::optional<uint64_t> max_results_per_node, std::optional<bool> spill_enabled,
         std::optional<uint64_t> spill_threshold, std::optional<std::string> spill_dir) {
        RunRequest request;
        request.session_id = std::move(session_id);
        request.node_id = std::move(node_id);
        request.parallel_enabled = parallel_enabled.value_or(true);
        request.max_parallel_workers = max_parallel_workers.value_or(0);
        request.max_results_per_node = max_results_per_node.value_or(0);
        request.spill_enabled = spill_enabled.value_or(false);
        request.spill_threshold = spill_threshold.value_or(request.spill_threshold);
        request.spill_dir = std::move(spill_dir);
        request.report_autosave_base_dir = std::move(report_autosave_base_dir);
        return ra_run(runtime,
                      RunStates{sessions, run_control, files, reports::run_report_step(std::move(preferences))},
                      request);
      },
      state<AsyncRuntime>(), state<SessionRegistry>(), state<RunControl>(), state<file_model::Session>(),
      state<prefs::PrefsProvider>(), required<std::string>("sessionId"), required<std::string>("nodeId"),
      optional<bool>("parallelEnabled"), optional<uint64_t>("maxParallelWorkers"),
      optional<std::string>("reportAutosaveBaseDir"), optional<uint64_t>("maxResultsPerNode"),
      optional<bool>("spillEnabled"), optional<uint64_t>("spillThreshold"), optional<std::string>("spillDir"));
  table.sync("ra_get_run_status", &ra_get_run_status, state<RunControl>(), required<std::string>("sessionId"));
  table.sync("ra_cancel_run", &ra_cancel_run, state<RunControl>(), required<std::string>("sessionId"));
}

}  // namespace qv::app
