#include "app/startup.h"

#include "file_model/command_capture.h"
#include "file_model/session.h"
#include "platform/async_runtime.h"
#include "platform/worker_threads.h"
#include "text/utf8.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace qv::app {
namespace {

void set_worker_cap(uint64_t count) {
  platform::AsyncRuntime::set_default_worker_threads(
      static_cast<unsigned>(std::min<uint64_t>(count, std::numeric_limits<unsigned>::max())));
  ::setenv(platform::kParallelThreadsVariable, std::to_string(count).c_str(), 1);
}

}  // namespace

StateRegistry shared_states(std::shared_ptr<LaunchConfig> config) {
  StateRegistry states;
  states.add(file_model::make_session());
  states.add(std::make_shared<Guarded<file_commands::CommandRunControl>>());
  states.add(std::move(config));
  return states;
}

std::variant<cli_launch::Launch, int> read_launch(const std::vector<std::string>& argv) {
  for (size_t i = 0; i < argv.size(); ++i) {
    if (!text::is_valid_utf8(argv[i])) {
      fmt::print(stderr, "[startup] argument {} is not valid UTF-8: {}\n", i, text::debug_quote(text::lossy_utf8(argv[i])));
      return kExitStartupFailure;
    }
  }
  const std::string program = argv.empty() ? std::string("quorvane") : argv.front();
  const std::vector<std::string> args(argv.empty() ? argv.end() : argv.begin() + 1, argv.end());
  cli_launch::Outcome outcome = cli_launch::read_command_line(args);
  if (std::holds_alternative<cli_launch::ShowHelp>(outcome)) {
    std::fputs(cli_launch::usage_text(program).c_str(), stderr);
    return kExitHelp;
  }
  if (const auto* message = std::get_if<std::string>(&outcome)) {
    fmt::print(stderr, "Error: {}\n{}", *message, cli_launch::usage_text(program));
    return kExitCommandLineError;
  }
  cli_launch::Launch launch = std::get<cli_launch::Launch>(std::move(outcome));
  if (launch.worker_cap) set_worker_cap(*launch.worker_cap);
  return launch;
}

}  // namespace qv::app
