#pragma once
// Test mode's frame clock: the page marks each of its animation frames, and a benchmark reads the
// times between the marks, taken here with a microsecond clock (the page's own clock counts whole
// milliseconds, too coarse for the frames a benchmark compares).
#include "base/result.h"

#include <vector>

namespace qv::app::frame_clock {

// Command test_frame_mark: records the moment it is handled.
Status frame_mark_command();
// Command test_frame_intervals: the milliseconds between consecutive marks since the last read,
// then forgets them.
Result<std::vector<double>> frame_intervals_command();
// Command test_frame_times: the marks since the last read as milliseconds of the system's
// monotonic clock (std::chrono::steady_clock, which another process reads alike), then forgets
// them: a benchmark times its own input to the page's answer with it.
Result<std::vector<double>> frame_times_command();

}  // namespace qv::app::frame_clock
