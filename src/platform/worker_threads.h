#pragma once
// The environment variables from which the worker pools take their thread counts when they are
// created: the Asio runtime's worker threads and the default thread count of the data-parallel
// (oneTBB) pool. Start-up sets both from -threads=<n> before either pool exists; unset, a pool
// uses one thread per processor.
namespace qv::platform {

inline constexpr const char* kAsyncWorkerThreadsVariable = "QV_ASYNC_WORKER_THREADS";
inline constexpr const char* kParallelThreadsVariable = "QV_PARALLEL_THREADS";

}  // namespace qv::platform
