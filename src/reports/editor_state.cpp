#include "reports/editor_state.h"

#include <nlohmann/json.hpp>

namespace qv::reports::editor_state {

using nlohmann::json;

std::string_view type_of(const json& node) {
  if (!node.is_object()) return {};
  const auto it = node.find("type");
  if (it == node.end() || !it->is_string()) return {};
  return it->get_ref<const std::string&>();
}

const json* array_member(const json& node, const char* key) {
  if (!node.is_object()) return nullptr;
  const auto it = node.find(key);
  return it != node.end() && it->is_array() ? &*it : nullptr;
}

std::optional<std::string_view> string_member(const json& node, const char* key) {
  if (!node.is_object()) return std::nullopt;
  const auto it = node.find(key);
  if (it == node.end() || !it->is_string()) return std::nullopt;
  return std::string_view(it->get_ref<const std::string&>());
}

std::optional<uint64_t> count_member(const json& node, const char* key) {
  if (!node.is_object()) return std::nullopt;
  const auto it = node.find(key);
  if (it == node.end() || !it->is_number_integer()) return std::nullopt;
  if (it->is_number_unsigned()) return it->get<uint64_t>();
  const int64_t value = it->get<int64_t>();
  return value >= 0 ? std::optional<uint64_t>(static_cast<uint64_t>(value)) : std::nullopt;
}

}  // namespace qv::reports::editor_state
