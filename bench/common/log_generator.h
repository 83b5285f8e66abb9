#pragma once
// The generated log every benchmark shares: realistic application lines (timestamps, levels,
// components, request ids, durations, addresses, key=value pairs), deterministic, about 100
// bytes per line.
#include <cstdint>
#include <filesystem>

namespace qv::bench {

inline constexpr uint64_t kOneGiB = 1ull << 30;

// The benchmark data folder: $QV_BENCH_DIR, default /tmp/qv-bench (created).
std::filesystem::path bench_dir();

// The generated log of at least `bytes` bytes in bench_dir(), written once and reused while its
// size matches. The default is the 1 GiB log the figures are quoted for.
std::filesystem::path ensure_generated_log(uint64_t bytes = kOneGiB);

}  // namespace qv::bench
