#pragma once
// Scripts the window benchmarks run in the page to time its frames.
#include <string>

namespace qv::bench {

// A page script (an async function body) that calls `step(frame)` once per animation frame for
// `ms` milliseconds and answers the frame-to-frame times in ms.
std::string frame_probe(const std::string& step, int ms);

}  // namespace qv::bench
