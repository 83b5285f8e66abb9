#pragma once
// Helpers shared by this module's JSON writers and readers (included by its .cpp files only:
// it pulls in the full nlohmann header).
#include "base/type_traits.h"
#include "json/read.h"
#include "json/value.h"
#include "regex_analysis/model/record_json.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

namespace qv::regex_analysis::model {

// The JSON value of a field: enumerations by name, records by their writer, lists and maps of
// either element by element.
template <typename T>
nlohmann::ordered_json json_value(const T& value) {
  if constexpr (std::is_enum_v<T>) {
    return std::string(enum_name(value));
  } else if constexpr (std::is_arithmetic_v<T> || std::is_same_v<T, std::string>) {
    return value;
  } else if constexpr (IsVector<T>::value) {
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const auto& item : value) list.push_back(json_value(item));
    return list;
  } else if constexpr (IsStringMap<T>::value) {
    nlohmann::ordered_json map = nlohmann::ordered_json::object();
    for (const auto& [key, item] : value) map[key] = json_value(item);
    return map;
  } else {
    return to_json(value);
  }
}

template <typename T>
void put_if(nlohmann::ordered_json& object, const char* key, const std::optional<T>& value) {
  if (value) object[key] = json_value(*value);
}

template <typename T>
void put_if_not_empty(nlohmann::ordered_json& object, const char* key, const T& value) {
  if (!value.empty()) object[key] = json_value(value);
}

inline Result<size_t> read_size(const json::Value& value) {
  QV_TRY_ASSIGN(uint64_t n, json::read_unsigned(value, std::numeric_limits<size_t>::max(), "u64"));
  return static_cast<size_t>(n);
}

// A column width: non-finite widths are written as null, so null reads back as NaN.
inline Result<double> read_width(const json::Value& value) {
  if (value.is_null()) return std::numeric_limits<double>::quiet_NaN();
  return json::read_number(value);
}

inline Result<std::vector<std::string>> read_strings(const json::Value& value) {
  return json::read_list<std::string>(value, json::read_string);
}

template <typename T>
Result<std::vector<T>> read_records(const json::Value& value) {
  return json::read_list<T>(value, read_as<T>);
}

template <typename T, typename Read>
Result<std::map<std::string, T>> read_sorted_map(const json::Value& value, Read read) {
  QV_TRY_ASSIGN(auto entries, json::read_map<T>(value, read));
  std::map<std::string, T> out;
  for (auto& [key, item] : entries) out.insert_or_assign(std::move(key), std::move(item));
  return out;
}

}  // namespace qv::regex_analysis::model
