#pragma once
// Frame times of the real window: page scripts that step the page once per animation frame, timed
// by the app's microsecond frame clock (test mode), taken against the same window's idle frames.
#include <functional>
#include <string>
#include <vector>

namespace qv::bench {

// A page script (an async function body) that calls `step(frame)` once per animation frame for
// `ms` milliseconds and answers the times between the frames in ms.
std::string frame_probe(const std::string& step, int ms);

// Frames of the window at work and of the same window with nothing to do: how fast this machine
// paces frames at all, which under load is far from 16.7 ms.
struct FrameTimes {
  std::vector<double> busy;
  std::vector<double> idle;
};

// `rounds` of `ms` idle then `ms` calling `step`, alternated so that load on the shared machine
// falls on both alike; `run` evaluates a page script and answers its list of numbers.
FrameTimes frames_against_idle(const std::function<std::vector<double>(const std::string&)>& run,
                               const std::string& step, int rounds, int ms);

// "<name>_p50_ms", "<name>_p99_ms", "<name>_idle_p99_ms" and "ratio <name>_p99" (busy p99 over
// idle p99) with its target.
void print_frames_against_idle(const std::string& name, const FrameTimes& frames, double target);

}  // namespace qv::bench
