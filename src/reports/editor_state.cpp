/*
 * Reads members of parsed JSON nodes, answering empty, null or none when the node is no object or
 * the member is absent or of another type, and walks a layout's blocks. Returned views and
 * pointers refer into the JSON value, which must outlive them unchanged.
 */
#include "reports/editor_state.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <iterator>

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
  // Unsigned values are taken first, since those above the signed 64-bit maximum would not survive
  // the signed read below. -1 and 3.0 both give none.
  if (it->is_number_unsigned()) return it->get<uint64_t>();
  const int64_t value = it->get<int64_t>();
  return value >= 0 ? std::optional<uint64_t>(static_cast<uint64_t>(value)) : std::nullopt;
}

void for_each_column_block(const json& layout, const std::function<void(const json&)>& visit) {
  static constexpr std::string_view kBlockTypes[] = {"paragraph", "heading", "quote",
                                                     "list",      "table",   "layout-columns"};
  const json* children = array_member(layout, "children");
  if (!children) return;
  for (const json& child : *children) {
    // A child of a listed type is visited whole; another child counts as a column and its direct
    // children are visited whatever their type. A paragraph followed by a column of two blocks
    // gives three visits.
    if (std::find(std::begin(kBlockTypes), std::end(kBlockTypes), type_of(child)) != std::end(kBlockTypes)) {
      visit(child);
    } else if (const json* blocks = array_member(child, "children")) {
      for (const json& block : *blocks) visit(block);
    }
  }
}

}  // namespace qv::reports::editor_state
