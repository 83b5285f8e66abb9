// The steps of start-up that need the window host and the assets linked into the executable.
#include "app/commands.h"
#include "app/dispatcher.h"
#include "app/startup.h"
#include "app/test_mode.h"
#include "platform/async_runtime.h"
#include "platform/window/embedded_assets.h"
#include "platform/window/setup_step.h"
#include "platform/window/window_host.h"
#include "regex_analysis/model/spill_files.h"

#include <fmt/format.h>

#include <cstdio>

namespace qv::app {
namespace {

// The runtime of the asynchronous commands, started on first use (after the worker cap is set).
// It is never destroyed: tasks still running when the process ends end with it.
platform::AsyncRuntime& async_runtime() {
  static platform::AsyncRuntime* const runtime = new platform::AsyncRuntime();
  return *runtime;
}

// Asynchronous commands block until their work ends, so they go to the blocking pool.
TaskSpawner runtime_spawner() {
  return [](std::function<void()> task) { async_runtime().post_blocking(std::move(task)); };
}

platform::SetupValues setup_values(const LaunchConfig& config) {
  return {config.test_mode_port, config.mcp_port, config.headless, config.mcp_mode};
}

platform::SetupHooks setup_hooks() {
  platform::SetupHooks hooks;
  hooks.sweep_orphan_spill_files = [](const std::filesystem::path& folder, uint64_t max_age_seconds) {
    regex_analysis::disk_results::sweep_orphan_spill_files(folder, max_age_seconds);
  };
  return hooks;
}

// A view of the host's event sink for the commands; the host outlives every command.
std::shared_ptr<platform::EventSink> app_handle(platform::WindowHost& host) {
  return std::shared_ptr<platform::EventSink>(std::shared_ptr<void>(), &host.events());
}

}  // namespace

int run(int argc, char** argv) {
  auto read = read_launch(std::vector<std::string>(argv, argv + argc));
  if (const int* code = std::get_if<int>(&read)) return *code;
  const auto config = std::make_shared<LaunchConfig>(std::get<cli_launch::Launch>(std::move(read)).config);
  const bool test_mode = config->test_mode_port.has_value();

  test_mode::set_port(config->test_mode_port);
  if (test_mode) fmt::print(stderr, "{}\n", test_mode::enabled_line(*config->test_mode_port));

  const Dispatcher dispatcher(all_commands(), shared_states(config), runtime_spawner());
  std::shared_ptr<platform::EventSink> app;  // set once the host exists, before any call

  platform::WindowHostOptions options;
  options.config = platform::default_app_config();
  if (test_mode) test_mode::relax_csp_for_bridge(options.config);
  options.assets = platform::embedded_assets();
  options.headless = config->headless;
  options.test_mode = test_mode;
  options.commands = [&dispatcher, &app](platform::CommandCall call, platform::CommandCompletion completion) {
    dispatcher.dispatch(call.name, call.args_json, app,
                        [completion](Result<std::string> answer) { completion.complete(std::move(answer)); });
  };
  Result<std::unique_ptr<platform::WindowHost>> host = platform::WindowHost::create(std::move(options));
  if (!host) {
    fmt::print(stderr, "Failed to setup app: {}\n", host.error());
    return kExitStartupFailure;
  }
  app = app_handle(**host);
  return (*host)->run([values = setup_values(*config), hooks = setup_hooks()](platform::WindowHost& window) {
    return platform::run_setup_step(window, values, hooks);
  });
}

}  // namespace qv::app
