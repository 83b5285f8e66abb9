#pragma once
// One node of an analysis tree: its configuration (saved and hashed) and the runtime results of
// the last run (never saved).
#include "regex_analysis/model/disk_results.h"
#include "regex_analysis/model/records.h"
#include "regex_analysis/model/result_line.h"
#include "regex_analysis/model/result_rows.h"
#include "regex_analysis/model/view_order_cache.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qv::regex_analysis::model {

// What the saved node form and the tree view carry of a node, in their key order (the view adds
// its row count and spill flag).
struct NodeConfig {
  std::string id;
  std::optional<std::string> parent_id;  // absent only for the root
  std::string summary;
  std::string search_pattern;
  std::vector<std::string> extra_patterns;
  std::string replace_pattern;
  std::vector<std::string> extra_replacements;
  SearchType search_type = SearchType::Pcre2;
  NodeKind node_kind = NodeKind::Search;
  NodeResultView result_view = NodeResultView::Text;
  std::optional<TableConfig> table_config;
  NodeState state = NodeState::Idle;
  std::vector<std::string> children;  // display and execution order
  bool enabled = true;                // a disabled node and its subtree are skipped by runs
  // Longest text seen per capture key ("0" for the first capture when written by the spill store);
  // emptied with the rows.
  std::map<std::string, std::string> capture_max_text;
  std::optional<std::string> report_template_doc;
  std::optional<ReportGeneratedState> report_generated;
  std::optional<ReportOutputFormat> report_output_format;
  std::optional<std::string> pdf_page_size;
  std::optional<uint8_t> pdf_margin_top_mm;
  std::optional<uint8_t> pdf_margin_right_mm;
  std::optional<uint8_t> pdf_margin_bottom_mm;
  std::optional<uint8_t> pdf_margin_left_mm;
  std::optional<double> pdf_line_spacing;
  std::optional<GraphConfig> graph_config;
  std::optional<NodeRange> range;
  std::optional<NodeWindow> window;
  std::vector<MappingAction> mapping_actions;
  bool mcp_created = false;  // created by the tool server; may be stripped when saving
  std::optional<std::filesystem::path> llm_history_path;
  std::optional<NodeContext> context;

  bool operator==(const NodeConfig&) const = default;
};

struct RegexNode : NodeConfig {
  // A node with every field but these two at its creation default: a search node, idle, enabled.
  RegexNode(std::string node_id, std::optional<std::string> parent) {
    id = std::move(node_id);
    parent_id = std::move(parent);
  }

  // Runtime, never saved or hashed. At most one row store is in use: `results`, or the spill
  // files of `disk_results`. Copies of the node share the rows.
  ResultRows results;
  uint64_t results_revision = 0;  // raised whenever the rows are replaced or cleared
  std::optional<disk_results::DiskResults> disk_results;
  ViewOrderCache view_order_cache;
  // Set only in a worker's copy of a tree: the rows this node's children read instead of its own
  // (its view of them), shared among the workers of one sibling group.
  std::optional<ResultRows> shared_rows;

  // Empties the rows in memory and the widest-text map, raises the revision and sets the node
  // idle. The spill handle stays.
  void clear_runtime() {
    results.clear();
    ++results_revision;
    capture_max_text.clear();
    state = NodeState::Idle;
  }
};

}  // namespace qv::regex_analysis::model
