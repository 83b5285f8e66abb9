/*
 * Writes a suggestion tree as nested JSON and counts its nodes, both by recursing through the
 * children. The recursion goes as deep as the tree.
 */
#include "regex_analysis/discovery/suggest_node.h"

#include <nlohmann/json.hpp>

namespace qv::regex_analysis::discovery {

nlohmann::ordered_json to_json(const SuggestNode& node) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["key"] = node.key;
  // A default-constructed JSON value is null; both branches need the same type, hence the explicit
  // wrapping.
  out["parentKey"] = node.parentKey ? nlohmann::ordered_json(*node.parentKey) : nlohmann::ordered_json();
  out["depth"] = node.depth;
  out["summary"] = node.summary;
  out["searchPattern"] = node.searchPattern;
  out["clusterKey"] = node.clusterKey;
  out["clusterSize"] = node.clusterSize;
  out["sampleLines"] = node.sampleLines;
  nlohmann::ordered_json children = nlohmann::ordered_json::array();
  for (const SuggestNode& child : node.children) children.push_back(to_json(child));
  out["children"] = std::move(children);
  out["patternValid"] = node.patternValid;
  out["patternWarn"] = node.patternWarn ? nlohmann::ordered_json(*node.patternWarn) : nlohmann::ordered_json();
  return out;
}

// The node itself is not counted: a root with two children, one of them having three leaves, gives
// 2 + 3 = 5.
size_t count_descendants(const SuggestNode& node) {
  size_t count = node.children.size();
  for (const SuggestNode& child : node.children) count += count_descendants(child);
  return count;
}

}  // namespace qv::regex_analysis::discovery
