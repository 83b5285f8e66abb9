/*
 * Runs posted tasks on two sets of threads: workers that all call run on one io_context, and a
 * separate pool for long tasks. post and post_blocking queue the task and return without running
 * it, and destruction joins both sets.
 */
#include "runtime/async_runtime.h"

#include "runtime/thread_budget.h"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>

#include <algorithm>
#include <thread>
#include <vector>

namespace qv::runtime {

struct AsyncRuntime::Impl {
  Impl(unsigned workers, unsigned blocking)
      : worker_count(workers), blocking_count(blocking), work(io.get_executor()), blocking_pool(blocking) {
    threads.reserve(workers);
    // A worker stays in run while the work guard exists, even with an empty queue; without the
    // guard, run could return at once and the thread would end.
    for (unsigned i = 0; i < workers; ++i) threads.emplace_back([this] { io.run(); });
  }
  ~Impl() {
    // Dropping the guard lets run return once the queue is empty, so the joins below can finish.
    work.reset();
    for (std::thread& t : threads) t.join();
    blocking_pool.join();
  }

  unsigned worker_count;
  unsigned blocking_count;
  boost::asio::io_context io;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work;
  boost::asio::thread_pool blocking_pool;
  std::vector<std::thread> threads;
};

AsyncRuntime::AsyncRuntime() : AsyncRuntime(Options{}) {}

AsyncRuntime::AsyncRuntime(Options options) {
  const unsigned workers = options.worker_threads ? options.worker_threads : thread_budget::count();
  // A budget of 2 gives 4 blocking threads, one of 16 gives 16.
  const unsigned blocking = options.blocking_threads ? options.blocking_threads : std::max(4u, thread_budget::count());
  impl_ = std::make_unique<Impl>(workers, blocking);
}

// Defaulted here because unique_ptr needs the complete Impl to delete it.
AsyncRuntime::~AsyncRuntime() = default;

void AsyncRuntime::post(std::function<void()> task) { boost::asio::post(impl_->io, std::move(task)); }

void AsyncRuntime::post_blocking(std::function<void()> task) {
  boost::asio::post(impl_->blocking_pool, std::move(task));
}

unsigned AsyncRuntime::worker_threads() const { return impl_->worker_count; }
unsigned AsyncRuntime::blocking_threads() const { return impl_->blocking_count; }

}  // namespace qv::runtime
