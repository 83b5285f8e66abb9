#pragma once
// Start-up: from the process arguments to the window host's event loop.
#include "app/cli_launch.h"
#include "app/launch_config.h"
#include "app/states.h"
#include "window/asset_table.h"

#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace qv::app {

inline constexpr int kExitHelp = 0;
inline constexpr int kExitCommandLineError = 1;
// A batch run that failed, or that could not start.
inline constexpr int kExitBatchFailed = 1;
inline constexpr int kExitStartupFailure = 101;

// Reads the process arguments (the program path first): the launch, with the worker cap applied
// to the pools (before either exists), or the exit code after printing to standard error the
// usage text (help), "Error: <message>" and the usage text (a command-line error), or a
// diagnostic (an argument that is not valid UTF-8).
std::variant<cli_launch::Launch, int> read_launch(const std::vector<std::string>& argv);

// Every shared state a command may declare, each starting empty; the launch configuration is
// only ever read.
StateRegistry shared_states(std::shared_ptr<LaunchConfig> config);

// The whole start-up, serving `assets` (the table linked into the executable). Answers the exit
// code when the process ends before the event loop; once the loop runs, the process ends there
// (the window closed, exit_app).
int run(int argc, char** argv, window::AssetTable assets);

}  // namespace qv::app
