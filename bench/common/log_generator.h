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
// size matches.
std::filesystem::path ensure_generated_log(uint64_t bytes);
// The shared log: $QV_BENCH_LOG_GIB GiB when set, else the 1 GiB the figures are quoted for
// (16 MiB in quick mode).
std::filesystem::path ensure_generated_log();

// Request lines, one table row each ("... [component] GET path status=N duration_ms=N"), in
// bench_dir(), written once and reused. Durations are (i * 7919 + 50000) mod 100000: every value
// 0 .. 99999 occurs, and the file's first row is neither the smallest nor the largest.
inline constexpr int kTableLogDurationModulus = 100000;
std::filesystem::path ensure_table_log(uint64_t rows);

}  // namespace qv::bench
