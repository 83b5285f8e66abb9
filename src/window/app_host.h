#pragma once
// The seam between start-up (src/app) and the window host (src/window).
//
// Start-up reads the command line, registers the shared states and builds the command
// dispatcher, then hands the rest to an AppHost: the host registers its facilities (native
// dialogs, the page's scoped file access and, with a test-mode port, the automation bridge),
// builds the compiled application configuration, calls `adjust_policy` on its
// content-security policy when that is set (test mode only), builds the application and runs
// the GTK event loop on the main thread. When the loop has started the host creates the window
// and runs the setup step with `setup`. Every named command of the page goes to `commands`, on
// the main thread.
#include "base/result.h"
#include "runtime/event_sink.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace qv::window {

// Answers one command call: the result as JSON text, or the error text with which the page's
// promise rejects (as a JSON string). Asynchronous commands answer from a runtime worker
// thread, so the host marshals the answer to the main loop.
using CommandAnswer = std::function<void(Result<std::string>)>;

// Carries one call: the command name as sent, its arguments as JSON text (an object in practice;
// empty when the page sent none), the sink to every window (never null), and the answer channel.
// It always answers, an unknown name included ("Command <name> not found").
using CommandHandler = std::function<void(std::string_view name, std::string_view args_json,
                                          std::shared_ptr<runtime::EventSink> app, CommandAnswer answer)>;

// One answer of the page's data route: bytes made for the request, or a file the window streams
// from disk as it is read (nothing of it held in memory).
struct PageData {
  std::string mime = "application/octet-stream";
  std::string body;
  std::optional<std::filesystem::path> file;  // streamed instead of `body` when set
};

// Bulk data the page fetches from its own scheme under "/data/" (binary, not JSON; a query is
// not part of the path): the answer for a request path below that prefix, or the error text
// answered with status 404. Every answer carries kDataPolicy.
using DataRoute = std::function<Result<PageData>(std::string_view path)>;
inline constexpr std::string_view kDataPathPrefix = "/data/";
// Data is never a page of the application: a document among it (a generated report shown in a
// frame) runs no script and loads nothing but its own inline styles and data images.
inline constexpr std::string_view kDataPolicy =
    "default-src 'none'; style-src 'unsafe-inline'; img-src data:; font-src data:; base-uri 'none'; "
    "form-action 'none'; frame-ancestors 'self'";

// What the setup step and the window receive of the launch.
struct SetupValues {
  std::optional<uint16_t> test_mode_port;
  uint16_t mcp_port = 0;
  bool headless = false;
  bool mcp_mode = false;
  // A headless launch that runs a workspace (or a log with its session) and then ends.
  bool batch = false;
};

struct HostStart {
  SetupValues setup;
  CommandHandler commands;
  // The policy as one text, or as an object of directive -> text or list of texts; null when the
  // configuration has none. Changed in place.
  std::function<void(nlohmann::json& policy)> adjust_policy;
  // Answers the page's requests under kDataPathPrefix; none when unset.
  DataRoute data;
};

class AppHost {
 public:
  virtual ~AppHost() = default;
  // Runs the application; ends the process from the loop (menu quit, exit_app) and returns only
  // when start-up fails, with the cause. The window or setup step failing is reported by the
  // host as "Failed to setup app: <cause>" with exit code 101.
  virtual Error run(HostStart start) = 0;
};

}  // namespace qv::window
