#include "common/frame_probe.h"

namespace qv::bench {

std::string frame_probe(const std::string& step, int ms) {
  return "const deltas = []; let last = performance.now(); const end = last + " + std::to_string(ms) +
         ";"
         "await new Promise((resolve) => { let frame = 0; const tick = (now) => {"
         "  deltas.push(now - last); last = now; if (now > end) { resolve(); return; }"
         "  (" +
         step +
         ")(frame++); requestAnimationFrame(tick); }; requestAnimationFrame(tick); });"
         "return deltas.slice(1);";
}

}  // namespace qv::bench
