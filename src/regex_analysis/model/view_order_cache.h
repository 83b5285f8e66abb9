#pragma once
// A node's cached table row order, behind a lock of its own so it can be filled while the tree is
// only read. Copying a node copies the cached pair.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace qv::regex_analysis::model {

// A view order: storage indices of the rows in display order, shared immutably with readers.
using ViewOrder = std::shared_ptr<const std::vector<size_t>>;

class ViewOrderCache {
 public:
  ViewOrderCache() = default;
  ViewOrderCache(const ViewOrderCache& other) : entry_(other.snapshot()) {}
  ViewOrderCache& operator=(const ViewOrderCache& other) {
    if (this != &other) {
      auto copied = other.snapshot();
      std::lock_guard lock(mutex_);
      entry_ = std::move(copied);
    }
    return *this;
  }

  // The cached order when it was stored under `key`.
  ViewOrder get(uint64_t key) const {
    std::lock_guard lock(mutex_);
    return entry_ && entry_->first == key ? entry_->second : nullptr;
  }
  // Const: the cache fills while the node is only read.
  void put(uint64_t key, ViewOrder order) const {
    std::lock_guard lock(mutex_);
    entry_.emplace(key, std::move(order));
  }
  void clear() {
    std::lock_guard lock(mutex_);
    entry_.reset();
  }

 private:
  std::optional<std::pair<uint64_t, ViewOrder>> snapshot() const {
    std::lock_guard lock(mutex_);
    return entry_;
  }
  mutable std::mutex mutex_;
  mutable std::optional<std::pair<uint64_t, ViewOrder>> entry_;
};

}  // namespace qv::regex_analysis::model
