#include "common/frame_probe.h"

#include "common/bench_util.h"

namespace qv::bench {

std::string frame_probe(const std::string& step, int ms) {
  // Each frame is marked in the app as it starts; the page's own clock counts whole milliseconds.
  return "const { invoke } = window.__QV_INTERNALS__; await invoke('test_frame_intervals', {});"
         "const end = performance.now() + " +
         std::to_string(ms) +
         ";"
         "await new Promise((resolve) => { let frame = 0; const tick = (now) => {"
         "  invoke('test_frame_mark', {}); if (now > end) { resolve(); return; }"
         "  (" +
         step +
         ")(frame++); requestAnimationFrame(tick); }; requestAnimationFrame(tick); });"
         "return await invoke('test_frame_intervals', {});";
}

FrameTimes frames_against_idle(const std::function<std::vector<double>(const std::string&)>& run,
                               const std::string& step, int rounds, int ms) {
  FrameTimes out;
  for (int round = 0; round < rounds; ++round) {
    const std::vector<double> idle = run(frame_probe("() => {}", ms));
    const std::vector<double> busy = run(frame_probe(step, ms));
    out.idle.insert(out.idle.end(), idle.begin(), idle.end());
    out.busy.insert(out.busy.end(), busy.begin(), busy.end());
  }
  return out;
}

void print_frames_against_idle(const std::string& name, const FrameTimes& frames, double target) {
  print_figure(name + "_p50_ms", percentile(frames.busy, 50));
  print_figure(name + "_p99_ms", percentile(frames.busy, 99));
  print_figure(name + "_idle_p99_ms", percentile(frames.idle, 99));
  print_ratio(name + "_p99", percentile(frames.busy, 99), percentile(frames.idle, 99), target);
}

}  // namespace qv::bench
