#pragma once
// How often the window loads its page again after the page's web process died: at most three
// times within a minute, each after a longer wait, so that a page dying as it starts does not
// loop for ever; past that the user is asked (see page_restarts.cpp).
#include "window/window_host.h"

#include <chrono>
#include <deque>
#include <optional>

namespace qv::window {

class RestartBudget {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr int kMaxRestarts = 3;
  static constexpr std::chrono::seconds kPeriod{60};
  static constexpr std::chrono::milliseconds kFirstWait{500};

  // The wait before loading the page again after a death at `now` (500 ms, then 1 s, then 2 s),
  // or nothing when it was loaded again three times within the last minute already.
  std::optional<std::chrono::milliseconds> next_restart(Clock::time_point now);
  // The user asked to try again: the count starts over.
  void reset() { restarts_.clear(); }

 private:
  std::deque<Clock::time_point> restarts_;
};

// The page's web process ended: loads the page again after the budget's wait, or, past the
// budget, shows a message naming `why` that lets the user quit or try again.
void on_page_process_died(WindowHost::Impl& host, const char* why);

}  // namespace qv::window
