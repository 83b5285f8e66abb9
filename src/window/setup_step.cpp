/*
 * Brings a freshly started host into working state through one function, which calls small helpers
 * in a fixed order and passes them the host, the launch values and the hooks they need. A bridge
 * that fails, a missing resource folder or a report folder that cannot be removed is written to
 * stderr and the launch goes on. A menu that cannot be installed, or outside batch mode a tool
 * server that cannot start, is returned as an error and ends the step there.
 */
#include "window/setup_step.h"

#include "base/system_error.h"
#include "fs/owned_folder.h"
#include "fs/system_paths.h"
#include "runtime/preferences.h"
#include "text/utf8.h"
#include "window/test_bridge.h"
#include "window/window_host.h"

#include <fmt/format.h>

#include <cstdio>
#include <system_error>

namespace qv::window {
namespace {

namespace stdfs = std::filesystem;

void start_test_bridge(WindowHost& host, uint16_t port) {
  BridgeToken token = test_bridge_token();
  Result<std::shared_ptr<TestBridge>> bridge = TestBridge::start(host, port, token.value);
  if (!bridge.ok()) {
    std::fprintf(stderr, "[test-mode] %s\n", bridge.error().c_str());
    return;
  }
  // The bridge stops its listeners when its last owner goes, and the local pointer goes at the end
  // of this function, so the host has to take hold of it here.
  host.attach(*bridge);
  // A generated token is printed because a client could not learn it otherwise; one taken from the
  // environment stays out of the output.
  if (token.generated) std::fprintf(stderr, "[test-mode] bridge token: %s\n", token.value.c_str());
}

void prepare_window(WindowHost& host, const SetupValues& values) {
  // Headless wins over test mode: with both set the window is hidden and not pinned. With neither
  // set the window is left as it is.
  if (values.headless) {
    host.hide();
  } else if (values.test_mode_port) {
    host.show();
    host.unminimize();
    host.set_always_on_top(true);
    host.focus();
    std::fprintf(stderr, "[test-mode] main window pinned always-on-top and focused\n");
  }
}

void report_resource_dir(const SetupHooks& hooks) {
  Result<stdfs::path> folder = resource_dir();
  if (!folder.ok()) {
    std::fprintf(stderr,
                 "[pdf_builder] ERROR: %s; the shipped report fonts will not be found and PDF text falls back to "
                 "a scan of the system fonts\n",
                 folder.error().c_str());
    return;
  }
  std::error_code ignored;
  const bool font = stdfs::exists(*folder / "fonts" / "LiberationSans-Regular.ttf", ignored);
  std::fprintf(stderr, "[pdf_builder] bundle resource_dir = %s\n", qv::text::debug_quote(folder->string()).c_str());
  std::fprintf(stderr, "[pdf_builder]   fonts/LiberationSans-Regular.ttf exists = %s\n", font ? "true" : "false");
  // The folder is handed on even when the font is missing; the check above feeds the log alone.
  if (hooks.set_bundle_resource_dir) hooks.set_bundle_resource_dir(*folder);
}

// Each process keeps its reports in a folder of its own; only those of processes that have ended go.
void remove_stale_reports() {
  qv::fs::remove_ended_process_folders(
      qv::fs::kReportsTempFolderName, [](const stdfs::path& folder, const std::string& error) {
        const std::string shown = qv::text::debug_quote(folder.string());
        // The callback hears of successes too: an empty error means the folder was removed.
        if (error.empty()) {
          std::fprintf(stderr, "[report-cleanup] removed stale temp reports at %s\n", shown.c_str());
        } else {
          std::fprintf(stderr, "[report-cleanup] warning: could not remove %s: %s\n", shown.c_str(), error.c_str());
        }
      });
}

Status install_menu(WindowHost& host) {
  // The handler keeps a reference to the host, so the host must outlive its menu. Other ids are
  // ignored.
  return host.install_menu(application_menu(host.config().product_name), [&host](const std::string& id) {
    if (id == kMenuPreferencesId)
      host.events().emit("menu://open-preferences", "null");
    else if (id == kMenuAboutId)
      host.events().emit("menu://open-about", "null");
  });
}

void sweep_spill_files(const prefs::Preferences& preferences, const SetupHooks& hooks) {
  const std::optional<std::string> folder = preferences.data_string("spillDirectory");
  std::error_code ignored;
  // An unset, empty or vanished folder means there is nothing to sweep. The error_code overload
  // keeps an unreadable path from throwing.
  if (!folder || folder->empty() || !stdfs::exists(*folder, ignored)) return;
  if (hooks.sweep_orphan_spill_files) hooks.sweep_orphan_spill_files(*folder, kSpillSweepMaxAgeSeconds);
}

}  // namespace

Result<stdfs::path> resource_dir() {
  std::error_code code;
  // The link names the running executable whatever the working directory is: /opt/app/bin/prog
  // gives /opt/app/bin/resources.
  const stdfs::path executable = stdfs::read_symlink("/proc/self/exe", code);
  if (code) return errorf("cannot find the executable: {}", qv::system_error_text(code.value()));
  const stdfs::path folder = executable.parent_path() / "resources";
  if (!stdfs::is_directory(folder, code)) return errorf("no resource folder at {}", folder.string());
  return folder;
}

Status run_setup_step(WindowHost& host, const SetupValues& values, const SetupHooks& hooks) {
  if (values.test_mode_port) start_test_bridge(host, *values.test_mode_port);
  prepare_window(host, values);
  report_resource_dir(hooks);
  remove_stale_reports();
  QV_TRY_STATUS(install_menu(host));
  if (hooks.preferences) sweep_spill_files(hooks.preferences->current(), hooks);
  if (values.mcp_mode && hooks.start_tool_server) {
    if (Status started = hooks.start_tool_server(values.mcp_port); !started.ok()) {
      if (!values.batch) return errorf("the MCP server cannot start: {}", started.error());
      std::fprintf(stderr, "[MCP] failed to start: %s\n", started.error().c_str());
    }
  }
  return success();
}

}  // namespace qv::window
