/*
 * Holds a std::map behind a unique_ptr and treats a null pointer as the empty map. Lookups and
 * size queries test the pointer and never allocate, while operator[], emplace and a non-empty
 * insert go through filled(), which creates the map on first use. Copies are deep; a move hands
 * over the pointer and leaves the source null, so it reads as empty and can be filled again.
 */
#pragma once
// An ordered text-keyed map for the per-row maps that most rows leave empty: one pointer wide,
// and nothing allocated until the first entry (a std::map itself is 48 bytes).
#include <cstddef>
#include <initializer_list>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>

namespace qv::regex_analysis::model {

template <typename Value>
class SparseMap {
 public:
  using Map = std::map<std::string, Value>;
  using key_type = std::string;
  using mapped_type = Value;
  using value_type = typename Map::value_type;
  using iterator = typename Map::iterator;
  using const_iterator = typename Map::const_iterator;

  SparseMap() = default;
  // An empty argument is dropped rather than stored, so the null state survives construction from
  // an empty map or list.
  SparseMap(Map map) : map_(map.empty() ? nullptr : std::make_unique<Map>(std::move(map))) {}
  SparseMap(std::initializer_list<value_type> entries) : SparseMap(Map(entries)) {}
  SparseMap(const SparseMap& other) : map_(other.map_ ? std::make_unique<Map>(*other.map_) : nullptr) {}
  SparseMap(SparseMap&&) noexcept = default;
  SparseMap& operator=(const SparseMap& other) {
    if (this != &other) map_ = other.map_ ? std::make_unique<Map>(*other.map_) : nullptr;
    return *this;
  }
  SparseMap& operator=(SparseMap&&) noexcept = default;

  bool empty() const { return !map_ || map_->empty(); }
  std::size_t size() const { return map_ ? map_->size() : 0; }
  // Begin and end must choose the same map, or a loop would never meet its end; an end() taken
  // while null therefore no longer matches once the first entry is added.
  iterator begin() { return map_ ? map_->begin() : none().begin(); }
  iterator end() { return map_ ? map_->end() : none().end(); }
  const_iterator begin() const { return map_ ? map_->cbegin() : none().cbegin(); }
  const_iterator end() const { return map_ ? map_->cend() : none().cend(); }

  iterator find(const std::string& key) { return map_ ? map_->find(key) : end(); }
  const_iterator find(const std::string& key) const { return map_ ? map_->find(key) : end(); }
  bool contains(const std::string& key) const { return map_ && map_->contains(key); }
  std::size_t count(const std::string& key) const { return contains(key) ? 1 : 0; }
  const Value& at(const std::string& key) const {
    if (!map_) throw std::out_of_range("SparseMap::at");
    return map_->at(key);
  }

  // Reading a missing key through this inserts a default value and allocates; use find or at to
  // look without changing the map.
  Value& operator[](const std::string& key) { return filled()[key]; }
  Value& operator[](std::string&& key) { return filled()[std::move(key)]; }
  template <typename... Args>
  std::pair<iterator, bool> emplace(Args&&... args) {
    return filled().emplace(std::forward<Args>(args)...);
  }
  template <typename Iterator>
  void insert(Iterator first, Iterator last) {
    // An empty range must not reach filled(), which would allocate for nothing.
    if (first != last) filled().insert(first, last);
  }
  void clear() { map_.reset(); }

  bool operator==(const SparseMap& other) const { return equals(other.map_ ? *other.map_ : none()); }
  bool operator==(const Map& other) const { return equals(other); }

 private:
  // The one empty map that iterators of an empty SparseMap point into; never written.
  static Map& none() {
    static Map empty;
    return empty;
  }
  Map& filled() {
    if (!map_) map_ = std::make_unique<Map>();
    return *map_;
  }
  // Null and allocated-but-empty compare equal.
  bool equals(const Map& other) const { return map_ ? *map_ == other : other.empty(); }

  std::unique_ptr<Map> map_;
};

}  // namespace qv::regex_analysis::model
