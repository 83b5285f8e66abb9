/*
 * Recognises web and mail addresses by their prefix and hands them to the desktop through GTK,
 * falling back to stderr and a warning dialog when GTK reports a failure.
 */
#include "window/outside_links.h"

#include "window/window_host_impl.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <string>

namespace qv::window {

bool is_outside_link(std::string_view uri) {
  static constexpr std::array<std::string_view, 3> kSchemes = {"http://", "https://", "mailto:"};
  return std::any_of(kSchemes.begin(), kSchemes.end(), [uri](std::string_view scheme) {
    return uri.size() > scheme.size() && std::equal(scheme.begin(), scheme.end(), uri.begin(), [](char a, char b) {
             return a == std::tolower(static_cast<unsigned char>(b));
           });
  });
}

void open_outside(WindowHost::Impl& host, const std::string& uri) {
  GError* failure = nullptr;
  if (gtk_show_uri_on_window(GTK_WINDOW(host.window), uri.c_str(), GDK_CURRENT_TIME, &failure)) return;
  const std::string reason = failure ? failure->message : "unknown error";
  if (failure) g_error_free(failure);
  std::fprintf(stderr, "[window] cannot open %s: %s\n", uri.c_str(), reason.c_str());
  const std::string text = fmt::format(
      "Cannot open {}: {}\n\nSet a default web browser or mail program for this desktop, or copy the address.", uri,
      reason);
  // The text goes through "%s" because an address may hold percent signs, as in `%20`, which GTK
  // would otherwise read as format directives.
  GtkWidget* dialog = gtk_message_dialog_new(GTK_WINDOW(host.window), GTK_DIALOG_DESTROY_WITH_PARENT,
                                             GTK_MESSAGE_WARNING, GTK_BUTTONS_OK, "%s", text.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), host.options.config.window.title.c_str());
  g_signal_connect(dialog, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
  gtk_widget_show(dialog);
}

}  // namespace qv::window
