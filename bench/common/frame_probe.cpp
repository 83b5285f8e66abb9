/*
 * Builds the page script that drives the window frame by frame, and turns its answers into busy
 * and idle frame-time figures. Each round runs an idle probe, then a busy one, then reads the
 * paint counter the busy probe left on the page; that read has to come before another probe sets
 * the counter back to 0. Percentiles are taken over the frames of all rounds together.
 */
#include "common/frame_probe.h"

#include "common/bench_util.h"

namespace qv::bench {

// `step` and `painted` are pasted in as JavaScript expressions, in parentheses so that an arrow
// function can be called in place. A tick compares the painted value before it schedules its own
// step, so a paint is credited at a later tick than the step that caused it. The first tick past
// `end` schedules nothing more.
std::string frame_probe(const std::string& step, int ms, const std::string& painted) {
  // Each frame is marked in the app as it starts; the page's own clock counts whole milliseconds.
  return "const { invoke } = window.__QV_INTERNALS__; await invoke('test_frame_intervals', {});"
         "const painted = (" +
         painted +
         "); let last = painted(); window.__qvPaintedFrames = 0;"
         "const end = performance.now() + " +
         std::to_string(ms) +
         ";"
         "await new Promise((resolve) => { let frame = 0; const tick = (now) => {"
         "  invoke('test_frame_mark', {});"
         "  const shown = painted(); if (shown !== last) { window.__qvPaintedFrames += 1; last = shown; }"
         "  if (now > end) { resolve(); return; }"
         "  const n = frame++; setTimeout(() => (" +
         step +
         ")(n), 0); requestAnimationFrame(tick); }; requestAnimationFrame(tick); });"
         "return await invoke('test_frame_intervals', {});";
}

void FrameTimes::append(const FrameTimes& other) {
  busy.insert(busy.end(), other.busy.begin(), other.busy.end());
  idle.insert(idle.end(), other.idle.begin(), other.idle.end());
  painted += other.painted;
}

FrameTimes frames_against_idle(const std::function<std::vector<double>(const std::string&)>& run,
                               const std::string& step, const std::string& painted, int rounds, int ms) {
  FrameTimes out;
  for (int round = 0; round < rounds; ++round) {
    const std::vector<double> idle = run(frame_probe("() => {}", ms));
    const std::vector<double> busy = run(frame_probe(step, ms, painted));
    // Wrapped in an array because `run` answers a list of numbers; at(0) throws if the list is
    // empty.
    out.painted += static_cast<size_t>(run("return [window.__qvPaintedFrames];").at(0));
    out.idle.insert(out.idle.end(), idle.begin(), idle.end());
    out.busy.insert(out.busy.end(), busy.begin(), busy.end());
  }
  return out;
}

void print_frames_against_idle(const std::string& name, const FrameTimes& frames, double target) {
  print_figure(name + "_p50_ms", percentile(frames.busy, 50));
  print_figure(name + "_p99_ms", percentile(frames.busy, 99));
  print_figure(name + "_idle_p99_ms", percentile(frames.idle, 99));
  // 45 repaints over 60 busy frames print as 75; no busy frames print as 0.
  print_figure(name + "_painted_pct",
               frames.busy.empty() ? 0.0 : 100.0 * static_cast<double>(frames.painted) / frames.busy.size());
  print_ratio(name + "_p99", percentile(frames.busy, 99), percentile(frames.idle, 99), target);
}

}  // namespace qv::bench
