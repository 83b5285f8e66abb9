/*
 * Serves the page's commands for launch data, headless errors, saved preferences and process end,
 * with one short function for each.
 */
#include "app/shell_commands.h"

#include "mcp/lifecycle.h"
#include "prefs/prefs_commands.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <unistd.h>

#include <cstdio>
#include <iostream>

namespace qv::app {

nlohmann::ordered_json get_launch_config_command(const LaunchConfig& config) { return to_json(config); }

void headless_log_error_command(const std::string& message) { fmt::print(stderr, "[Quorvane] {}\n", message); }

Status prefs_save_command(prefs::Preferences document) {
  // Read before the move hands document away, and applied after a successful save; a failed save
  // returns first and leaves the server's switch unchanged.
  const bool allow_non_local_ollama = document.mcp.allow_non_local_ollama;
  QV_TRY_STATUS(prefs::prefs_save_command(std::move(document)));
  mcp::set_allow_non_local_ollama(allow_non_local_ollama);
  return success();
}

void exit_app_command(int32_t code) {
  mcp::stop_without_waiting();
  std::cout.flush();
  std::cerr.flush();
  std::fflush(nullptr);
  ::_exit(code);
}

}  // namespace qv::app
