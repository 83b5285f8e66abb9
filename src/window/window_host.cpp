/*
 * Runs a GTK window around a WebKit view that shows the application's page from its own URI
 * scheme. `create` builds the context, the content manager, the view and the window, then `run`
 * loads the page and enters the main loop. A page message goes from `on_page_message` through
 * `handle_message` to a facility handler or the command callback, and the answer returns by way of
 * the main loop. Events travel the other way: the sink posts them, the pacer releases or keeps
 * them, and `dispatch_event` hands them to the page. `hide` and `show` move the box with the view
 * between the real window and an offscreen one.
 */
#include "json/outside.h"
#include "runtime/app_origin.h"
#include "window/main_loop.h"
#include "window/outside_links.h"
#include "window/page_scripts.h"
#include "window/window_host_impl.h"
#include "window/window_icon.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string_view>
#include <utility>

namespace qv::window {
namespace {

using json = nlohmann::json;

// The replace handler writes U+FFFD for bytes that are not UTF-8. The default handler would throw,
// for instance on an error text that quotes a file name in another encoding.
std::string error_envelope(const std::string& text) {
  return json{{"error", text}}.dump(-1, ' ', false, json::error_handler_t::replace);
}

// What `answer_for` decides and `serve_asset` sends. The bytes are in `body` or in `file`, and a
// set `file` wins.
struct SchemeAnswer {
  bool found = false;
  std::string mime;
  std::string body;
  GInputStream* file = nullptr;  // owned; streamed instead of `body` when set
  // -1 tells WebKit that the length is unknown. It stays so when the size of a file cannot be
  // queried; `body_stream` fills it in for an answer held in memory.
  gint64 file_size = -1;
  std::string policy;  // none: no policy header
};

// `found` stays false, so `serve_asset` sends the text as the body of a 404.
SchemeAnswer not_found(std::string text) {
  SchemeAnswer answer;
  answer.mime = "text/plain";
  answer.body = std::move(text);
  return answer;
}

SchemeAnswer found(std::string mime, std::string body) {
  SchemeAnswer answer;
  answer.found = true;
  answer.mime = std::move(mime);
  answer.body = std::move(body);
  return answer;
}

// The file opened for the window to stream as WebKit reads it.
SchemeAnswer file_answer(std::string mime, const std::filesystem::path& path) {
  GFile* file = g_file_new_for_path(path.c_str());
  GError* failure = nullptr;
  GFileInputStream* stream = g_file_read(file, nullptr, &failure);
  g_object_unref(file);
  if (!stream) {
    SchemeAnswer answer = not_found(fmt::format("Failed to read {}: {}", path.string(), failure->message));
    g_error_free(failure);
    return answer;
  }
  SchemeAnswer answer = found(std::move(mime), {});
  // The answer takes over the reference that `g_file_read` returned; `body_stream` passes it on
  // and `serve_asset` drops it.
  answer.file = G_INPUT_STREAM(stream);
  if (GFileInfo* info = g_file_input_stream_query_info(stream, G_FILE_ATTRIBUTE_STANDARD_SIZE, nullptr, nullptr)) {
    answer.file_size = g_file_info_get_size(info);
    g_object_unref(info);
  }
  return answer;
}

// The embedded assets, or the start-up's bulk data below kDataPathPrefix.
SchemeAnswer answer_for(const WindowHost::Impl& host, std::string_view path) {
  // Without a data callback the prefix has no meaning here, and the path is looked up among the
  // assets like any other.
  if (path.starts_with(kDataPathPrefix) && host.options.data) {
    Result<PageData> data = host.options.data(path.substr(kDataPathPrefix.size()));
    if (!data.ok()) return not_found(data.error());
    SchemeAnswer answer = data->file ? file_answer(std::move(data->mime), *data->file)
                                     : found(std::move(data->mime), std::move(data->body));
    // A file that could not be opened comes back with `found` false and goes out as a plain 404
    // without the policy.
    if (answer.found) answer.policy = kDataPolicy;
    return answer;
  }
  Result<Asset> asset = find_asset(host.options.assets, path);
  if (!asset.ok()) return not_found(asset.error());
  SchemeAnswer answer = found(asset->mime_type, std::move(asset->bytes));
  // The comparison is exact: only an asset whose type is precisely `text/html` gets the page
  // policy.
  if (answer.mime == "text/html") answer.policy = host.html_policy;
  return answer;
}

// The answer's bytes as a stream: they move into it without a copy.
GInputStream* body_stream(SchemeAnswer& answer) {
  // The exchange empties the field as the reference leaves the answer, so it has one owner.
  // `file_size` was set by `file_answer`.
  if (answer.file) return std::exchange(answer.file, nullptr);
  // The bytes object points into the string, so the string lives on the heap until the last
  // reference to the bytes is dropped and the free function deletes it.
  auto* body = new std::string(std::move(answer.body));
  GBytes* bytes = g_bytes_new_with_free_func(
      body->data(), body->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, body);
  answer.file_size = static_cast<gint64>(g_bytes_get_size(bytes));
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  // The stream holds its own reference to the bytes.
  g_bytes_unref(bytes);
  return stream;
}

// Serves the scheme; HTML pages and data carry their policy.
void serve_asset(WebKitURISchemeRequest* request, gpointer data) {
  auto& host = *static_cast<WindowHost::Impl*>(data);
  const char* path = webkit_uri_scheme_request_get_path(request);
  SchemeAnswer answer = answer_for(host, path ? path : "");
  // Must come before the response is made: for an answer in memory this call sets the `file_size`
  // read on the next line.
  GInputStream* stream = body_stream(answer);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, answer.file_size);
  webkit_uri_scheme_response_set_status(response, answer.found ? 200 : 404, answer.found ? "OK" : "Not Found");
  webkit_uri_scheme_response_set_content_type(response, answer.mime.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", answer.mime.c_str());
  if (!answer.policy.empty()) soup_message_headers_append(headers, "Content-Security-Policy", answer.policy.c_str());
  // The response takes ownership of the headers, so they are not released here, unlike the
  // response and the stream below.
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

bool is_own_page(WebKitWebView* view) {
  const char* uri = webkit_web_view_get_uri(view);
  return uri && std::string_view(uri).starts_with(std::string(runtime::kAppOrigin) + "/");
}

// Answers a page message later, from the main loop, with the envelope text.
FacilityReply reply_later(WebKitScriptMessageReply* reply, JSCContext* context) {
  // These two references keep the reply and its context alive until the posted step releases them.
  // The returned function must therefore be called exactly once: without a call they are never
  // released, and a second call would release them twice.
  webkit_script_message_reply_ref(reply);
  g_object_ref(context);
  return [reply, context](Result<std::string> answer) {
    // A successful answer is pasted in as it stands, so it must already be JSON text: `42` becomes
    // `{"ok":42}`. An error is plain text and is quoted by `error_envelope`.
    std::string envelope = answer.ok() ? "{\"ok\":" + answer.value() + "}" : error_envelope(answer.error());
    post_to_main_loop([reply, context, envelope = std::move(envelope)] {
      JSCValue* value = jsc_value_new_string(context, envelope.c_str());
      webkit_script_message_reply_return_value(reply, value);
      g_object_unref(value);
      g_object_unref(context);
      webkit_script_message_reply_unref(reply);
    });
  };
}

// TRUE tells WebKit that the reply is taken care of, even when it comes later. Each path through
// here uses `answer` once.
gboolean on_page_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data) {
  auto& host = *static_cast<WindowHost::Impl*>(data);
  FacilityReply answer = reply_later(reply, jsc_value_get_context(value));
  // The check comes first, so a message from any other page is refused before its content is
  // looked at.
  if (!is_own_page(host.view)) {
    answer(error("refused: only the application's own page may call the host"));
    return TRUE;
  }
  char* text = jsc_value_is_string(value) ? jsc_value_to_string(value) : nullptr;
  // A value that is not a string is parsed as empty text. A failed parse leaves a null value
  // below, which is no object and so gets the same answer as a message of the wrong shape.
  const Result<json> parsed = qv::json::parse_outside(text ? text : "");
  g_free(text);
  const json message = parsed ? *parsed : json();
  // The order matters: `[]` on a const object needs the key to exist, so `contains` has to be
  // asked first.
  if (!message.is_object() || !message.contains("cmd") || !message["cmd"].is_string()) {
    answer(error("malformed message: expected {\"cmd\": name, \"args\": object}"));
    return TRUE;
  }
  // Missing `args` become an empty object. Arguments of another type pass through here, and
  // `handle_facility` refuses them for its own names.
  host.handle_message(message["cmd"].get<std::string>(), message.value("args", json::object()), std::move(answer));
  return TRUE;
}

// A web or mail link that the user follows opens in the desktop's browser or mail program; a page
// cannot send the user out on its own (only a click, or a script answering one, counts).
void open_when_followed(WindowHost::Impl& host, WebKitNavigationAction* action) {
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  if (uri && webkit_navigation_action_is_user_gesture(action) && is_outside_link(uri)) open_outside(host, uri);
}

// Only the application's own pages load in the view; anything else is followed outside or not at all.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
  // FALSE leaves other decisions, such as those about a response, to WebKit's default handling.
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
    return FALSE;
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  const std::string_view target = uri ? uri : "";
  const bool own_page = target.starts_with(std::string(runtime::kAppOrigin) + "/") || target == "about:blank";
  // Applies to navigation in place only. A request for a new window is ignored below even when it
  // names an own page.
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && own_page) return FALSE;
  webkit_policy_decision_ignore(decision);
  // In place, only a clicked link goes outside: not a drop of an address onto the window.
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION ||
      webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED)
    open_when_followed(*static_cast<WindowHost::Impl*>(data), action);
  return TRUE;
}

// The view opens no window of its own: a page's window.open of a web or mail address goes outside.
GtkWidget* on_create_window(WebKitWebView*, WebKitNavigationAction* action, gpointer data) {
  open_when_followed(*static_cast<WindowHost::Impl*>(data), action);
  // Null tells WebKit that no new view was made.
  return nullptr;
}

// Requests such as those for the camera or the location are denied without asking the user; TRUE
// keeps the default handler from running.
gboolean on_permission_request(WebKitWebView*, WebKitPermissionRequest* request, gpointer) {
  webkit_permission_request_deny(request);
  return TRUE;
}

// A new page starts without listeners: the old page's no longer hold back a close request.
void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  // Commit is the moment when the new page replaces the old one. Clearing earlier would forget the
  // listeners of a page that stays when the load fails; clearing at the end of the load could drop
  // those the new page has already registered.
  if (event == WEBKIT_LOAD_COMMITTED) static_cast<WindowHost::Impl*>(data)->listened.clear();
}

// The page's web process ended under it (a crash, a watchdog, the memory limit): the view would
// stay blank and, with the old page's close listener still counted, the window would refuse to
// close. The page starts again and says why; the core's open files and sessions stay as they were.
void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data) {
  auto& host = *static_cast<WindowHost::Impl*>(data);
  // Only the memory limit is told apart; each other reason is reported as `crashed`.
  const char* why = reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "memory" : "crashed";
  // A headless batch's page, loaded again, would run its commands and write its reports a second
  // time, after some of them may have run already: the batch fails instead.
  if (host.options.batch) {
    std::fprintf(stderr, "[window] the page's web process ended (%s) during the headless run; exit code 1\n", why);
    // `_exit` skips the exit handlers and the flushing of stdio, so buffered output would be lost
    // without this.
    std::fflush(nullptr);
    ::_exit(1);
  }
  host.listened.clear();
  on_page_process_died(host, why);
}

// FALSE lets GTK destroy the window, and its destroy handler then ends the main loop. TRUE keeps
// it open: with a listener count of 1 the page gets the event and the window stays; with 0 or no
// entry it closes.
gboolean on_delete_event(GtkWidget*, GdkEvent*, gpointer data) {
  auto& host = *static_cast<WindowHost::Impl*>(data);
  const auto listeners = host.listened.find("window://close-requested");
  if (listeners == host.listened.end() || listeners->second <= 0) return FALSE;
  host.dispatch_event("window://close-requested", "null");
  return TRUE;
}

// The page is drawn on the CPU, layers and canvases alike, and is not composited with GL. Its
// drawing is flat (text, fills, lines), which GL does not speed up, and where the GL is in software
// (virtual machines, remote displays) it costs far more: a table wheel frame took a third more CPU
// through it, and the web process held 45 MB more; composited there, the few repaints of a run
// dialog kept four GL threads busy for more CPU than the run itself took. The settings cover
// canvases and compositing; the tiles of any layer follow the environment that the web processes
// start with, which a user may still set otherwise.
void rasterise_layers_on_cpu() { g_setenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1", FALSE); }

void rasterise_on_cpu(WebKitSettings* settings) {
  // The list belongs to the caller and is released after the loop; the features in it are
  // borrowed.
  WebKitFeatureList* features = webkit_settings_get_all_features();
  for (gsize i = 0; i < webkit_feature_list_get_length(features); ++i) {
    WebKitFeature* feature = webkit_feature_list_get(features, i);
    const std::string_view id = webkit_feature_get_identifier(feature);
    if (id == "AcceleratedDrawing" || id == "CanvasUsesAcceleratedDrawing")
      webkit_settings_set_feature_enabled(settings, feature, FALSE);
  }
  webkit_feature_list_unref(features);
  webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
}

// The task bar's and the title bar's icon.
void set_window_icon(GtkWindow* window) {
  // `g_bytes_new` copies the pixels, so the icon does not depend on this vector.
  const std::vector<std::uint8_t> rgba = window_icon_rgba();
  GBytes* bytes = g_bytes_new(rgba.data(), rgba.size());
  // Eight bits for each of four channels and no padding between rows: an icon 64 pixels wide would
  // have rows of 256 bytes. The vector has to hold that many bytes for each row.
  GdkPixbuf* icon = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, kWindowIconSize, kWindowIconSize,
                                              kWindowIconSize * 4);
  g_bytes_unref(bytes);
  gtk_window_set_icon(window, icon);
  g_object_unref(icon);
}

// The digests come from the same `page_scripts` list that `create` injects, so both calls need the
// same `test_mode`; otherwise the policy would list other scripts than the page gets.
std::string policy_for_html(const AppConfig& config, bool test_mode) {
  return policy_with_script_sources(config.content_security_policy, page_script_digests(page_scripts(test_mode)));
}

}  // namespace

// Only posts, with copies of both texts because the caller's strings may be gone by then. The
// pacer and the view are thus used from the main loop.
void PageEventSink::emit(const std::string& event, const std::string& payload_json) {
  post_to_main_loop([this, event, payload_json] { host_.offer_event(PageEvent{event, payload_json}); });
}

WindowHost::Impl::~Impl() {
  // The timers go first, since a pending callback could otherwise run with a pointer to a
  // destroyed object.
  if (restart_timer) g_source_remove(restart_timer);
  if (pacer_timer) g_source_remove(pacer_timer);
  if (window) {
    // Disconnected before the window is destroyed, or the destroy handler would run during this
    // destructor and call `gtk_main_quit`. After the user has closed the window, `window` is null
    // and this block is skipped.
    g_signal_handlers_disconnect_by_data(window, this);
    gtk_widget_destroy(window);
  }
  if (offscreen) gtk_widget_destroy(offscreen);
  if (accelerators) g_object_unref(accelerators);
  if (content) g_object_unref(content);
  if (context) g_object_unref(context);
}

// The pacer returns what may go out now; a timer is set for whatever it keeps.
void WindowHost::Impl::offer_event(PageEvent event) {
  for (const PageEvent& out : pacer.offer(std::move(event), EventPacer::Clock::now()))
    dispatch_event(out.name, out.payload_json);
  wake_for_kept_events();
}

void WindowHost::Impl::wake_for_kept_events() {
  const std::optional<EventPacer::Clock::time_point> due = pacer.next_due();
  // A nonzero `pacer_timer` means that a wake-up is already set, so at most one is pending at a
  // time.
  if (!due || pacer_timer) return;
  // Rounded up so that the timer does not fire early: with 3.2 ms left it waits 4, where 3 would
  // find the event not yet due. An overdue time gives a negative count, which the `max` below
  // turns into 0; cast to unsigned it would be a huge delay.
  const auto wait = std::chrono::ceil<std::chrono::milliseconds>(*due - EventPacer::Clock::now());
  pacer_timer = g_timeout_add_full(
      G_PRIORITY_DEFAULT, static_cast<guint>(std::max<std::int64_t>(0, wait.count())),
      [](gpointer data) -> gboolean {
        auto& host = *static_cast<Impl*>(data);
        // Cleared before the events go out and before the call below, which would otherwise see a
        // pending timer and set no new one. The source ends with this callback, so the destructor
        // must not remove its id either.
        host.pacer_timer = 0;
        for (const PageEvent& out : host.pacer.take_due(EventPacer::Clock::now()))
          host.dispatch_event(out.name, out.payload_json);
        host.wake_for_kept_events();
        return G_SOURCE_REMOVE;
      },
      this, nullptr);
}

void WindowHost::Impl::dispatch_event(const std::string& event, const std::string& payload_json) {
  if (!view) return;
  // Name and payload travel as arguments of the function, not as part of its source, so neither
  // needs quoting for JavaScript.
  GVariantDict arguments;
  g_variant_dict_init(&arguments, nullptr);
  g_variant_dict_insert(&arguments, "event", "s", event.c_str());
  g_variant_dict_insert(&arguments, "payload", "s", payload_json.c_str());
  static constexpr const char* kBody =
      "const internals = window.__QV_INTERNALS__;"
      "if (internals && internals.dispatchEvent) internals.dispatchEvent(event, payload);";
  webkit_web_view_call_async_javascript_function(
      view, kBody, -1, g_variant_dict_end(&arguments), nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer) {
        // Finishing without an error pointer drops a failure in the page, such as an exception
        // thrown by a listener.
        JSCValue* value =
            webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
        if (value) g_object_unref(value);
      },
      nullptr);
}

// A dot in the name decides the way: `fs.x` would go to a facility, `x` to the command callback.
void WindowHost::Impl::handle_message(const std::string& name, const json& args, FacilityReply reply) {
  if (name.find('.') != std::string::npos) {
    handle_facility(name, args, std::move(reply));
    return;
  }
  owner->call_command(CommandCall{name, args.dump(-1, ' ', false, json::error_handler_t::replace)},
                      CommandCompletion(name, std::move(reply)));
}

void WindowHost::Impl::handle_facility(const std::string& name, const json& args, FacilityReply reply) {
  // Splits at the first dot, so `app.a.b` gives the facility `app` and the operation `a.b`.
  // `handle_message` passes only names that contain one.
  const auto dot = name.find('.');
  const std::string facility = name.substr(0, dot);
  const std::string op = name.substr(dot + 1);
  bool handled = false;
  if (!args.is_object()) {
    reply(errorf("{}: arguments must be an object", name));
    return;
  }
  if (facility == "app")
    handled = handle_app_facility(*this, op, args, reply);
  else if (facility == "event")
    handled = handle_event_facility(*this, op, args, reply);
  else if (facility == "window")
    handled = handle_window_facility(*this, op, args, reply);
  else if (facility == "dialog")
    handled = handle_dialog_facility(*this, op, args, reply);
  else if (facility == "fs" || facility == "resources")
    handled = handle_fs_facility(*this, name, args, reply);
  // Reached for an unknown facility, and for an operation whose handler returned false. Such a
  // handler must not have answered already, because a page reply can be given only once.
  if (!handled) reply(errorf("{} not allowed", name));
}

// Answers are used up in the order in which `queue_dialog_answer` added them; nothing is returned
// when none is left.
std::optional<DialogAnswer> WindowHost::Impl::take_dialog_answer() {
  if (dialog_answers.empty()) return std::nullopt;
  DialogAnswer answer = std::move(dialog_answers.front());
  dialog_answers.pop_front();
  return answer;
}

// The back pointer lets `handle_message` reach `call_command` on the owner.
WindowHost::WindowHost(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) { impl_->owner = this; }
WindowHost::~WindowHost() = default;

Result<std::unique_ptr<WindowHost>> WindowHost::create(WindowHostOptions options) {
  if (!options.test_mode) {
    // Any WebKit process opens a remote inspector when these are set.
    g_unsetenv("WEBKIT_INSPECTOR_SERVER");
    g_unsetenv("WEBKIT_INSPECTOR_HTTP_SERVER");
  }
  // Unlike `gtk_init`, this reports a missing display to the caller instead of ending the process.
  if (!gtk_init_check(nullptr, nullptr)) {
    return error("cannot open the display for the window (is DISPLAY set and the X server running?)");
  }
  // The object is on the heap, so the `&host` given to the callbacks below stays valid when the
  // pointer moves into the `WindowHost` at the end.
  auto impl = std::make_unique<Impl>();
  impl->options = std::move(options);
  Impl& host = *impl;
  // Read from the stored options, because the parameter has been moved from.
  const bool test_mode = host.options.test_mode;
  host.html_policy = policy_for_html(host.options.config, test_mode);

  // Comes before the context and the view, as a web process that has already started would not see
  // the change.
  rasterise_layers_on_cpu();
  host.context = webkit_web_context_new();
  webkit_web_context_register_uri_scheme(host.context, runtime::kAppScheme, serve_asset, &host, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(host.context);
  webkit_security_manager_register_uri_scheme_as_secure(security, runtime::kAppScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, runtime::kAppScheme);

  host.content = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler_with_reply(host.content, kMessageHandler, nullptr);
  // The part after `::` is the signal's detail and must equal the name registered above, or no
  // message arrives.
  g_signal_connect(host.content, (std::string("script-message-with-reply-received::") + kMessageHandler).c_str(),
                   G_CALLBACK(on_page_message), &host);
  // Injected at document start, the scripts run before the page's own; frames inside the page do
  // not get them.
  for (const PageScript& script : page_scripts(test_mode)) {
    WebKitUserScript* user_script =
        webkit_user_script_new(script.source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(host.content, user_script);
    webkit_user_script_unref(user_script);
  }

  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_enable_developer_extras(settings, test_mode);
  // A script may open a window only in answer to a user's action; `on_create_window` then decides
  // what becomes of it.
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  rasterise_on_cpu(settings);
  // The context and the content manager can be set only while the view is being constructed, so
  // both are passed here. The box takes over the view's floating reference when it is packed.
  host.view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", host.context, "user-content-manager",
                                           host.content, "settings", settings, nullptr));
  g_object_unref(settings);
  g_signal_connect(host.view, "decide-policy", G_CALLBACK(on_decide_policy), &host);
  g_signal_connect(host.view, "create", G_CALLBACK(on_create_window), &host);
  g_signal_connect(host.view, "permission-request", G_CALLBACK(on_permission_request), nullptr);
  g_signal_connect(host.view, "load-changed", G_CALLBACK(on_load_changed), &host);
  g_signal_connect(host.view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), &host);

  const WindowSettings& ws = host.options.config.window;
  host.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(host.window), ws.title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(host.window), ws.width, ws.height);
  set_window_icon(GTK_WINDOW(host.window));
  GdkGeometry hints{};
  hints.min_width = ws.min_width;
  hints.min_height = ws.min_height;
  gtk_window_set_geometry_hints(GTK_WINDOW(host.window), nullptr, &hints, GDK_HINT_MIN_SIZE);
  host.box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_box_pack_end(GTK_BOX(host.box), GTK_WIDGET(host.view), TRUE, TRUE, 0);
  gtk_container_add(GTK_CONTAINER(host.window), host.box);
  g_signal_connect(host.window, "delete-event", G_CALLBACK(on_delete_event), &host);
  // Clearing the pointer tells `request_close` and the destructor that the window is gone. The
  // plus turns the lambda into the plain function pointer that `G_CALLBACK` can cast.
  g_signal_connect(host.window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                     static_cast<Impl*>(data)->window = nullptr;
                     gtk_main_quit();
                   }),
                   &host);

  auto result = std::unique_ptr<WindowHost>(new WindowHost(std::move(impl)));
  // A headless run keeps the view in an offscreen window, where it is still laid out and drawn.
  if (result->impl_->options.headless) {
    result->hide();
  } else {
    gtk_widget_show_all(result->impl_->window);
  }
  return result;
}

const AppConfig& WindowHost::config() const { return impl_->options.config; }

runtime::EventSink& WindowHost::events() { return impl_->sink; }

int WindowHost::run(std::function<Status(WindowHost&)> setup) {
  impl_->setup = std::move(setup);
  webkit_web_view_load_uri(impl_->view, (std::string(runtime::kAppOrigin) + "/index.html").c_str());
  // Posted so that setup runs inside `gtk_main`: a quit requested before the loop has started
  // would not end it. On failure the loop stops and `run` returns 101.
  post_to_main_loop([this] {
    if (!impl_->setup) return;
    Status status = impl_->setup(*this);
    if (!status.ok()) {
      std::fprintf(stderr, "Failed to setup app: %s\n", status.error().c_str());
      impl_->exit_code = 101;
      gtk_main_quit();
    }
  });
  gtk_main();
  return impl_->exit_code;
}

void WindowHost::show() {
  Impl& host = *impl_;
  if (host.offscreen) {
    // Removing the box drops the container's reference. Without this extra one the box, and the
    // view in it, would be destroyed between the two containers.
    g_object_ref(host.box);
    gtk_container_remove(GTK_CONTAINER(host.offscreen), host.box);
    gtk_container_add(GTK_CONTAINER(host.window), host.box);
    g_object_unref(host.box);
    // Only after the box has left, since destroying the offscreen window would destroy its child
    // too.
    gtk_widget_destroy(host.offscreen);
    host.offscreen = nullptr;
  }
  gtk_widget_show_all(host.window);
}

void WindowHost::unminimize() { gtk_window_deiconify(GTK_WINDOW(impl_->window)); }

void WindowHost::set_always_on_top(bool on_top) { gtk_window_set_keep_above(GTK_WINDOW(impl_->window), on_top); }

void WindowHost::focus() { gtk_window_present(GTK_WINDOW(impl_->window)); }

void WindowHost::hide() {
  Impl& host = *impl_;
  // On a second call the box is no longer in the real window, so there is nothing to move.
  if (host.offscreen) return;
  int width = host.options.config.window.width;
  int height = host.options.config.window.height;
  // A window that is not visible may have no real size yet, so the configured one is used. A
  // visible window that the user resized to 1000 by 700 keeps that size offscreen.
  if (gtk_widget_get_visible(host.window)) gtk_window_get_size(GTK_WINDOW(host.window), &width, &height);
  host.offscreen = gtk_offscreen_window_new();
  gtk_widget_set_size_request(host.offscreen, width, height);
  g_object_ref(host.box);
  gtk_container_remove(GTK_CONTAINER(host.window), host.box);
  gtk_container_add(GTK_CONTAINER(host.offscreen), host.box);
  g_object_unref(host.box);
  gtk_widget_show_all(host.offscreen);
  gtk_widget_hide(host.window);
}

// Takes the same way as the close button, through `on_delete_event`, so a listening page can still
// hold the window open.
void WindowHost::request_close() {
  if (impl_->window) gtk_window_close(GTK_WINDOW(impl_->window));
}

void WindowHost::call_command(CommandCall call, CommandCompletion completion) {
  if (!impl_->options.commands) {
    completion.reject(fmt::format("Command {} not found", call.name));
    return;
  }
  impl_->options.commands(std::move(call), std::move(completion));
}

void WindowHost::queue_dialog_answer(DialogAnswer answer) { impl_->dialog_answers.push_back(std::move(answer)); }

// `body` becomes the body of an async function, so it may use `return` and `await`. `return 1 +
// 1;` gives the text `2`, and a body that returns nothing gives `null`. The line break after it
// keeps a trailing `//` comment from swallowing the closing brace.
void WindowHost::evaluate(const std::string& body, std::function<void(Result<std::string>)> done) {
  const std::string wrapped = "const qvValue = await (async () => {\n" + body +
                              "\n})();\nconst qvText = JSON.stringify(qvValue);\n"
                              "return qvText === undefined ? 'null' : qvText;";
  // The answer comes after this method has returned, so the callback is kept on the heap; the
  // `unique_ptr` in the lambda takes it back and frees it on both paths.
  auto* callback = new std::function<void(Result<std::string>)>(std::move(done));
  webkit_web_view_call_async_javascript_function(
      impl_->view, wrapped.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<std::function<void(Result<std::string>)>> answer_to(
            static_cast<std::function<void(Result<std::string>)>*>(data));
        GError* failure = nullptr;
        JSCValue* value =
            webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &failure);
        if (!value) {
          (*answer_to)(errorf("script failed: {}", failure ? failure->message : "unknown error"));
          if (failure) g_error_free(failure);
          return;
        }
        char* text = jsc_value_to_string(value);
        std::string answer = text ? text : "null";
        g_free(text);
        g_object_unref(value);
        (*answer_to)(std::move(answer));
      },
      callback);
}

// Keeps the object alive as long as the host's state; the shared pointer remembers how to delete
// it although its type is gone.
void WindowHost::attach(std::shared_ptr<void> attachment) { impl_->attachments.push_back(std::move(attachment)); }

namespace {

// Carries the clip and the callback across the asynchronous snapshot; the lambda there takes
// ownership and frees it.
struct SnapshotRequest {
  std::optional<ClipRect> clip;
  std::function<void(Result<Snapshot>)> done;
};

// The part of `surface` inside `clip`, as a new image surface.
cairo_surface_t* cut(cairo_surface_t* surface, const ClipRect& clip) {
  const int width = cairo_image_surface_get_width(surface);
  const int height = cairo_image_surface_get_height(surface);
  // The start is brought inside the surface first and the size is then limited to what remains. On
  // 800 by 600, a clip at x 700 with width 200 gives x 700 and width 100.
  const int x = std::clamp(clip.x, 0, width), y = std::clamp(clip.y, 0, height);
  // The inner `max` keeps the upper bound at 1 or more: a clip starting at x 800 on that surface
  // leaves 0 pixels, and the result is 1 wide and transparent.
  const int w = std::clamp(clip.width, 1, std::max(1, width - x)),
            h = std::clamp(clip.height, 1, std::max(1, height - y));
  cairo_surface_t* out = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  cairo_t* cr = cairo_create(out);
  // The negative offset moves the clip's corner to the origin of the new surface.
  cairo_set_source_surface(cr, surface, -x, -y);
  cairo_paint(cr);
  cairo_destroy(cr);
  return out;
}

}  // namespace

void WindowHost::snapshot(std::optional<ClipRect> clip, std::function<void(Result<Snapshot>)> done) {
  auto* callback = new SnapshotRequest{clip, std::move(done)};
  webkit_web_view_get_snapshot(
      impl_->view, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<SnapshotRequest> request(static_cast<SnapshotRequest*>(data));
        auto& answer_to = request->done;
        GError* failure = nullptr;
        cairo_surface_t* surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, &failure);
        if (!surface) {
          answer_to(errorf("snapshot failed: {}", failure ? failure->message : "unknown error"));
          if (failure) g_error_free(failure);
          return;
        }
        if (request->clip) {
          // `cut` returns a new surface, so the full one is released here and the variable again
          // holds the single surface to destroy at the end.
          cairo_surface_t* part = cut(surface, *request->clip);
          cairo_surface_destroy(surface);
          surface = part;
        }
        Snapshot shot;
        shot.width = cairo_image_surface_get_width(surface);
        shot.height = cairo_image_surface_get_height(surface);
        // The encoder calls back with the PNG in pieces before it returns, so `shot.png` has its
        // bytes before `shot` is moved out below.
        cairo_surface_write_to_png_stream(
            surface,
            [](void* closure, const unsigned char* bytes, unsigned int length) {
              static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(bytes), length);
              return CAIRO_STATUS_SUCCESS;
            },
            &shot.png);
        cairo_surface_destroy(surface);
        answer_to(std::move(shot));
      },
      callback);
}

}  // namespace qv::window
