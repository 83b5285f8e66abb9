/*
 * Keeps a list of steady-clock times behind a mutex and hands it over either as gaps or as
 * absolute milliseconds. Both readers drain the same list, so marks returned by one are gone for
 * the other. Each command answers with an error unless test_mode::port() holds a value.
 */
#include "app/frame_clock.h"

#include "app/test_mode.h"

#include <chrono>
#include <mutex>

namespace qv::app::frame_clock {
namespace {

using Clock = std::chrono::steady_clock;

// An hour of frames at 60 a second: a page that marks and never reads stops being recorded there.
constexpr size_t kMaxMarks = 216'000;

struct Marks {
  std::mutex mutex;
  std::vector<Clock::time_point> times;
};

Marks& marks() {
  static Marks instance;
  return instance;
}

Status only_in_test_mode() {
  if (!test_mode::port()) return error("frame marks are kept only in test mode (-enable_test_mode=<port>)");
  return success();
}

std::vector<Clock::time_point> take_marks() {
  std::vector<Clock::time_point> times;
  std::lock_guard lock(marks().mutex);
  // Swapping with an empty vector takes the marks and clears the list in one short step under the
  // lock.
  times.swap(marks().times);
  return times;
}

double milliseconds(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

}  // namespace

Status frame_mark_command() {
  // Read before the mode check and the lock, so that waiting for the mutex does not shift the
  // mark.
  const Clock::time_point now = Clock::now();
  QV_TRY_STATUS(only_in_test_mode());
  std::lock_guard lock(marks().mutex);
  // At the limit new marks are dropped and the old ones kept, until a read empties the list.
  if (marks().times.size() < kMaxMarks) marks().times.push_back(now);
  return success();
}

Result<std::vector<double>> frame_intervals_command() {
  QV_TRY_STATUS(only_in_test_mode());
  const std::vector<Clock::time_point> times = take_marks();
  std::vector<double> intervals;
  intervals.reserve(times.size());
  // Marks at 0, 16 and 33 ms give 16 and 17. Starting at 1 makes an empty list or a single mark
  // give no intervals.
  for (size_t i = 1; i < times.size(); ++i) intervals.push_back(milliseconds(times[i] - times[i - 1]));
  return intervals;
}

Result<std::vector<double>> frame_times_command() {
  QV_TRY_STATUS(only_in_test_mode());
  const std::vector<Clock::time_point> times = take_marks();
  std::vector<double> out;
  out.reserve(times.size());
  for (const Clock::time_point t : times) out.push_back(milliseconds(t.time_since_epoch()));
  return out;
}

}  // namespace qv::app::frame_clock
