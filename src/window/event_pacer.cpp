/*
 * Thins out paced events by remembering, per name and file, when one was last sent and the newest
 * one held back. offer either passes an event on or keeps it, and the caller uses next_due and
 * take_due to collect kept events later. An event that is not paced flushes everything kept and
 * resets the pacing. Time is passed in by the caller.
 */
#include "window/event_pacer.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <utility>

namespace qv::window {
namespace {

// The overlay repaints its figures twice a second; more events would only wake the page.
constexpr auto kProgressInterval = std::chrono::milliseconds(500);

// Parsing runs without exceptions: malformed JSON yields a value that is not an object, and so an
// empty id. Events without a usable id share one kind per name.
std::string file_id_of(const std::string& payload_json) {
  const nlohmann::json payload = nlohmann::json::parse(payload_json, nullptr, false);
  if (!payload.is_object()) return {};
  const auto id = payload.find("fileId");
  return id != payload.end() && id->is_string() ? id->get<std::string>() : std::string();
}

}  // namespace

EventPacer::EventPacer(std::set<std::string> paced, Clock::duration interval)
    : paced_(std::move(paced)), interval_(interval) {}

// The reference points into kinds_, so it is valid only until the vector grows or is cleared.
EventPacer::Kind& EventPacer::kind_of(const PageEvent& event) {
  std::string key = event.name + '\n' + file_id_of(event.payload_json);
  const auto found = std::find_if(kinds_.begin(), kinds_.end(), [&](const Kind& k) { return k.key == key; });
  if (found != kinds_.end()) return *found;
  kinds_.push_back(Kind{std::move(key), std::nullopt, std::nullopt});
  return kinds_.back();
}

std::vector<PageEvent> EventPacer::take_all_kept() {
  std::vector<PageEvent> out;
  for (Kind& kind : kinds_) {
    if (kind.kept) out.push_back(*std::exchange(kind.kept, std::nullopt));
  }
  // Another event closes the paced stretch: the next progress goes out at once.
  kinds_.clear();
  return out;
}

std::vector<PageEvent> EventPacer::offer(PageEvent event, Clock::time_point now) {
  if (!paced_.contains(event.name)) {
    std::vector<PageEvent> out = take_all_kept();
    out.push_back(std::move(event));
    return out;
  }
  Kind& kind = kind_of(event);
  // With a 500 ms interval, an event at 0 goes out, those at 200 and 400 are kept in turn, and
  // take_due at 500 sends the one from 400. While something is kept, a newer event replaces it
  // even after the interval.
  if (!kind.kept && (!kind.sent_at || now - *kind.sent_at >= interval_)) {
    kind.sent_at = now;
    return {std::move(event)};
  }
  kind.kept = std::move(event);
  return {};
}

std::vector<PageEvent> EventPacer::take_due(Clock::time_point now) {
  std::vector<PageEvent> out;
  for (Kind& kind : kinds_) {
    // A kept event implies that sent_at is set, because offer keeps one only after an earlier send
    // of that kind.
    if (kind.kept && now - *kind.sent_at >= interval_) {
      kind.sent_at = now;
      out.push_back(*std::exchange(kind.kept, std::nullopt));
    }
  }
  return out;
}

std::optional<EventPacer::Clock::time_point> EventPacer::next_due() const {
  std::optional<Clock::time_point> first;
  for (const Kind& kind : kinds_) {
    if (!kind.kept) continue;
    const Clock::time_point due = *kind.sent_at + interval_;
    if (!first || due < *first) first = due;
  }
  return first;
}

EventPacer page_event_pacer() { return EventPacer({"file://index-progress"}, kProgressInterval); }

}  // namespace qv::window
