// A small program around the real window host for its end-to-end tests: it serves the fixture
// page and answers a few commands of its own.
//   window_fixture_host [-enable_test_mode=N] [--headless]
#include "window/embedded_assets.h"
#include "window/setup_step.h"
#include "window/window_host.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

using nlohmann::json;
using qv::window::CommandCall;
using qv::window::CommandCompletion;

namespace {

// Stays null until main stores the host's event sink, which it does before run starts, so commands
// that emit can rely on it.
qv::runtime::EventSink* g_events = nullptr;

// Picks the behaviour by command name; an unknown name is rejected with that name in the message.
// The arguments are parsed before the choice, so every command, even one that ignores them, needs
// valid JSON text.
void run_command(CommandCall call, CommandCompletion completion) {
  const json args = json::parse(call.args_json);
  if (call.name == "fixture_echo") {
    completion.resolve(args.dump());
  } else if (call.name == "fixture_fail") {
    completion.reject("fixture failure: " + args.value("why", std::string()));
  } else if (call.name == "fixture_echo_later") {
    // Captures copies because the thread is detached and outlives this call, whose parameters are
    // gone by the time it wakes.
    std::thread([args, completion] {
      // The answer comes later from another thread, as a slow command's does.
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      completion.resolve(args.dump());
    }).detach();
  } else if (call.name == "fixture_drop") {
    // Completes nothing: the host must still answer.
  } else if (call.name == "fixture_emit_from_thread") {
    // Joining before resolving means emit has returned on the other thread before the command gets
    // its answer.
    std::thread([args] { g_events->emit(args.at("event").get<std::string>(), args.at("payload").dump()); }).join();
    completion.resolve("null");
  } else if (call.name == "fixture_ready") {
    std::fprintf(stderr, "[fixture] page ready\n");
    completion.resolve("null");
  } else if (call.name == "fixture_exit") {
    // _Exit doesn't flush stdio buffers, so pending output must be written here first.
    std::fflush(nullptr);
    std::_Exit(args.value("code", 0));
  } else {
    completion.reject("Command " + call.name + " not found");
  }
}

}  // namespace

int main(int argc, char** argv) {
  qv::window::SetupValues values;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.starts_with("-enable_test_mode="))
      values.test_mode_port = static_cast<uint16_t>(std::stoi(arg.substr(18)));
    else if (arg == "--headless")
      values.headless = true;
  }
  qv::window::WindowHostOptions options;
  options.config = qv::window::default_app_config();
  options.assets = qv::window::embedded_assets();
  options.commands = run_command;
  options.headless = values.headless;
  // The presence of a port turns test mode on, not its value: "-enable_test_mode=0" counts too.
  // The prefix is 18 characters long, hence substr(18) above.
  options.test_mode = values.test_mode_port.has_value();
  auto host = qv::window::WindowHost::create(std::move(options));
  if (!host.ok()) {
    std::fprintf(stderr, "Failed to setup app: %s\n", host.error().c_str());
    return 101;
  }
  // Points into the host, which lives until main returns.
  g_events = &(*host)->events();
  return (*host)->run(
      [values](qv::window::WindowHost& window) { return qv::window::run_setup_step(window, values, {}); });
}
