/*
 * Places text or HTML on the system clipboard through GTK, from whichever thread calls. Both
 * setters wrap their content in a ClipboardItem and pass the work to on_gtk_thread, which runs
 * offer on the main context and brings its outcome back. GTK later calls serve_item whenever
 * someone pastes, and release_item when the content is replaced.
 */
#include "window/gtk_clipboard.h"

#include <gtk/gtk.h>

#include <condition_variable>
#include <functional>
#include <mutex>

namespace qv::window {
namespace {

using runtime::ClipboardFailure;
using Outcome = std::optional<ClipboardFailure>;

// GTK hands these numbers back as `info`, which tells serve_item the format the paster chose.
enum TargetInfo : guint { kPlainTarget = 1, kHtmlTarget = 2 };

// The content served to whoever pastes, owned by GTK until the clipboard changes hands.
struct ClipboardItem {
  std::optional<std::string> html;
  std::string plain;
};

void serve_item(GtkClipboard*, GtkSelectionData* selection, guint info, gpointer data) {
  const auto* item = static_cast<const ClipboardItem*>(data);
  if (info == kHtmlTarget && item->html) {
    // The 8 is the number of bits per unit, so the HTML goes out as plain bytes; the text call
    // below converts to the requested text target.
    gtk_selection_data_set(selection, gtk_selection_data_get_target(selection), 8,
                           reinterpret_cast<const guchar*>(item->html->data()), static_cast<gint>(item->html->size()));
  } else {
    gtk_selection_data_set_text(selection, item->plain.data(), static_cast<gint>(item->plain.size()));
  }
}

void release_item(GtkClipboard*, gpointer data) { delete static_cast<ClipboardItem*>(data); }

// Must run on the GTK thread.
Outcome offer(ClipboardItem content) {
  GdkDisplay* display = gdk_display_get_default();
  GtkClipboard* clipboard = display ? gtk_clipboard_get_for_display(display, GDK_SELECTION_CLIPBOARD) : nullptr;
  if (!clipboard) {
    return ClipboardFailure{ClipboardFailure::Step::access,
                            "The selected clipboard is not supported with the current system "
                            "configuration."};
  }
  GtkTargetList* list = gtk_target_list_new(nullptr, 0);
  // HTML is advertised only when present, and the text targets are added in both cases, so
  // programs without HTML support can paste the plain form.
  if (content.html) gtk_target_list_add(list, gdk_atom_intern_static_string("text/html"), 0, kHtmlTarget);
  gtk_target_list_add_text_targets(list, kPlainTarget);
  gint count = 0;
  GtkTargetEntry* targets = gtk_target_table_new_from_list(list, &count);
  gtk_target_list_unref(list);
  // GTK holds a raw pointer to the item beyond this call, so it must live on the heap.
  auto* item = new ClipboardItem(std::move(content));
  const gboolean owned =
      gtk_clipboard_set_with_data(clipboard, targets, static_cast<guint>(count), serve_item, release_item, item);
  gtk_target_table_free(targets, count);
  if (!owned) {
    // When the claim fails GTK ignores the callbacks, so release_item will not run and the item is
    // freed here.
    delete item;
    return ClipboardFailure{ClipboardFailure::Step::write,
                            "the display server did not hand the clipboard to this application"};
  }
  return std::nullopt;
}

// Runs `work` on the thread of the default main context: here when this thread can own it,
// otherwise on the running main loop while this thread waits.
Outcome on_gtk_thread(const std::function<Outcome()>& work) {
  GMainContext* context = g_main_context_default();
  // Acquiring also succeeds when this thread already owns the context, so a call from inside the
  // main loop runs at once instead of waiting for itself.
  if (g_main_context_acquire(context)) {
    Outcome outcome = work();
    g_main_context_release(context);
    return outcome;
  }
  struct Call {
    explicit Call(const std::function<Outcome()>& w) : work(w) {}
    // A reference is enough, because the calling frame stays blocked until the work has finished.
    const std::function<Outcome()>& work;
    Outcome outcome;
    bool done = false;
    std::mutex mutex;
    std::condition_variable finished;
  } call(work);
  g_main_context_invoke(
      context,
      [](gpointer data) -> gboolean {
        auto* pending = static_cast<Call*>(data);
        Outcome outcome = pending->work();
        // The work runs before the lock is taken. Notifying under the lock keeps the waiter from
        // returning and destroying `call` while notify_one still uses it.
        std::lock_guard lock(pending->mutex);
        pending->outcome = std::move(outcome);
        pending->done = true;
        pending->finished.notify_one();
        return G_SOURCE_REMOVE;
      },
      &call);
  std::unique_lock lock(call.mutex);
  // The predicate covers work that finished before the wait began, as well as spurious wake-ups.
  call.finished.wait(lock, [&] { return call.done; });
  return std::move(call.outcome);
}

}  // namespace

Outcome SystemClipboard::set_text(std::string_view text) {
  // Capturing by reference is sound since on_gtk_thread returns after the work is done; the item
  // copies the text because pasting happens later.
  return on_gtk_thread([&] { return offer(ClipboardItem{std::nullopt, std::string(text)}); });
}

Outcome SystemClipboard::set_html(std::string_view html, std::string_view plain_text) {
  return on_gtk_thread([&] { return offer(ClipboardItem{std::string(html), std::string(plain_text)}); });
}

}  // namespace qv::window
