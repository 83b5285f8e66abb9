#include "app/shell_commands.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include <unistd.h>

#include <cstdio>
#include <iostream>

namespace qv::app {

nlohmann::ordered_json get_launch_config_command(const LaunchConfig& config) { return to_json(config); }

void headless_log_error_command(const std::string& message) {
  fmt::print(stderr, "[Quorvane] {}\n", message);
}

void exit_app_command(int32_t code) {
  std::cout.flush();
  std::cerr.flush();
  std::fflush(nullptr);
  ::_exit(code);
}

}  // namespace qv::app
