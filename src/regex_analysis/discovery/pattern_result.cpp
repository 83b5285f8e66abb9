/*
 * Builds the JSON form of a pattern field by field, and of a list by running each element through
 * the single-pattern overload in the given order.
 */
#include "regex_analysis/discovery/pattern_result.h"

#include "json/number_format.h"

#include <nlohmann/json.hpp>

namespace qv::regex_analysis::discovery {

nlohmann::ordered_json to_json(const PatternResult& pattern) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["regex"] = pattern.regex;
  out["example"] = pattern.example;
  out["count"] = pattern.count;
  out["confidence"] = json::widen_float_for_json(pattern.confidence);
  out["sigParts"] = pattern.sigParts;
  out["isMerged"] = pattern.isMerged;
  return out;
}

// An empty list gives an empty array, not null, because the value starts as an array.
nlohmann::ordered_json to_json(const std::vector<PatternResult>& patterns) {
  nlohmann::ordered_json out = nlohmann::ordered_json::array();
  for (const PatternResult& pattern : patterns) out.push_back(to_json(pattern));
  return out;
}

}  // namespace qv::regex_analysis::discovery
