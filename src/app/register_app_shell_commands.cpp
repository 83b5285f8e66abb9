/*
 * Binds the page's names for launch settings, test mode, exit, preferences and workspace trust to
 * their functions. Each entry lists, in the order of the function's parameters, where the values
 * come from: a registered state or a named member of the argument object. All of these are
 * synchronous, so their answer is given before dispatch returns.
 */
#include "app/commands.h"
#include "app/frame_clock.h"
#include "app/launch_config.h"
#include "app/shell_commands.h"
#include "app/test_mode.h"
#include "app/workspace_trust.h"
#include "prefs/prefs.h"
#include "prefs/prefs_commands.h"

namespace qv::app {

void register_app_shell_commands(commands::CommandTable& table) {
  using namespace commands;
  // Declaring the state makes the Dispatcher constructor throw if no LaunchConfig was registered.
  table.sync("get_launch_config", &get_launch_config_command, state<LaunchConfig>());
  table.sync("test_mode_status", &test_mode::test_mode_status_command);
  // The three frame commands are registered in every launch; outside test mode they answer with
  // the error from frame_clock's own check.
  table.sync("test_frame_mark", &frame_clock::frame_mark_command);
  table.sync("test_frame_intervals", &frame_clock::frame_intervals_command);
  table.sync("test_frame_times", &frame_clock::frame_times_command);
  table.sync("exit_app", &exit_app_command, required<int32_t>("code"));
  table.sync("headless_log_error", &headless_log_error_command, required<std::string>("message"));
  table.sync("prefs_load", &prefs::prefs_load_command);
  table.sync("prefs_save", &prefs_save_command, required("prefs", &prefs::read));
  table.sync("prefs_path", &prefs::prefs_path_command);
  table.sync("default_report_directory", &prefs::default_report_directory_command);
  table.sync("workspace_list_trusted", &workspace_trust::workspace_list_trusted_command);
  table.sync("workspace_remove_trust", &workspace_trust::workspace_remove_trust_command, required<std::string>("hash"));
  // `content` may be left out here and in workspace_check_trust, while `filePath` must be sent.
  table.sync("workspace_add_trust", &workspace_trust::workspace_add_trust_command, required<std::string>("filePath"),
             optional<std::string>("content"));
  table.sync("workspace_check_trust", &workspace_trust::workspace_check_trust_command,
             required<std::string>("filePath"), optional<std::string>("content"));
}

}  // namespace qv::app
