#pragma once
// Frame times of the real window: page scripts that step the page once per animation frame, timed
// by the app's microsecond frame clock (test mode), taken against the same window's idle frames.
#include <functional>
#include <string>
#include <vector>

namespace qv::bench {

// A page script (an async function body) that calls `step(frame)` once per animation frame for
// `ms` milliseconds and answers the times between the frames in ms. Each step runs in a task of
// its own, as the window's input arrives: a step made inside the frame callback finds the paint
// it asks for deferred whenever the view requests it from a later callback, and would time frames
// that paint nothing. `painted` (a page function) answers what the view painted last; the frames
// after which it changed are counted in `window.__qvPaintedFrames`.
std::string frame_probe(const std::string& step, int ms, const std::string& painted = "() => null");

// Frames of the window at work and of the same window with nothing to do: how fast this machine
// paces frames at all, which under load is far from 16.7 ms.
struct FrameTimes {
  std::vector<double> busy;
  std::vector<double> idle;
  // Busy frames after which the view had painted anew.
  size_t painted = 0;

  void append(const FrameTimes& other);
};

// `rounds` of `ms` idle then `ms` calling `step`, alternated so that load on the shared machine
// falls on both alike; `run` evaluates a page script and answers its list of numbers.
FrameTimes frames_against_idle(const std::function<std::vector<double>(const std::string&)>& run,
                               const std::string& step, const std::string& painted, int rounds, int ms);

// "<name>_p50_ms", "<name>_p99_ms", "<name>_idle_p99_ms", "<name>_painted_pct" (busy frames that
// painted) and "ratio <name>_p99" (busy p99 over idle p99) with its target.
void print_frames_against_idle(const std::string& name, const FrameTimes& frames, double target);

}  // namespace qv::bench
