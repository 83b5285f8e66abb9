#pragma once
// The async runtime: worker threads running short tasks, and a separate blocking pool for long
// work (indexing a file, analysis runs) so that the workers stay free. Asio stays behind the pimpl.
#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <type_traits>
#include <utility>

namespace qv::runtime {

class AsyncRuntime {
 public:
  struct Options {
    unsigned worker_threads = 0;    // 0: the thread budget
    unsigned blocking_threads = 0;  // 0: at least 4 (long work waits mostly on files), else the budget
  };

  AsyncRuntime();
  explicit AsyncRuntime(Options options);
  // Finishes queued tasks and joins every thread.
  ~AsyncRuntime();
  AsyncRuntime(const AsyncRuntime&) = delete;
  AsyncRuntime& operator=(const AsyncRuntime&) = delete;

  void post(std::function<void()> task);
  void post_blocking(std::function<void()> task);

  // Runs `body` on the blocking pool; the future carries its value or the exception it threw.
  template <typename Body>
  auto spawn_blocking(Body body) -> std::future<decltype(body())> {
    using Value = decltype(body());
    auto promise = std::make_shared<std::promise<Value>>();
    std::future<Value> result = promise->get_future();
    post_blocking([promise, body = std::move(body)]() mutable {
      try {
        if constexpr (std::is_void_v<Value>) {
          body();
          promise->set_value();
        } else {
          promise->set_value(body());
        }
      } catch (...) {
        promise->set_exception(std::current_exception());
      }
    });
    return result;
  }

  unsigned worker_threads() const;
  unsigned blocking_threads() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace qv::runtime
