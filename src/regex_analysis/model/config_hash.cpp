/*
 * Reduces a tree's saved settings to one number for comparing configurations. config_hash clears
 * run-dependent values from the session data, turns the rest into JSON and hashes the text that
 * canonicalize_json builds from it recursively.
 */
#include "regex_analysis/model/config_hash.h"

#include "base/siphash.h"
#include "fs/path_display.h"
#include "json/write.h"
#include "regex_analysis/model/session_format.h"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace qv::regex_analysis::model {

void canonicalize_json(const nlohmann::ordered_json& value, std::string& out) {
  if (value.is_array()) {
    out.push_back('[');
    for (const auto& item : value) {
      canonicalize_json(item, out);
      out.push_back(',');
    }
    out.push_back(']');
  } else if (value.is_object()) {
    std::vector<const std::string*> keys;
    keys.reserve(value.size());
    // ordered_json keeps insertion order, so without sorting, documents that differ only in member
    // order would give different texts. Array elements keep their order.
    for (const auto& [key, unused] : value.items()) keys.push_back(&key);
    // std::string compares as unsigned bytes (char_traits<char> uses memcmp semantics).
    std::sort(keys.begin(), keys.end(), [](const std::string* a, const std::string* b) { return *a < *b; });
    out.push_back('{');
    for (const std::string* key : keys) {
      out.append(*key);
      out.push_back(':');
      canonicalize_json(value.at(*key), out);
      out.push_back(',');
    }
    out.push_back('}');
  } else {
    out.append(json::dump_compact(value));
  }
}

uint64_t config_hash(const RegexTree& tree) {
  // The resets below change this session data, not the tree, which is const.
  SessionData data = tree.to_session_data();
  data.session_file_path.reset();
  for (TreeNodeView& node : data.nodes) {
    node.report_generated.reset();
    node.results_on_disk = false;
    // The saved form refuses a history path that is not UTF-8; hash its display form instead.
    if (node.llm_history_path) node.llm_history_path = path_display::display(*node.llm_history_path);
  }
  std::string canonical;
  // If to_json fails, the text stays empty and the hash covers the final byte alone.
  if (auto document = to_json(data)) canonicalize_json(*document, canonical);
  canonical.push_back('\xFF');
  return siphash13(canonical);
}

}  // namespace qv::regex_analysis::model
