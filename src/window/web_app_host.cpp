/*
 * Turns start-up's launch values into a running window: it settles the content policy, fills the
 * host options, creates the host, runs the main loop with the setup step and ends the process with
 * the loop's result. Commands from the page go to start-up's dispatcher and their answers come
 * back through a completion. Control returns to the caller only when the adjusted policy is
 * unusable.
 */
#include "window/web_app_host.h"

#include "window/window_host.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstdlib>

namespace qv::window {
namespace {

// The policy after start-up's adjustment, which may hand it back as one text or as a map of
// directive to sources (one text or a list).
Result<std::string> adjusted_policy(const std::string& policy, const std::function<void(nlohmann::json&)>& adjust) {
  // The policy goes to the adjuster as one text. A map such as {"default-src": "'self'",
  // "img-src": ["'self'", "data:"]} comes back as "default-src 'self'; img-src 'self' data:".
  if (!adjust) return policy;
  nlohmann::json value = policy;
  adjust(value);
  if (value.is_string()) return value.get<std::string>();
  if (!value.is_object()) return error("the adjusted content-security policy is neither a text nor a map");
  std::string text;
  for (const auto& [name, sources] : value.items()) {
    std::string joined = sources.is_string() ? sources.get<std::string>() : std::string();
    if (sources.is_array()) {
      for (const auto& source : sources) {
        if (!joined.empty()) joined += ' ';
        joined += source.get<std::string>();
      }
    }
    if (!text.empty()) text += "; ";
    text.append(name).append(" ").append(joined);
  }
  return text;
}

// std::exit does not unwind the stack, so the window host held by `run` is not destroyed on the
// way out.
[[noreturn]] void end_process(int code) {
  std::fflush(nullptr);
  std::exit(code);
}

class WindowAppHost final : public AppHost {
 public:
  WindowAppHost(AssetTable assets, SetupHooks hooks) : assets_(assets), hooks_(std::move(hooks)) {}

  Error run(HostStart start) override {
    WindowHostOptions options;
    options.config = default_app_config();
    Result<std::string> policy = adjusted_policy(options.config.content_security_policy, start.adjust_policy);
    if (!policy.ok()) return std::move(policy).take_error();
    options.config.content_security_policy = std::move(*policy);
    options.assets = assets_;
    options.data = std::move(start.data);
    options.headless = start.setup.headless;
    options.batch = start.setup.batch;
    options.test_mode = start.setup.test_mode_port.has_value();
    // Filled once the host exists; commands only arrive after that.
    auto events = std::make_shared<std::shared_ptr<runtime::EventSink>>();
    options.commands = [commands = std::move(start.commands), events](const CommandCall& call,
                                                                      const CommandCompletion& completion) {
      // Reads the box at call time, so it sees the sink stored after the handler was made.
      commands(call.name, call.args_json, *events,
               [completion](Result<std::string> answer) { completion.complete(std::move(answer)); });
    };
    Result<std::unique_ptr<WindowHost>> host = WindowHost::create(std::move(options));
    if (!host.ok()) {
      std::fprintf(stderr, "Failed to setup app: %s\n", host.error().c_str());
      end_process(101);
    }
    WindowHost& window = **host;
    // The host outlives every command: the sink's owner is the host itself.
    *events = std::shared_ptr<runtime::EventSink>(std::shared_ptr<void>(), &window.events());
    const SetupValues values = start.setup;
    // The setup step is handed to the loop as a callback. Capturing `this` holds because this call
    // does not return while the loop runs.
    end_process(window.run([this, values](WindowHost& w) { return run_setup_step(w, values, hooks_); }));
  }

 private:
  AssetTable assets_;
  SetupHooks hooks_;
};

}  // namespace

std::unique_ptr<AppHost> make_window_app_host(AssetTable assets, SetupHooks hooks) {
  return std::make_unique<WindowAppHost>(assets, std::move(hooks));
}

}  // namespace qv::window
