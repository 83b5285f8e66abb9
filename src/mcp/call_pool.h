#pragma once
// The workers that answer the messages of the event-stream clients: a fixed set of threads and a
// queue of bounded length, so that a flood of posts costs neither a thread each nor unbounded
// memory. A task that finds the queue full is refused at once.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace qv::mcp::server {

class CallPool {
 public:
  CallPool(size_t workers, size_t queue_limit);
  // close()
  ~CallPool();
  CallPool(const CallPool&) = delete;
  CallPool& operator=(const CallPool&) = delete;

  // False, and the task dropped, when `queue_limit` tasks are already waiting or the pool closed.
  bool try_post(std::function<void()> task);
  // Drops the tasks still waiting, lets the running ones finish and joins the workers. Idempotent.
  void close();
  size_t queue_limit() const { return queue_limit_; }
  // The workers running a task, and the tasks waiting for one.
  size_t busy();
  size_t waiting();

 private:
  void work();

  const size_t queue_limit_;
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> tasks_;
  bool closing_ = false;
  size_t busy_ = 0;
  std::vector<std::thread> workers_;
};

}  // namespace qv::mcp::server
