/*
 * Takes the process from its arguments to the window host's event loop. read_launch turns the
 * arguments into a launch or an exit code; run then builds the shared states, the page data route,
 * the setup hooks and the dispatcher and hands them to the host. The hooks, the route and the
 * commands share the same session and registry objects through the states. Order matters: the
 * worker cap must be set before the runtime is created, and the states must be read before they
 * move into the dispatcher.
 */
#include "app/startup.h"

#include "app/commands.h"
#include "app/dispatcher.h"
#include "app/test_mode.h"
#include "app/virtual_display.h"
#include "base/fresh_memory.h"
#include "file_model/command_capture.h"
#include "file_model/file_read_commands.h"
#include "file_model/session.h"
#include "mcp/commands.h"
#include "prefs/prefs.h"
#include "regex_analysis/model/run_control.h"
#include "regex_analysis/model/session_registry.h"
#include "regex_analysis/model/spill_files.h"
#include "reports/report_fonts.h"
#include "reports/report_settings_commands.h"
#include "runtime/async_runtime.h"
#include "runtime/thread_budget.h"
#include "text/utf8.h"
#include "window/app_host.h"
#include "window/gtk_clipboard.h"
#include "window/web_app_host.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <optional>
#include <string_view>
#include <system_error>

namespace qv::app {
namespace {

// Each captured state is a shared pointer copied out of the registry, so the hooks keep working
// after run moves the registry away. A missing state makes get throw here, at start-up, and not
// when a hook is called.
window::SetupHooks setup_hooks(const StateRegistry& states) {
  window::SetupHooks hooks;
  hooks.preferences = states.get<prefs::PrefsProvider>();
  hooks.start_tool_server =
      [sessions = states.get<regex_analysis::SessionRegistry>(), files = states.get<file_model::Session>(),
       run_control = states.get<Guarded<regex_analysis::run_control::RunControlState>>(),
       preferences = states.get<prefs::PrefsProvider>(), runtime = states.get<runtime::AsyncRuntime>()](uint16_t port) {
        return mcp::commands::start_at_launch(port, sessions, files, run_control, preferences, *runtime);
      };
  hooks.sweep_orphan_spill_files = [](const std::filesystem::path& folder, uint64_t max_age_seconds) {
    regex_analysis::disk_results::sweep_orphan_spill_files(folder, max_age_seconds);
  };
  hooks.set_bundle_resource_dir = [](const std::filesystem::path& folder) { reports::set_bundle_resource_dir(folder); };
  return hooks;
}

// Bulk data the page fetches from its scheme: "line-lengths/<fileId>/<start>/<end>", the lengths
// of lines [start, end) in the compact binary form of encode_line_lengths (10 MB for a 10M-line log
// of short lines, no JSON on either side; the page asks in pieces, as one answer of 160 MB crossed
// to it at a quarter of the speed); and
// "generated-report/<sessionId>/<nodeId>", the file of a generated node's last generation,
// streamed from disk (the report preview's frame loads it).
struct LineLengthsRange {
  std::string file_id;
  std::uint64_t start = 0;
  std::uint64_t end = 0;
};

// "<fileId>/<start>/<end>", the numbers in decimal.
std::optional<LineLengthsRange> line_lengths_range(std::string_view rest) {
  // Splits from the right, so slashes inside the file id survive: "a/b/10/20" has its last slash
  // at 6 and the one before at 3, which gives file "a/b", start 10 and end 20.
  const size_t end_at = rest.rfind('/');
  // A slash at position 0 is refused too, because end_at - 1 would wrap around to the largest
  // size_t.
  if (end_at == std::string_view::npos || end_at == 0) return std::nullopt;
  const size_t start_at = rest.rfind('/', end_at - 1);
  if (start_at == std::string_view::npos) return std::nullopt;
  LineLengthsRange range{std::string(rest.substr(0, start_at))};
  // from_chars stops at the first character that is no digit, so the number counts if the whole
  // text was used: "12x" fails, as do an empty text, a sign and a value beyond 64 bits.
  const auto number = [](std::string_view text, std::uint64_t& out) {
    const auto [last, failure] = std::from_chars(text.data(), text.data() + text.size(), out);
    return failure == std::errc() && last == text.data() + text.size() && !text.empty();
  };
  if (!number(rest.substr(start_at + 1, end_at - start_at - 1), range.start) ||
      !number(rest.substr(end_at + 1), range.end))
    return std::nullopt;
  return range;
}

// Picks the answer by the path's prefix; a path with neither prefix gets an error. The returned
// function holds its own handles to both session objects, so it can outlive this call and the
// registry they came from.
window::DataRoute page_data_route(file_model::SessionHandle files,
                                  std::shared_ptr<regex_analysis::SessionRegistry> sessions) {
  return [files = std::move(files), sessions = std::move(sessions)](std::string_view path) -> Result<window::PageData> {
    constexpr std::string_view kLineLengths = "line-lengths/";
    constexpr std::string_view kGeneratedReport = "generated-report/";
    if (path.starts_with(kLineLengths)) {
      const std::optional<LineLengthsRange> range = line_lengths_range(path.substr(kLineLengths.size()));
      if (!range) return errorf("no page data at {}", path);
      window::PageData data;
      QV_TRY_ASSIGN(data.body, file_commands::encoded_line_lengths(files, range->file_id, range->start, range->end));
      return data;
    }
    if (path.starts_with(kGeneratedReport)) {
      const std::string_view ids = path.substr(kGeneratedReport.size());
      // Split at the first slash: "s1/n/2" means session "s1" and node "n/2", so a session id with
      // a slash would be cut short.
      const size_t slash = ids.find('/');
      if (slash == std::string_view::npos) return errorf("no page data at {}", path);
      QV_TRY_ASSIGN(
          reports::GeneratedOutput output,
          reports::generated_output(*sessions, std::string(ids.substr(0, slash)), std::string(ids.substr(slash + 1))));
      // Names a file by its path and carries no bytes, where the line lengths above fill the body.
      return window::PageData{std::move(output.mime), {}, std::move(output.path)};
    }
    return errorf("no page data at {}", path);
  };
}

}  // namespace

StateRegistry shared_states(std::shared_ptr<LaunchConfig> config) {
  StateRegistry states;
  states.add(file_model::make_session());
  states.add(std::make_shared<Guarded<file_commands::CommandRunControl>>());
  states.add(std::make_shared<regex_analysis::SessionRegistry>());
  states.add(std::make_shared<Guarded<regex_analysis::run_control::RunControlState>>());
  states.add(std::move(config));
  // The type is given explicitly so that the key is the interface. Deduced, it would be
  // SystemClipboard, and get<runtime::Clipboard>() would find no entry and throw. PrefsProvider
  // below needs the same.
  states.add<runtime::Clipboard>(std::make_shared<window::SystemClipboard>());
  // Created after the worker cap is set; the commands that hand work to its blocking pool take it.
  states.add(std::make_shared<runtime::AsyncRuntime>());
  // The preferences as every command below the application reads and saves them.
  states.add<prefs::PrefsProvider>(std::make_shared<prefs::FilePrefsProvider>());
  return states;
}

std::variant<cli_launch::Launch, int> read_launch(const std::vector<std::string>& argv) {
  // Runs before parsing and covers the program path too, since usage_text prints it. The message
  // quotes a lossy copy of the bad argument, as the raw bytes cannot be printed as UTF-8.
  for (size_t i = 0; i < argv.size(); ++i) {
    if (!text::is_valid_utf8(argv[i])) {
      fmt::print(stderr, "[startup] argument {} is not valid UTF-8: {}\n", i,
                 text::debug_quote(text::lossy_utf8(argv[i])));
      return kExitStartupFailure;
    }
  }
  // argv may be empty, so the program name has a fallback and the argument list starts at end();
  // begin() + 1 would run past the end.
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
  if (launch.worker_cap) {
    // The cap has 64 bits but the budget takes an unsigned, so large values are clamped: with a
    // 32-bit unsigned, 4294967297 becomes 4294967295, where a bare cast would give 1.
    runtime::thread_budget::set(
        static_cast<unsigned>(std::min<uint64_t>(*launch.worker_cap, std::numeric_limits<unsigned>::max())));
  }
  configure_allocator(runtime::thread_budget::count());
  return launch;
}

int run(int argc, char** argv, window::AssetTable assets) {
  auto read = read_launch(std::vector<std::string>(argv, argv + argc));
  if (const int* code = std::get_if<int>(&read)) return *code;
  std::error_code cwd_error;
  // The error_code form does not throw: if the working directory cannot be read, started_in is
  // empty.
  const std::filesystem::path started_in = std::filesystem::current_path(cwd_error);
  const auto config = std::make_shared<LaunchConfig>(
      with_absolute_paths(std::get<cli_launch::Launch>(std::move(read)).config, started_in));

  const bool batch = config->mode == "headlessBatchFile" || config->mode == "headlessLogSession";
  // Kept for the process's life: the server ends with its last client.
  std::optional<virtual_display::Server> own_display;
  // A batch run without a display gets its own before the states and the host are built. If that
  // fails, the process ends with kExitBatchFailed (1), not with the general start-up code 101.
  if (batch && !virtual_display::display_is_set()) {
    Result<virtual_display::Server> started = virtual_display::start();
    if (!started) {
      fmt::print(stderr, "[startup] {}\n", started.error());
      return kExitBatchFailed;
    }
    own_display.emplace(std::move(started).value());
  }

  // set_port throws on a second call, so run can get past this point once per process.
  test_mode::set_port(config->test_mode_port);
  if (config->test_mode_port) fmt::print(stderr, "{}\n", test_mode::enabled_line(*config->test_mode_port));

  StateRegistry states = shared_states(config);
  window::DataRoute page_data =
      page_data_route(states.get<file_model::Session>(), states.get<regex_analysis::SessionRegistry>());
  const window::SetupHooks hooks = setup_hooks(states);
  // Asynchronous calls run on the runtime's workers. The runtime lives as long as the process:
  // the dispatcher is never destroyed, since the process ends inside the host.
  runtime::AsyncRuntime* const runtime = states.get<runtime::AsyncRuntime>().get();
  const Dispatcher dispatcher(all_commands(), std::move(states),
                              [runtime](std::function<void()> task) { runtime->post(std::move(task)); });

  window::HostStart start;
  start.setup = {config->test_mode_port, config->mcp_port, config->headless, config->mcp_mode, batch};
  // Holds the dispatcher by reference, which is valid because run stays on the stack while the
  // host is running.
  start.commands = [&dispatcher](std::string_view name, std::string_view args_json,
                                 std::shared_ptr<runtime::EventSink> app, window::CommandAnswer answer) {
    dispatcher.dispatch(name, args_json, std::move(app), std::move(answer));
  };
  if (config->test_mode_port) start.adjust_policy = &test_mode::relax_csp_for_bridge;
  start.data = std::move(page_data);
  // The host's run answers an Error and has no success value, so coming back from it means
  // start-up failed.
  const Error failure = window::make_window_app_host(assets, hooks)->run(std::move(start));
  fmt::print(stderr, "[startup] Failed to build the application: {}\n", failure.text);
  return kExitStartupFailure;
}

}  // namespace qv::app
