/*
 * Runs posted tasks on a fixed set of threads, taking them in the order they were queued. try_post
 * appends to the deque and wakes one worker; work, the loop of every thread, takes from the front
 * and calls the task with the mutex released. One mutex guards the deque, the closing flag and the
 * busy count. Once close has raised the flag, no task is accepted or taken from the queue any
 * more, and the destructor goes through close so that the threads end before the members they use.
 */
#include "mcp/call_pool.h"

namespace qv::mcp::server {

CallPool::CallPool(size_t workers, size_t queue_limit) : queue_limit_(queue_limit) {
  workers_.reserve(workers);
  // The threads keep a pointer to this object, so it has to stay at one address until they are
  // joined.
  for (size_t i = 0; i < workers; ++i) workers_.emplace_back([this] { work(); });
}

CallPool::~CallPool() { close(); }

void CallPool::close() {
  std::deque<std::function<void()>> dropped;
  {
    std::lock_guard lock(mutex_);
    // Set under the mutex, so that a worker which has just found nothing to do but is not yet
    // asleep cannot miss the notification that follows.
    closing_ = true;
    // Swapping empties the shared queue in constant time while the lock is held, and leaves the
    // slower destruction of the tasks for later.
    dropped.swap(tasks_);
  }
  // Every idle worker has to wake and return; waking a single one would leave the others asleep
  // and the joins below waiting for them.
  ready_.notify_all();
  // Destroyed outside the lock: a task's captures may take locks of their own.
  dropped.clear();
  for (std::thread& worker : workers_) {
    // A thread that was joined is no longer joinable, which is what lets the destructor call close
    // again after an explicit close.
    if (worker.joinable()) worker.join();
  }
}

bool CallPool::try_post(std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    // The limit counts waiting tasks, not running ones: with 4 workers and a limit of 8, up to 12
    // accepted tasks can exist at once. A limit of 0 refuses every task, even when all the workers
    // are idle.
    if (closing_ || tasks_.size() >= queue_limit_) return false;
    tasks_.push_back(std::move(task));
  }
  // One new task needs one worker. Notifying after the lock is released spares the woken thread
  // from blocking at once on the mutex.
  ready_.notify_one();
  return true;
}

void CallPool::work() {
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock lock(mutex_);
      // The condition is tested before sleeping and after each wake-up, so a task posted while all
      // workers were busy is still found, and a spurious wake-up does no harm.
      ready_.wait(lock, [this] { return closing_ || !tasks_.empty(); });
      // Closing wins over queued work: a worker woken by close returns without looking for another
      // task.
      if (closing_ || tasks_.empty()) return;
      task = std::move(tasks_.front());
      tasks_.pop_front();
      // Counted under the same lock that took the task off the queue, so no observer can find it
      // missing from both counts.
      ++busy_;
    }
    // Called without the lock, so that the other workers go on and the task itself may call
    // try_post, busy or waiting.
    task();
    // Declared after the task, this lock is released before the task is destroyed at the end of
    // the pass, so the captures are destroyed outside the mutex here as well. The count has
    // already gone down by then.
    std::lock_guard lock(mutex_);
    --busy_;
  }
}

// Takes the lock separately from waiting, so two calls in a row may describe two different
// moments: a task can move from the queue to a worker between them.
size_t CallPool::busy() {
  std::lock_guard lock(mutex_);
  return busy_;
}

size_t CallPool::waiting() {
  std::lock_guard lock(mutex_);
  return tasks_.size();
}

}  // namespace qv::mcp::server
