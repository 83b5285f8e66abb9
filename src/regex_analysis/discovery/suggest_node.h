#pragma once
// One suggested child search, and the root of a suggestion tree, as the suggestion dialog reads it.
#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qv::regex_analysis::discovery {

struct SuggestNode {
  std::string key;                       // "root", or "sug-{n}"
  std::optional<std::string> parentKey;  // none for the root
  uint32_t depth = 0;
  std::string summary;
  std::string searchPattern;
  std::string clusterKey;  // the normalised token that defined the group
  uint64_t clusterSize = 0;
  std::vector<std::string> sampleLines;
  std::vector<SuggestNode> children;
  bool patternValid = true;
  std::optional<std::string> patternWarn;
};

// Every key always present, in declaration order; absent values as null.
nlohmann::ordered_json to_json(const SuggestNode& node);

// The number of suggestions below `node`, at every depth.
size_t count_descendants(const SuggestNode& node);

}  // namespace qv::regex_analysis::discovery
