#pragma once
// One vector from a range, each element passed through a function: sized once, filled in order.
#include <functional>
#include <type_traits>
#include <vector>

namespace qv {

template <class Range, class Function>
auto mapped(const Range& range, Function&& function) {
  using Element = std::decay_t<std::invoke_result_t<Function&, decltype(*std::begin(range))>>;
  std::vector<Element> out;
  out.reserve(std::size(range));
  for (const auto& item : range) out.push_back(std::invoke(function, item));
  return out;
}

}  // namespace qv
