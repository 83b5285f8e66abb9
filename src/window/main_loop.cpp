/*
 * Wraps a closure in a one-shot idle source on GLib's default main context; the destroy notify,
 * not the callback, frees the heap copy.
 */
#include "window/main_loop.h"

#include <glib.h>

namespace qv::window {

void post_to_main_loop(std::function<void()> task) {
  auto* heap_task = new std::function<void()>(std::move(task));
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      heap_task, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

}  // namespace qv::window
