#pragma once
// Whether a tool call should give up early: its client cancelled it, or the server is stopping.
// Copies share one flag, so the server can cancel a call that a worker is running.
#include <atomic>
#include <functional>
#include <memory>
#include <utility>

namespace qv::mcp {

class CallStop {
 public:
  // A call that nothing stops.
  CallStop() = default;
  // Also stops once `also` answers true (the server stopping, the REST client gone).
  explicit CallStop(std::function<bool()> also)
      : cancelled_(std::make_shared<std::atomic<bool>>(false)), also_(std::move(also)) {}

  void cancel() const {
    if (cancelled_) cancelled_->store(true, std::memory_order_relaxed);
  }
  // Cancelled by its client: its answer is not wanted.
  bool cancelled() const { return cancelled_ && cancelled_->load(std::memory_order_relaxed); }
  bool requested() const { return cancelled() || (also_ && also_()); }

 private:
  std::shared_ptr<std::atomic<bool>> cancelled_;
  std::function<bool()> also_;
};

}  // namespace qv::mcp
