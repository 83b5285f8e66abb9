/*
 * Registers the commands that start, stop and inspect the MCP service and that tell it what the
 * page has selected. Only mcp_start receives the application's states and its event sink; the
 * later calls carry small updates. All but mcp_stop answer on the calling thread.
 */
#include "app/command_table.h"
#include "app/commands.h"
#include "json/read.h"
#include "mcp/commands.h"
#include "runtime/async_runtime.h"
#include "runtime/preferences.h"

namespace qv::app {

void register_mcp_commands(commands::CommandTable& table) {
  using namespace commands;
  using regex_analysis::run_control::RunControlState;
  // `port` is read as a 16-bit number, so it cannot exceed 65535. The five states after it must
  // all be registered, or the Dispatcher constructor throws.
  table.sync("mcp_start", &mcp::commands::mcp_start, required<uint16_t>("port"),
             state<regex_analysis::SessionRegistry>(), state<file_model::Session>(), state<Guarded<RunControlState>>(),
             state<prefs::PrefsProvider>(), state<runtime::AsyncRuntime>(), app_handle());
  table.async("mcp_stop", &mcp::commands::mcp_stop);
  table.sync("mcp_status", &mcp::commands::mcp_status);
  table.sync("mcp_set_selected_node", &mcp::commands::mcp_set_selected_node, required<std::string>("sessionId"),
             required<std::string>("nodeId"));
  table.sync("mcp_set_selected_capture", &mcp::commands::mcp_set_selected_capture, required<std::string>("captureRef"));
  table.sync("mcp_set_llm_history_enabled", &mcp::commands::mcp_set_llm_history_enabled, required<bool>("enabled"));
  table.sync("mcp_clear_llm_history", &mcp::commands::mcp_clear_llm_history, required<std::string>("sessionId"));
  table.sync("mcp_regenerate_token", &mcp::commands::mcp_regenerate_token, state<prefs::PrefsProvider>());
  table.sync("mcp_set_batch", &mcp::commands::mcp_set_batch, optional<std::string>("batchPath"),
             required("workspaces", [](const json::Value& value) {
               // Each array element goes through read_batch_workspace. The list itself is
               // required, although `batchPath` is not.
               return json::read_list<mcp::McpWorkspace>(value, &mcp::commands::read_batch_workspace);
             }));
}

}  // namespace qv::app
