/*
 * Decides what follows when the page's web process ends. on_page_process_died asks the host's
 * RestartBudget for a wait: given one, it arms a timer that loads the page again; refused, it
 * shows a dialog whose answer either resets the budget and loads at once, or ends the window with
 * exit code 1. A PendingRestart carries the host pointer and the reason to both callbacks, so the
 * host must outlive them.
 */
#include "window/page_restarts.h"

#include "runtime/app_origin.h"
#include "window/window_host_impl.h"

#include <fmt/format.h>

#include <cstdio>
#include <string>

namespace qv::window {

// The deque holds the times of granted restarts, oldest first, so dropping expired ones from the
// front is enough. Its size sets the wait: 0, 1 or 2 entries give 500, 1000 or 2000 ms. With 3 the
// restart is refused and `now` is not recorded.
std::optional<std::chrono::milliseconds> RestartBudget::next_restart(Clock::time_point now) {
  while (!restarts_.empty() && now - restarts_.front() >= kPeriod) restarts_.pop_front();
  if (static_cast<int>(restarts_.size()) >= kMaxRestarts) return std::nullopt;
  const std::chrono::milliseconds wait = kFirstWait * (1 << restarts_.size());
  restarts_.push_back(now);
  return wait;
}

namespace {

constexpr int kResponseQuit = 1;
constexpr int kResponseTryAgain = 2;

struct PendingRestart {
  WindowHost::Impl* host;
  std::string why;
};

void load_again(WindowHost::Impl& host, const std::string& why) {
  if (!host.view) return;
  // The page learns the reason from its address, for example index.html?restarted=memory.
  webkit_web_view_load_uri(host.view, fmt::format("{}/index.html?restarted={}", runtime::kAppOrigin, why).c_str());
}

void on_failure_answer(GtkDialog* dialog, gint response, gpointer data) {
  auto* pending = static_cast<PendingRestart*>(data);
  WindowHost::Impl& host = *pending->host;
  // Copied out first, because `pending` is tied to the dialog's signal connection, which the
  // destroy below ends.
  const std::string why = pending->why;
  gtk_widget_destroy(GTK_WIDGET(dialog));
  if (response == kResponseTryAgain) {
    host.restarts.reset();
    std::fprintf(stderr, "[window] loading the page again at the user's request\n");
    load_again(host, why);
    return;
  }
  // Quit, or the message closed: without its page the window can do nothing more.
  std::fprintf(stderr, "[window] quitting: the page's web process kept ending\n");
  host.exit_code = 1;
  if (host.window) gtk_widget_destroy(host.window);
}

void show_failure(WindowHost::Impl& host, const std::string& why) {
  const char* cause = why == "memory" ? "ran out of memory" : "crashed";
  GtkWidget* dialog = gtk_message_dialog_new(
      GTK_WINDOW(host.window), GTK_DIALOG_DESTROY_WITH_PARENT, GTK_MESSAGE_ERROR, GTK_BUTTONS_NONE,
      "The window's page stopped working: its web process %s %d times within a minute.", cause,
      RestartBudget::kMaxRestarts + 1);
  gtk_message_dialog_format_secondary_text(
      GTK_MESSAGE_DIALOG(dialog),
      "Your open files and analysis sessions are still held. Try Again loads the page once more; Quit ends "
      "Quorvane, and changes not saved to a file are lost.");
  gtk_window_set_title(GTK_WINDOW(dialog), "Quorvane: the window stopped");
  gtk_dialog_add_button(GTK_DIALOG(dialog), "_Quit", kResponseQuit);
  gtk_dialog_add_button(GTK_DIALOG(dialog), "_Try Again", kResponseTryAgain);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), kResponseTryAgain);
  g_signal_connect_data(
      dialog, "response", G_CALLBACK(on_failure_answer), new PendingRestart{&host, why},
      [](gpointer data, GClosure*) { delete static_cast<PendingRestart*>(data); }, GConnectFlags(0));
  gtk_widget_show(dialog);
}

}  // namespace

void on_page_process_died(WindowHost::Impl& host, const char* why) {
  const std::optional<std::chrono::milliseconds> wait = host.restarts.next_restart(RestartBudget::Clock::now());
  // The messages speak of four deaths: the three that were granted a restart plus this one.
  if (!wait) {
    std::fprintf(stderr, "[window] the page's web process ended (%s) %d times within a minute; asking the user\n", why,
                 RestartBudget::kMaxRestarts + 1);
    show_failure(host, why);
    return;
  }
  std::fprintf(stderr, "[window] the page's web process ended (%s); loading the page again in %lld ms\n", why,
               static_cast<long long>(wait->count()));
  // Another death while a timer is waiting replaces that timer, so one load follows, not two; each
  // death still takes its own place in the budget.
  if (host.restart_timer) g_source_remove(host.restart_timer);
  host.restart_timer = g_timeout_add_full(
      G_PRIORITY_DEFAULT, static_cast<guint>(wait->count()),
      [](gpointer data) -> gboolean {
        const auto& pending = *static_cast<PendingRestart*>(data);
        // The source ends with this callback, so its id is cleared; otherwise the next death would
        // call g_source_remove on an id that no longer exists.
        pending.host->restart_timer = 0;
        load_again(*pending.host, pending.why);
        return G_SOURCE_REMOVE;
      },
      new PendingRestart{&host, why}, [](gpointer data) { delete static_cast<PendingRestart*>(data); });
}

}  // namespace qv::window
