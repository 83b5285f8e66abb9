#pragma once
// Start-up: from the process arguments to the window host's event loop.
#include "app/cli_launch.h"
#include "app/launch_config.h"
#include "app/states.h"
#include "platform/app_host.h"

#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace qv::app {

inline constexpr int kExitHelp = 0;
inline constexpr int kExitCommandLineError = 1;
inline constexpr int kExitStartupFailure = 101;

// Creates the window host; called only once the command line has been read in full.
using AppHostFactory = std::function<std::unique_ptr<platform::AppHost>()>;

// Reads the process arguments (the program path first): the launch, with the worker cap applied
// to the pools' environment, or the exit code after printing to standard error the usage text
// (help), "Error: <message>" and the usage text (a command-line error), or a diagnostic (an
// argument that is not valid UTF-8).
std::variant<cli_launch::Launch, int> read_launch(const std::vector<std::string>& argv);

// Every shared state a command may declare, each starting empty; the launch configuration is
// only ever read.
StateRegistry shared_states(std::shared_ptr<LaunchConfig> config);

// The whole start-up. Returns only when the process ends before the event loop (the exit code);
// afterwards the process ends inside the host.
int run(int argc, char** argv, const AppHostFactory& make_host);

}  // namespace qv::app
