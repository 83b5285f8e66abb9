#pragma once
// The saved session record and the node form that the tree view, the session file and the tools
// share. Maps carry no meaningful order; they are kept sorted so that written files are stable.
#include "regex_analysis/model/records.h"
#include "regex_analysis/model/regex_node.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace qv::regex_analysis::model {

struct TreeNodeView : NodeConfig {
  uint64_t result_count = 0;     // rows in the node's current view
  bool results_on_disk = false;  // rows held in spill files

  // The node with its live run values and the given view row count.
  static TreeNodeView from(const RegexNode& node, uint64_t result_count);
  bool operator==(const TreeNodeView&) const = default;
};

// Rows a node holds, in memory or in its spill files' current view (table filters not applied).
uint64_t stored_row_count(const RegexNode& node);

struct SessionData {
  std::vector<TreeNodeView> nodes;
  std::map<std::string, ActionMacro> macros;          // by macro name
  std::map<std::string, std::string> regex_macros;    // name -> pattern text
  std::map<std::string, std::string> user_variables;  // name -> value
  std::vector<MarkerEntry> markers;
  std::optional<std::string> session_file_path;
  bool operator==(const SessionData&) const = default;
};

}  // namespace qv::regex_analysis::model
