#pragma once
// One discovered or merged pattern as the discovery dialog receives it.
#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace qv::regex_analysis::discovery {

struct PatternResult {
  std::string regex;
  std::string example;   // the first line of the cluster
  uint64_t count = 0;    // analysed lines with this signature
  float confidence = 0;  // share of the example lines the expression matches
  std::vector<std::string> sigParts;
  bool isMerged = false;
  bool operator==(const PatternResult&) const = default;
};

// Keys regex, example, count, confidence, sigParts, isMerged in this order; the confidence in
// the shortest form that reads back as the same single-precision value.
nlohmann::ordered_json to_json(const PatternResult& pattern);
nlohmann::ordered_json to_json(const std::vector<PatternResult>& patterns);

}  // namespace qv::regex_analysis::discovery
