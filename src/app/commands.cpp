/*
 * Builds the whole table by passing one instance through each subsystem's registration in turn; a
 * name registered twice throws, so no table is returned then.
 */
#include "app/commands.h"

namespace qv::app {

commands::CommandTable all_commands() {
  commands::CommandTable table;
  register_file_model_commands(table);
  register_app_shell_commands(table);
  register_discovery_commands(table);
  register_regex_test_commands(table);
  register_session_commands(table);
  register_run_commands(table);
  register_result_commands(table);
  register_chart_commands(table);
  register_report_commands(table);
  register_transformation_commands(table);
  register_mcp_commands(table);
  return table;
}

}  // namespace qv::app
