#pragma once
// Which standard container a type is: the typed readers choose their reading by it.
#include <map>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

namespace qv {

template <typename T>
struct IsVector : std::false_type {};
template <typename T>
struct IsVector<std::vector<T>> : std::true_type {};

template <typename T>
struct IsOptional : std::false_type {};
template <typename T>
struct IsOptional<std::optional<T>> : std::true_type {};

template <typename T>
struct IsStringMap : std::false_type {};
template <typename T>
struct IsStringMap<std::map<std::string, T>> : std::true_type {};

}  // namespace qv
