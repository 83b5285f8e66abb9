#pragma once
// The thin host of the web user interface: one GTK window with a WebKitGTK view showing the
// embedded assets under the "qv" scheme, the command bridge, events to the page, the page's
// facilities (dialogs, scoped file access, window queries, application data) and the menu.
// GTK and WebKit stay inside the implementation. Everything except `events()` and the
// thread-safe members named so runs on the main thread.
#include "base/result.h"
#include "runtime/event_sink.h"
#include "window/app_config.h"
#include "window/app_host.h"
#include "window/app_menu.h"
#include "window/asset_table.h"
#include "window/command_bridge.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qv::window {

struct WindowHostOptions {
  AppConfig config;
  AssetTable assets;
  PageCommandHandler commands;
  DataRoute data;
  // The window is created off screen: the page keeps laying out and animating, nobody sees it.
  bool headless = false;
  // A headless batch: its page is never loaded a second time (see on_web_process_terminated).
  bool batch = false;
  // Developer extras and the inspector environment stay available only in test mode.
  bool test_mode = false;
};

struct ClipRect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

struct Snapshot {
  std::string png;
  int width = 0;
  int height = 0;
};

// The answer a test queues for the next native dialog instead of showing it.
struct DialogAnswer {
  std::vector<std::string> paths;
  bool cancel = false;
};

class WindowHost {
 public:
  // Initialises GTK and creates the window with its view (not yet loading). Fails without a display.
  static Result<std::unique_ptr<WindowHost>> create(WindowHostOptions options);
  ~WindowHost();
  WindowHost(const WindowHost&) = delete;
  WindowHost& operator=(const WindowHost&) = delete;

  const AppConfig& config() const;

  // Events to the page, from any thread; never waits.
  runtime::EventSink& events();

  // Loads the entry page, runs `setup` once the loop has started, then the loop. A failing setup
  // prints "Failed to setup app: {}" and answers 101; a closed window ends the loop with 0.
  int run(std::function<Status(WindowHost&)> setup);

  // Window requests of the setup step.
  void show();
  void unminimize();
  void set_always_on_top(bool on_top);
  void focus();
  void hide();  // moves the view off screen; the page keeps running

  // The menu bar above the view; `on_item` receives the id of each chosen item of our own.
  Status install_menu(const MenuBar& menu, std::function<void(const std::string& id)> on_item);

  // Asks the window to close as its close button does: a page listening for
  // "window://close-requested" decides; otherwise the window closes and the loop ends.
  void request_close();

  // Automation (test mode). Each completes on the main thread.
  // Runs `body` as an async function body in the page; answers its result as JSON text.
  void evaluate(const std::string& body, std::function<void(Result<std::string>)> done);
  // The visible part of the view as PNG, cut to `clip` (view pixels) when given.
  void snapshot(std::optional<ClipRect> clip, std::function<void(Result<Snapshot>)> done);
  void call_command(CommandCall call, CommandCompletion completion);
  void queue_dialog_answer(DialogAnswer answer);

  // Keeps `attachment` (a test bridge, ...) alive as long as the host.
  void attach(std::shared_ptr<void> attachment);

  struct Impl;

 private:
  explicit WindowHost(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace qv::window
