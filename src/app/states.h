#pragma once
// The shared states that commands declare, one object per type, registered once at start-up.
#include <memory>
#include <stdexcept>
#include <string>
#include <typeindex>
#include <unordered_map>

namespace qv::app {

class StateRegistry {
 public:
  // A type is registered once; a second registration is a programming error.
  template <typename T>
  void add(std::shared_ptr<T> state) {
    if (!states_.emplace(std::type_index(typeid(T)), std::move(state)).second) {
      throw std::logic_error(std::string("shared state registered twice: ") + typeid(T).name());
    }
  }

  bool has(std::type_index type) const { return states_.count(type) != 0; }

  // The registered object; the dispatcher checks at start-up that every declared state exists.
  template <typename T>
  std::shared_ptr<T> get() const {
    return std::static_pointer_cast<T>(states_.at(std::type_index(typeid(T))));
  }

 private:
  std::unordered_map<std::type_index, std::shared_ptr<void>> states_;
};

}  // namespace qv::app
