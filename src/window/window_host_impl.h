#pragma once
// Internal to the window host: the GTK/WebKit state shared by its source files.
#include "window/event_pacer.h"
#include "window/page_restarts.h"
#include "window/window_host.h"

#include <ext/stdio_filebuf.h>
#include <gtk/gtk.h>
#include <nlohmann/json_fwd.hpp>
#include <webkit2/webkit2.h>

#include <deque>
#include <istream>
#include <map>
#include <mutex>

namespace qv::window {

// One page-facility operation ("dialog.open", ...): JSON arguments in, JSON text or error out.
using FacilityReply = std::function<void(Result<std::string>)>;

class PageEventSink final : public runtime::EventSink {
 public:
  explicit PageEventSink(WindowHost::Impl& host) : host_(host) {}
  void emit(const std::string& event, const std::string& payload_json) override;

 private:
  WindowHost::Impl& host_;
};

struct WindowHost::Impl {
  WindowHostOptions options;
  std::string html_policy;  // the policy with the start-up script digests
  GtkWidget* window = nullptr;
  GtkWidget* box = nullptr;
  GtkWidget* offscreen = nullptr;  // holds `box` while hidden
  WebKitWebView* view = nullptr;
  WebKitWebContext* context = nullptr;
  WebKitUserContentManager* content = nullptr;
  PageEventSink sink{*this};
  std::map<std::string, int> listened;  // event name -> page listeners
  std::deque<DialogAnswer> dialog_answers;
  // An open "read lines" handle: the stream owns the descriptor.
  struct LineReader {
    explicit LineReader(int fd) : buffer(fd, std::ios::in) {}
    __gnu_cxx::stdio_filebuf<char> buffer;
    std::istream stream{&buffer};
  };
  std::map<int, std::unique_ptr<LineReader>> line_readers;
  int next_resource_id = 1;
  GtkWidget* menu_bar = nullptr;
  GtkAccelGroup* accelerators = nullptr;
  std::function<void(const std::string&)> on_menu_item;
  std::function<Status(WindowHost&)> setup;
  WindowHost* owner = nullptr;
  std::vector<std::shared_ptr<void>> attachments;
  int exit_code = 0;
  RestartBudget restarts;                 // reloads after the page's web process died
  guint restart_timer = 0;                // the reload waiting for its back-off, when one is
  EventPacer pacer = page_event_pacer();  // the core's events on their way to the page
  guint pacer_timer = 0;                  // hands on the kept events when they fall due

  ~Impl();
  // A core event, paced (main loop only).
  void offer_event(PageEvent event);
  void wake_for_kept_events();
  void dispatch_event(const std::string& event, const std::string& payload_json);
  void handle_message(const std::string& name, const nlohmann::json& args, FacilityReply reply);
  void handle_facility(const std::string& name, const nlohmann::json& args, FacilityReply reply);
  std::optional<DialogAnswer> take_dialog_answer();
};

// Facility groups, each in its own file.
bool handle_app_facility(WindowHost::Impl& host, const std::string& op, const nlohmann::json& args,
                         FacilityReply& reply);
bool handle_event_facility(WindowHost::Impl& host, const std::string& op, const nlohmann::json& args,
                           FacilityReply& reply);
bool handle_window_facility(WindowHost::Impl& host, const std::string& op, const nlohmann::json& args,
                            FacilityReply& reply);
bool handle_dialog_facility(WindowHost::Impl& host, const std::string& op, const nlohmann::json& args,
                            FacilityReply& reply);
bool handle_fs_facility(WindowHost::Impl& host, const std::string& op, const nlohmann::json& args,
                        FacilityReply& reply);

}  // namespace qv::window
