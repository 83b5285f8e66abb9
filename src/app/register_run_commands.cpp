/*
 * Registers the commands that start a run, report its status and cancel it. All three share one
 * RunControl state, through which a status or cancel call can concern a run started by an earlier
 * call. Starting is asynchronous, so the calling thread stays free for the other two.
 */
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
         std::string session_id, std::string node_id, std::optional<RunRequest> settings) {
        // Missing settings give a default RunRequest, so the page can start a run with the two ids
        // alone.
        RunRequest request = std::move(settings).value_or(RunRequest{});
        // The ids are set after the settings are taken over, so the call's own arguments replace
        // any ids already in the request.
        request.session_id = std::move(session_id);
        request.node_id = std::move(node_id);
        // RunStates gathers the shared states and the report step built from the preferences,
        // which are moved in because they are not needed here again.
        return ra_run(runtime,
                      RunStates{sessions, run_control, files, reports::run_report_step(std::move(preferences))},
                      request);
      },
      state<AsyncRuntime>(), state<SessionRegistry>(), state<RunControl>(), state<file_model::Session>(),
      state<prefs::PrefsProvider>(), required<std::string>("sessionId"), required<std::string>("nodeId"),
      optional("settings", &read_run_settings));
  // Status and cancellation are addressed by session, not by node.
  table.sync("ra_get_run_status", &ra_get_run_status, state<RunControl>(), required<std::string>("sessionId"));
  table.sync("ra_cancel_run", &ra_cancel_run, state<RunControl>(), required<std::string>("sessionId"));
}

}  // namespace qv::app
