#include "runtime/async_runtime.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

namespace qv::runtime {
namespace {

TEST(AsyncRuntime, SizesFromOptionsAndDefault) {
  AsyncRuntime::set_default_worker_threads(3);
  {
    AsyncRuntime runtime;
    EXPECT_EQ(runtime.worker_threads(), 3u);
  }
  AsyncRuntime::set_default_worker_threads(0);
  AsyncRuntime sized({.worker_threads = 2, .blocking_threads = 5});
  EXPECT_EQ(sized.worker_threads(), 2u);
  EXPECT_EQ(sized.blocking_threads(), 5u);
}

TEST(AsyncRuntime, BlockingTaskRunsOffTheCallerAndCarriesExceptions) {
  AsyncRuntime runtime({.worker_threads = 1, .blocking_threads = 1});
  const auto caller = std::this_thread::get_id();
  EXPECT_NE(runtime.spawn_blocking([] { return std::this_thread::get_id(); }).get(), caller);
  auto failed = runtime.spawn_blocking([]() -> int { throw std::runtime_error("boom"); });
  EXPECT_THROW(failed.get(), std::runtime_error);
}

TEST(AsyncRuntime, PostedTasksRunBeforeShutdownCompletes) {
  std::atomic<int> ran{0};
  {
    AsyncRuntime runtime({.worker_threads = 2, .blocking_threads = 2});
    for (int i = 0; i < 100; ++i) runtime.post([&] { ++ran; });
    std::promise<void> done;
    runtime.post([&] { done.set_value(); });
    done.get_future().wait();
  }
  EXPECT_EQ(ran.load(), 100);
}

}  // namespace
}  // namespace qv::runtime
