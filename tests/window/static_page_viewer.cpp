// Opens an HTML file from disk in a plain WebKitGTK window, waits until the page's `probe`
// expression answers a JSON value other than null, prints it on standard output and exits 0;
// exits 1 after the time-out. Lets a test look at pages that are meant to open without the
// application, such as the exported help site.
//   static_page_viewer <file.html> <probe expression> [timeout ms]
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

struct Viewer {
  WebKitWebView* view = nullptr;
  std::string probe;
  bool loaded = false;
};

void on_probe_done(GObject* source, GAsyncResult* result, gpointer data) {
  auto& viewer = *static_cast<Viewer*>(data);
  JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
  if (value && !jsc_value_is_null(value) && !jsc_value_is_undefined(value)) {
    char* json = jsc_value_to_json(value, 0);
    std::printf("%s\n", json ? json : "null");
    std::fflush(stdout);
    std::_Exit(0);
  }
  if (value) g_object_unref(value);
  (void)viewer;
}

gboolean poll(gpointer data) {
  auto& viewer = *static_cast<Viewer*>(data);
  if (viewer.loaded) {
    const std::string script = "try { return (" + viewer.probe + "); } catch (e) { return null; }";
    webkit_web_view_call_async_javascript_function(viewer.view, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
                                                   on_probe_done, &viewer);
  }
  return G_SOURCE_CONTINUE;
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  if (event == WEBKIT_LOAD_FINISHED) static_cast<Viewer*>(data)->loaded = true;
}

gboolean on_time_out(gpointer) {
  std::fprintf(stderr, "static_page_viewer: the probe did not answer in time\n");
  std::_Exit(1);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s <file.html> <probe expression> [timeout ms]\n", argv[0]);
    return 2;
  }
  gtk_init(&argc, &argv);
  Viewer viewer;
  viewer.probe = argv[2];
  const guint timeout_ms = argc > 3 ? static_cast<guint>(std::atoi(argv[3])) : 20000;

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "Static page");
  gtk_window_set_default_size(GTK_WINDOW(window), 1100, 760);
  viewer.view = WEBKIT_WEB_VIEW(webkit_web_view_new());
  // The probe reads the frames of the page, which are other files of the same folder.
  WebKitSettings* settings = webkit_web_view_get_settings(viewer.view);
  webkit_settings_set_allow_file_access_from_file_urls(settings, TRUE);
  webkit_settings_set_allow_universal_access_from_file_urls(settings, TRUE);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(viewer.view));
  g_signal_connect(viewer.view, "load-changed", G_CALLBACK(on_load_changed), &viewer);
  gtk_widget_show_all(window);

  gchar* uri = g_filename_to_uri(argv[1], nullptr, nullptr);
  if (!uri) {
    std::fprintf(stderr, "static_page_viewer: not an absolute path: %s\n", argv[1]);
    return 2;
  }
  webkit_web_view_load_uri(viewer.view, uri);
  g_free(uri);
  g_timeout_add(200, poll, &viewer);
  g_timeout_add(timeout_ms, on_time_out, nullptr);
  gtk_main();
  return 1;
}
