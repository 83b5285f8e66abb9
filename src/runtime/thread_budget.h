#pragma once
// The process's thread budget: how many threads its parallel work keeps busy at once. This is the
// one place that knows it. Start-up sets it from -threads=<n> before any pool exists; the async
// runtime's workers, oneTBB (which runs the line index's segments, the line searcher's blocks and
// the analysis run's branch and sibling workers) and the run's default worker cap all take their
// size from it. Unset, it is one thread per processor the process may run on (its CPU affinity).
namespace qv::runtime::thread_budget {

// The budget: the count set last, else one per processor of the affinity mask (at least 1).
unsigned count();

// Sets the budget and holds oneTBB to it; 0 restores one per allowed processor. Start-up calls it once;
// a benchmark may call it between measurements, never while parallel work is running.
void set(unsigned count);

}  // namespace qv::runtime::thread_budget
