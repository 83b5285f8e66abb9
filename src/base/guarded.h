#pragma once
// Shared state behind a mutex that becomes poisoned when a holder leaves by an exception, so that
// later users see "Lock error: ..." instead of state that an interrupted step left half-changed.
#include "base/result.h"

#include <exception>
#include <mutex>
#include <utility>

namespace qv {

inline constexpr const char* kPoisonedLockText = "poisoned lock: another task failed inside";

// The error text every user of a poisoned lock answers.
inline Error lock_error() { return errorf("Lock error: {}", kPoisonedLockText); }

template <typename T>
class Guarded {
 public:
  class Lock {
   public:
    Lock(Lock&& other) noexcept
        : owner_(std::exchange(other.owner_, nullptr)),
          lock_(std::move(other.lock_)),
          exceptions_at_entry_(other.exceptions_at_entry_) {}
    Lock& operator=(Lock&&) = delete;
    ~Lock() {
      if (owner_ && std::uncaught_exceptions() > exceptions_at_entry_) owner_->poisoned_ = true;
    }
    T& operator*() const { return owner_->value_; }
    T* operator->() const { return &owner_->value_; }

   private:
    friend class Guarded;
    explicit Lock(Guarded& owner)
        : owner_(&owner), lock_(owner.mutex_), exceptions_at_entry_(std::uncaught_exceptions()) {}
    Guarded* owner_;
    std::unique_lock<std::mutex> lock_;
    int exceptions_at_entry_;
  };

  template <typename... Args>
  explicit Guarded(Args&&... args) : value_(std::forward<Args>(args)...) {}
  Guarded(const Guarded&) = delete;
  Guarded& operator=(const Guarded&) = delete;

  // The lock, or "Lock error: poisoned lock: another task failed inside".
  Result<Lock> lock() {
    Lock held(*this);
    if (poisoned_) return lock_error();
    return held;
  }

  // For steps that must proceed even after a failure elsewhere (returning a lent source).
  Lock lock_ignoring_poison() { return Lock(*this); }

  bool is_poisoned() const { return poisoned_; }

 private:
  std::mutex mutex_;
  bool poisoned_ = false;  // only read and written with mutex_ held
  T value_;
};

}  // namespace qv
