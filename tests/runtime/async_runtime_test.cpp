/*
 * Checks how many threads an AsyncRuntime gets, from explicit options or from the process-wide
 * thread budget, and that its tasks run and finish. The budget and the CPU affinity outlive any
 * runtime, so the tests that change them put them back at their end.
 */
#include "runtime/async_runtime.h"

#include "runtime/thread_budget.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <algorithm>
#include <stdexcept>
#include <thread>

namespace qv::runtime {
namespace {

TEST(AsyncRuntime, SizesFromOptionsAndTheThreadBudget) {
  thread_budget::set(3);
  {
    AsyncRuntime runtime;
    EXPECT_EQ(runtime.worker_threads(), 3u);
    EXPECT_EQ(runtime.blocking_threads(), 4u);
  }
  // Zero removes the fixed budget; the next test counts on that when it expects the number of
  // CPUs.
  thread_budget::set(0);
  EXPECT_EQ(AsyncRuntime().worker_threads(), thread_budget::count());
  AsyncRuntime sized({.worker_threads = 2, .blocking_threads = 5});
  EXPECT_EQ(sized.worker_threads(), 2u);
  EXPECT_EQ(sized.blocking_threads(), 5u);
}

// As under `taskset -c <one cpu>`: the default budget is the CPUs the process may run on.
TEST(AsyncRuntime, DefaultBudgetCountsTheAllowedProcessors) {
  cpu_set_t before;
  ASSERT_EQ(::sched_getaffinity(0, sizeof before, &before), 0);
  EXPECT_EQ(thread_budget::count(), static_cast<unsigned>(CPU_COUNT(&before)));
  // Picks the first CPU already allowed, since CPU 0 may be outside the mask and the kernel
  // rejects a mask with no usable CPU.
  cpu_set_t one;
  CPU_ZERO(&one);
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (CPU_ISSET(cpu, &before)) {
      CPU_SET(cpu, &one);
      break;
    }
  }
  ASSERT_EQ(::sched_setaffinity(0, sizeof one, &one), 0);
  EXPECT_EQ(thread_budget::count(), 1u);
  EXPECT_EQ(AsyncRuntime().worker_threads(), 1u);
  ASSERT_EQ(::sched_setaffinity(0, sizeof before, &before), 0);
}

TEST(AsyncRuntime, BlockingTaskRunsOffTheCallerAndCarriesExceptions) {
  AsyncRuntime runtime({.worker_threads = 1, .blocking_threads = 1});
  const auto caller = std::this_thread::get_id();
  EXPECT_NE(runtime.spawn_blocking([] { return std::this_thread::get_id(); }).get(), caller);
  // The exception travels in the future and is rethrown by get().
  auto failed = runtime.spawn_blocking([]() -> int { throw std::runtime_error("boom"); });
  EXPECT_THROW(failed.get(), std::runtime_error);
}

TEST(AsyncRuntime, PostedTasksRunBeforeShutdownCompletes) {
  std::atomic<int> ran{0};
  {
    AsyncRuntime runtime({.worker_threads = 2, .blocking_threads = 2});
    for (int i = 0; i < 100; ++i) runtime.post([&] { ++ran; });
    // This waits for the last task only; with two workers earlier ones may still be running, and
    // leaving the scope has to finish them before `ran` is read.
    std::promise<void> done;
    runtime.post([&] { done.set_value(); });
    done.get_future().wait();
  }
  EXPECT_EQ(ran.load(), 100);
}

}  // namespace
}  // namespace qv::runtime
