#pragma once
// Timing and reporting helpers shared by the benchmark programs.
#include "base/result.h"

#include <sys/types.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace qv::bench {

// CI's quick mode ($QV_BENCH_QUICK=1): every program walks its whole road on small data with few
// repetitions, so that one that hangs or fails is seen; its figures are printed, but they are not
// the figures the targets are set for.
bool quick_mode();

// `full` in a measuring run, `quick` in quick mode.
template <typename T>
T full_or_quick(T full, T quick) {
  return quick_mode() ? quick : full;
}

// The value, or the error on standard error and the program's end: a benchmark whose own step
// fails has no figure to give.
template <typename T>
T or_exit(qv::Result<T> result, const char* what) {
  if (!result.ok()) {
    std::fprintf(stderr, "%s: %s\n", what, result.error().c_str());
    std::exit(1);
  }
  return std::move(result).value();
}

inline void or_exit(const qv::Status& status, const char* what) {
  if (!status.ok()) {
    std::fprintf(stderr, "%s: %s\n", what, status.error().c_str());
    std::exit(1);
  }
}

// The allocator set up as the application sets it up (arenas bounded by the thread budget
// `threads`), so that rows cost here what they cost there. First thing in main.
void allocate_as_the_application(unsigned threads);

// Wall-clock seconds of one call of `body`.
template <typename Body>
double time_seconds(Body&& body) {
  const auto start = std::chrono::steady_clock::now();
  body();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The best of `runs` timings (the least disturbed by other load); one in quick mode.
template <typename Body>
double best_seconds(int runs, Body&& body) {
  double best = 1e300;
  runs = full_or_quick(runs, 1);
  for (int i = 0; i < runs; ++i) best = std::min(best, time_seconds(body));
  return best;
}

// Runs a shell command with its standard output read and dropped; the best wall-clock seconds of
// `runs`. Exits the program when the command fails (a missing reference tool
// is a broken benchmark).
double command_seconds(const std::string& command, int runs = 3);

// The best seconds of `runs` calls of `ours` and of `runs` runs of the shell command `reference`,
// taken in turn: on a shared machine both sides then meet the same load. One each in quick mode.
struct PairedSeconds {
  double ours = 0;
  double reference = 0;
};
template <typename Body>
PairedSeconds best_seconds_in_turn(int runs, Body&& ours, const std::string& reference) {
  PairedSeconds best{1e300, 1e300};
  runs = full_or_quick(runs, 1);
  for (int i = 0; i < runs; ++i) {
    best.ours = std::min(best.ours, time_seconds(ours));
    best.reference = std::min(best.reference, command_seconds(reference, 1));
  }
  return best;
}

// Runs a shell command and returns its standard output.
std::string command_output(const std::string& command);

// Reads the file once so that timings see a warm page cache.
void warm_page_cache(const std::filesystem::path& path);

// The shared generated log of $QV_BENCH_LOG_GIB GiB (1 GiB when unset, 16 MiB in quick mode), its
// size printed as "log_gib" and its bytes read into the page cache.
std::filesystem::path prepare_shared_log();

// Peak resident memory of this process so far, in MiB.
double peak_rss_mb();

// Resident memory now, and its peak since the last reset_peak_rss (the process's start before
// any), in bytes; reset_peak_rss also hands freed heap memory back to the system first.
double rss_bytes();
double peak_rss_bytes();
void reset_peak_rss();

// Resident memory of a process, and of the web page's process (a child of the app `app`), in
// MiB; 0 when not found.
double process_rss_mb(pid_t pid);
double page_process_rss_mb(pid_t app);

// CPU seconds (user and system, all threads, ended ones too) a process has used so far, to the
// nanosecond; 0 when not found.
double process_cpu_seconds(pid_t pid);

// A loopback port that was free a moment ago (for a server the benchmark starts).
uint16_t free_loopback_port();

// p-th percentile (0..100) of the values.
double percentile(std::vector<double> values, double p);

// "<figure>: <value>", "<figure>: <value> (target <= <target>)" and
// "ratio <figure>: <ours/reference> (target <= <target>)" lines.
void print_figure(const std::string& figure, double value);
void print_figure(const std::string& figure, double value, double target);
void print_ratio(const std::string& figure, double ours, double reference, double target);

// The mean display text of a node's rows, in bytes.
template <typename Rows>
double mean_display_text_bytes(const Rows& rows) {
  double bytes = 0;
  for (const auto& row : rows) bytes += static_cast<double>(row.display_text().size());
  return rows.empty() ? 0 : bytes / static_cast<double>(rows.size());
}

}  // namespace qv::bench
