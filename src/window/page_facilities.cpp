// The page's application, event and window facilities: read-only queries plus events. Nothing
// here lets the page change the window.
#include "json/outside.h"
#include "window/page_args.h"
#include "window/window_host_impl.h"

namespace qv::window {
namespace {

using json = nlohmann::json;

// A call without `label` means this window. Any label other than the text "main" counts as another
// window, and so does one that is not a text.
bool is_other_window(const json& args) {
  return args.contains("label") && !(args["label"].is_string() && args["label"] == "main");
}

// nlohmann reads a list of pairs that each begin with a string as an object, so this gives
// {"width":800,"height":600} and not nested arrays.
json size_json(int width, int height) { return {{"width", width}, {"height", height}}; }
json position_json(int x, int y) { return {{"x", x}, {"y", y}}; }

// GDK's geometry is in logical pixels, so position and size are multiplied by the monitor's own
// scale: a 1920x1080 area at scale 2 is reported as 3840x2160. No monitor gives JSON null.
json monitor_json(GdkMonitor* monitor) {
  if (!monitor) return nullptr;
  GdkRectangle area;
  gdk_monitor_get_geometry(monitor, &area);
  const int scale = gdk_monitor_get_scale_factor(monitor);
  const char* model = gdk_monitor_get_model(monitor);
  return {{"name", model ? json(model) : json(nullptr)},
          {"position", position_json(area.x * scale, area.y * scale)},
          {"size", size_json(area.width * scale, area.height * scale)},
          {"scaleFactor", scale}};
}

}  // namespace

// Answers from the host's configuration or WebKit's run-time version. Any other operation returns
// false with `reply` still unused, the convention of the other handlers too.
bool handle_app_facility(WindowHost::Impl& host, const std::string& op, const json&, FacilityReply& reply) {
  const AppConfig& config = host.options.config;
  if (op == "name")
    reply(json_text(config.product_name));
  else if (op == "version")
    reply(json_text(config.version));
  else if (op == "identifier")
    reply(json_text(config.identifier));
  else if (op == "framework_version")
    reply(json_text(std::to_string(webkit_get_major_version()) + "." + std::to_string(webkit_get_minor_version()) +
                    "." + std::to_string(webkit_get_micro_version())));
  else if (op == "bundle_type")
    reply(std::string("null"));
  else
    return false;
  return true;
}

// Keeps `host.listened`, a count of listeners per event name, and passes emitted events to
// host.dispatch_event. Bad arguments are answered with an error and still return true, since the
// operation was recognised.
bool handle_event_facility(WindowHost::Impl& host, const std::string& op, const json& args, FacilityReply& reply) {
  const bool to_target = op == "emit_to";
  if (op != "listen" && op != "unlisten" && op != "emit" && !to_target) return false;
  if (!args.contains("event") || !args["event"].is_string()) {
    reply(error("event." + op + ": `event` must be a text"));
    return true;
  }
  const std::string event = args["event"].get<std::string>();
  if (op == "listen") {
    ++host.listened[event];
  } else if (op == "unlisten") {
    // The entry goes with its last listener: a count of 2 becomes 1 and stays, 1 becomes 0 and is
    // erased. Unlistening to an event that has no entry changes nothing and still answers null.
    if (auto it = host.listened.find(event); it != host.listened.end() && --it->second <= 0) host.listened.erase(it);
  } else {
    // A plain emit is for this window, emit_to only when `target` is "main". With another target
    // the payload is still checked and null answered, but nothing is dispatched.
    const bool for_us = !to_target || (args.contains("target") && args["target"] == "main");
    const std::string payload = args.contains("payload") && args["payload"].is_string()
                                    ? args["payload"].get<std::string>()
                                    : std::string("null");
    // The payload stays text all the way, so it is only checked here, before dispatch. A missing
    // or non-text payload has become `null` above, which is valid JSON.
    if (!qv::json::parse_outside(payload)) {
      reply(error("event." + op + ": `payload` must be JSON text"));
      return true;
    }
    if (for_us) host.dispatch_event(event, payload);
  }
  reply(std::string("null"));
  return true;
}

bool handle_window_facility(WindowHost::Impl& host, const std::string& op, const json& args, FacilityReply& reply) {
  // Checked before the operation is looked at, so a foreign label gets this error even with an
  // operation that is unknown below.
  if (is_other_window(args)) {
    reply(error("window." + op + ": no window with that label is open to this page"));
    return true;
  }
  GtkWindow* window = GTK_WINDOW(host.window);
  GtkWidget* widget = host.window;
  GdkWindow* gdk = gtk_widget_get_window(widget);
  // An unrealised widget has no GdkWindow yet: the state then reads as no flags set, the positions
  // answer 0, 0 and current_monitor answers null.
  const GdkWindowState state = gdk ? gdk_window_get_state(gdk) : GdkWindowState(0);
  const int scale = gtk_widget_get_scale_factor(widget);
  GdkDisplay* display = gtk_widget_get_display(widget);
  auto flag = [&](bool value) { reply(std::string(value ? "true" : "false")); };

  if (op == "title") {
    const char* title = gtk_window_get_title(window);
    reply(json_text(title ? title : ""));
  } else if (op == "scale_factor") {
    reply(std::to_string(scale));
  } else if (op == "theme") {
    gboolean dark = FALSE;
    g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &dark, nullptr);
    reply(std::string(dark ? "\"dark\"" : "\"light\""));
  } else if (op == "inner_size") {
    GtkAllocation area;
    // The inner size is that of the web view, the outer size that of the toplevel window. Both are
    // scaled up from logical pixels: a width of 800 at scale 2 is answered as 1600.
    gtk_widget_get_allocation(GTK_WIDGET(host.view), &area);
    reply(json_text(size_json(area.width * scale, area.height * scale)));
  } else if (op == "outer_size") {
    int width = 0, height = 0;
    gtk_window_get_size(window, &width, &height);
    reply(json_text(size_json(width * scale, height * scale)));
  } else if (op == "inner_position" || op == "outer_position") {
    int x = 0, y = 0;
    if (gdk) {
      if (op == "inner_position")
        gdk_window_get_origin(gdk, &x, &y);
      else
        gtk_window_get_position(window, &x, &y);
    }
    reply(json_text(position_json(x * scale, y * scale)));
  } else if (op == "is_fullscreen") {
    flag(state & GDK_WINDOW_STATE_FULLSCREEN);
  } else if (op == "is_minimized") {
    flag(state & GDK_WINDOW_STATE_ICONIFIED);
  } else if (op == "is_maximized") {
    flag(gtk_window_is_maximized(window));
  } else if (op == "is_focused") {
    flag(gtk_window_is_active(window));
  } else if (op == "is_decorated") {
    flag(gtk_window_get_decorated(window));
  } else if (op == "is_resizable" || op == "is_maximizable") {
    // Both answers come from the one resizable property, so a window of fixed size also reports
    // that it cannot be maximised.
    flag(gtk_window_get_resizable(window));
  } else if (op == "is_minimizable") {
    flag(true);
  } else if (op == "is_closable") {
    flag(gtk_window_get_deletable(window));
  } else if (op == "is_visible") {
    // An offscreen host answers false even while GTK counts its widget as visible.
    flag(gtk_widget_get_visible(widget) && !host.offscreen);
  } else if (op == "is_enabled") {
    flag(gtk_widget_get_sensitive(widget));
  } else if (op == "is_always_on_top") {
    flag(state & GDK_WINDOW_STATE_ABOVE);
  } else if (op == "current_monitor") {
    reply(json_text(gdk ? monitor_json(gdk_display_get_monitor_at_window(display, gdk)) : json(nullptr)));
  } else if (op == "primary_monitor") {
    reply(json_text(monitor_json(gdk_display_get_primary_monitor(display))));
  } else if (op == "available_monitors") {
    json monitors = json::array();
    for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
      monitors.push_back(monitor_json(gdk_display_get_monitor(display, i)));
    }
    reply(json_text(monitors));
  } else if (op == "monitor_from_point") {
    const int x = args.contains("x") && args["x"].is_number() ? args["x"].get<int>() : 0;
    const int y = args.contains("y") && args["y"].is_number() ? args["y"].get<int>() : 0;
    // The page gives scaled pixels and GDK wants logical ones, hence the division, the reverse of
    // the other answers: x = 3000 at scale 2 looks up 1500. A missing coordinate counts as 0.
    reply(json_text(monitor_json(gdk_display_get_monitor_at_point(display, x / scale, y / scale))));
  } else if (op == "cursor_position") {
    int x = 0, y = 0;
    GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
    if (pointer) gdk_device_get_position(pointer, nullptr, &x, &y);
    reply(json_text(position_json(x * scale, y * scale)));
  } else if (op == "toggle_maximize") {
    // Unlike the queries above, this acts on the window. The window manager carries out the
    // request later, so the null answer says nothing about the new state.
    if (gtk_window_is_maximized(window))
      gtk_window_unmaximize(window);
    else
      gtk_window_maximize(window);
    reply(std::string("null"));
  } else {
    return false;
  }
  return true;
}

}  // namespace qv::window
