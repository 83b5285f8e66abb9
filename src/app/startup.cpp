#include "app/startup.h"

#include "app/commands.h"
#include "app/dispatcher.h"
#include "app/launch_config.h"
#include "app/test_mode.h"
#include "file_model/command_capture.h"
#include "file_model/session.h"
#include "platform/worker_threads.h"
#include "text/utf8.h"

#include <fmt/format.h>

#include <cstdio>
#include <cstdlib>
#include <thread>

namespace qv::app {
namespace {

void set_worker_cap(uint64_t count) {
  const std::string value = std::to_string(count);
  ::setenv(platform::kAsyncWorkerThreadsVariable, value.c_str(), 1);
  ::setenv(platform::kParallelThreadsVariable, value.c_str(), 1);
}

// Each asynchronous call on a detached thread of its own, until the async runtime takes them.
TaskSpawner thread_per_task() {
  return [](std::function<void()> task) { std::thread(std::move(task)).detach(); };
}

platform::SetupValues setup_values(const LaunchConfig& config) {
  return {config.test_mode_port, config.mcp_port, config.headless, config.mcp_mode};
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

int run(int argc, char** argv, const AppHostFactory& make_host) {
  auto read = read_launch(std::vector<std::string>(argv, argv + argc));
  if (const int* code = std::get_if<int>(&read)) return *code;
  const auto config = std::make_shared<LaunchConfig>(std::get<cli_launch::Launch>(std::move(read)).config);

  test_mode::set_port(config->test_mode_port);
  if (config->test_mode_port) fmt::print(stderr, "{}\n", test_mode::enabled_line(*config->test_mode_port));

  const Dispatcher dispatcher(all_commands(), shared_states(config), thread_per_task());

  std::unique_ptr<platform::AppHost> host = make_host ? make_host() : nullptr;
  if (!host) {
    std::fputs("[startup] Failed to build the application: this build has no window host\n", stderr);
    return kExitStartupFailure;
  }
  platform::HostStart start;
  start.setup = setup_values(*config);
  start.commands = [&dispatcher](std::string_view name, std::string_view args_json,
                                 std::shared_ptr<platform::EventSink> app, platform::CommandAnswer answer) {
    dispatcher.dispatch(name, args_json, std::move(app), std::move(answer));
  };
  if (config->test_mode_port) start.adjust_policy = &test_mode::relax_csp_for_bridge;
  const Error failure = host->run(std::move(start));
  fmt::print(stderr, "[startup] Failed to build the application: {}\n", failure.text);
  return kExitStartupFailure;
}

}  // namespace qv::app
