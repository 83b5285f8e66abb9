#pragma once
// The environment variable from which the data-parallel (oneTBB) pool takes its default thread
// count when it is created (one per processor when unset). Start-up sets it from -threads=<n>
// before the pool exists, as it sets the async runtime's default worker count.
namespace qv::runtime {

inline constexpr const char* kParallelThreadsVariable = "QV_PARALLEL_THREADS";

}  // namespace qv::runtime
