#pragma once
// Reading the nodes of the rich-text editor's JSON state, where any member may be missing or of
// another type than expected.
#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

namespace qv::reports::editor_state {

// The node's "type" text; empty when it has none.
std::string_view type_of(const nlohmann::json& node);
// The member when it is an array, else nullptr.
const nlohmann::json* array_member(const nlohmann::json& node, const char* key);
std::optional<std::string_view> string_member(const nlohmann::json& node, const char* key);
// A whole number of 0 or more written without fraction or exponent; absent otherwise.
std::optional<uint64_t> count_member(const nlohmann::json& node, const char* key);

// The blocks of a two-column region in reading order. The editor keeps them directly under the
// "layout-columns" node and lets them flow into two columns; a child that is not a block of its own
// is read as a column holding blocks.
void for_each_column_block(const nlohmann::json& layout, const std::function<void(const nlohmann::json&)>& visit);

}  // namespace qv::reports::editor_state
