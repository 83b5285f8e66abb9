#pragma once
// Identifiers the tree makes: "root", "node_{}", "act_{}" and "mk_{}", numbered from one counter.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qv::regex_analysis::model::ids {

inline constexpr std::string_view kRootId = "root";
inline constexpr std::string_view kNodePrefix = "node_";
inline constexpr std::string_view kActionPrefix = "act_";
inline constexpr std::string_view kMarkerPrefix = "mk_";

// The number after `prefix` as the id counter counts it on load: one optional "+" then ASCII
// digits whose value fits in 32 bits; nullopt for anything else or another prefix.
std::optional<uint32_t> counted_suffix(std::string_view id, std::string_view prefix);

// Whether `id` has a form the tree makes for nodes: "root", or "node_" and decimal digits that
// fit in 32 bits. Node ids end up in spill file names, so nothing else is accepted from files.
bool is_node_id(std::string_view id);

}  // namespace qv::regex_analysis::model::ids
