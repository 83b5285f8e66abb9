#pragma once
// Paces the core's progress events on their way to the page. Each event that reaches the page
// wakes its main thread, runs its handlers and repaints; a progress display needs a few a second,
// not the ten a scan reports. A paced event is handed on at once when its kind had none within
// the interval, otherwise only its newest payload is kept and handed on when the interval has
// passed. Any other event first hands on what is kept, in order, so that the last progress of a
// piece of work always reaches the page, and before the event that ends it.
#include <chrono>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace qv::window {

struct PageEvent {
  std::string name;
  std::string payload_json;
  bool operator==(const PageEvent&) const = default;
};

class EventPacer {
 public:
  using Clock = std::chrono::steady_clock;

  // Events named in `paced` are paced per name and payload `fileId` (so two opens keep their own).
  EventPacer(std::set<std::string> paced, Clock::duration interval);

  // The events to hand to the page now, in order.
  std::vector<PageEvent> offer(PageEvent event, Clock::time_point now);
  // The kept events whose interval has passed by `now`.
  std::vector<PageEvent> take_due(Clock::time_point now);
  // When the first kept event falls due; none when nothing is kept.
  std::optional<Clock::time_point> next_due() const;

 private:
  struct Kind {
    std::string key;
    std::optional<Clock::time_point> sent_at;
    std::optional<PageEvent> kept;
  };
  Kind& kind_of(const PageEvent& event);
  std::vector<PageEvent> take_all_kept();

  std::set<std::string> paced_;
  Clock::duration interval_;
  std::vector<Kind> kinds_;  // in the order their events first came
};

// The page's pacing: the core's index progress, a few times a second.
EventPacer page_event_pacer();

}  // namespace qv::window
