#pragma once
// The GTK main loop as a task queue for other threads. Posting never waits for the loop, so it
// is safe while holding locks.
#include <functional>

namespace qv::window {

void post_to_main_loop(std::function<void()> task);

}  // namespace qv::window
