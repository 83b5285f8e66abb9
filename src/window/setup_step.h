#pragma once
// The setup step: runs once on the main thread when the loop has started. It starts the
// automation bridge in test mode, shows and pins or hides the window, reports the resource
// folder, removes stale temporary reports, installs the menu, sweeps old spill files and starts
// the tool server. Parts owned by later subsystems come in as hooks; an unset hook skips its step.
#include "base/result.h"
#include "window/app_host.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

namespace qv::prefs {
class PrefsProvider;
}

namespace qv::window {

class WindowHost;

struct SetupHooks {
  // The application's preferences, where the spill sweep finds its folder; none: no sweep.
  std::shared_ptr<const prefs::PrefsProvider> preferences;
  // Report generation's set-once BUNDLE_RESOURCE_DIR.
  std::function<void(const std::filesystem::path& folder)> set_bundle_resource_dir;
  // disk_results::sweep_orphan_spill_files(folder, maximum age in seconds).
  std::function<void(const std::filesystem::path& folder, uint64_t max_age_seconds)> sweep_orphan_spill_files;
  // Resolves the token (a new stored token is saved into the preferences), starts the tool server
  // on the port and prints its banner and lines; why it cannot start otherwise. That ends a launch
  // that is only the tool server, which would stay with nothing to do; a batch runs without it.
  std::function<Status(uint16_t mcp_port)> start_tool_server;
};

inline constexpr uint64_t kSpillSweepMaxAgeSeconds = 604800;

Status run_setup_step(WindowHost& host, const SetupValues& values, const SetupHooks& hooks);

// The folder of files shipped with the program: "resources" beside the executable.
Result<std::filesystem::path> resource_dir();

}  // namespace qv::window
