#pragma once
// The commands through which the page reads the launch, reports headless errors and ends the
// process.
#include "app/launch_config.h"
#include "base/result.h"
#include "prefs/prefs.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <string>

namespace qv::app {

nlohmann::ordered_json get_launch_config_command(const LaunchConfig& config);

// One line "[Quorvane] <message>" on standard error.
void headless_log_error_command(const std::string& message);

// Saves the preferences; a running tool server then follows the saved allow switch at once.
Status prefs_save_command(prefs::Preferences document);

// Ends the process with `code` at once: a running tool server's calls are asked to stop and its
// streams end, but nothing waits for a call; nothing else is saved or closed, but standard output
// and error are flushed so that a headless run's last lines are not lost.
[[noreturn]] void exit_app_command(int32_t code);

}  // namespace qv::app
