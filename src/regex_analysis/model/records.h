#pragma once
// The configuration records of the analysis tree. Members are the snake_case forms of the
// camelCase keys under which the session file and the commands carry them; "optional" members
// may be absent, which is distinct from an empty text.
#include "regex_analysis/model/value_lists.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace qv::regex_analysis::model {

struct MappingAction;

// Parameters of a transformation: every one is optional and a transformation reads only those
// its type needs.
struct ActionParams {
  std::optional<std::string> color;
  std::optional<std::string> text;
  std::optional<int32_t> amount;
  std::optional<std::string> var_name;
  std::optional<std::string> format;
  std::optional<std::string> find;
  std::optional<std::string> replace_with;
  std::optional<size_t> start;
  std::optional<size_t> length;
  std::optional<std::string> input_base;
  std::optional<std::string> output_base;
  std::optional<int32_t> bit_width;
  std::optional<std::string> direction;
  std::optional<size_t> every_nth;
  std::optional<std::string> condition_mode;
  std::optional<std::string> condition_operator;
  std::optional<std::string> condition_value;
  std::optional<std::string> condition_value_source;
  std::optional<std::string> condition_numeric_format;
  std::optional<bool> condition_else_enabled;
  // Nested transformations of a conditional, to any depth; they keep their own identifiers.
  std::optional<std::vector<MappingAction>> true_actions;
  std::optional<std::vector<MappingAction>> false_actions;
  std::optional<std::string> lhs_capture_ref;
  std::optional<std::string> rhs_capture_ref;
  std::optional<bool> bigint_mode;
  std::optional<std::string> capture_bases;
  bool operator==(const ActionParams&) const;
};

// One transformation of a node's captures.
struct MappingAction {
  std::string id;  // "act_{}"
  size_t capture_group = 0;
  std::optional<std::string> capture_ref;  // by name or scoped form ("a.1"), resolved by the engine
  ActionType action_type = ActionType::ForegroundColor;
  ActionParams params;
  bool operator==(const MappingAction&) const;
};

// A named, reusable transformation list, referred to by a `macro` transformation.
struct ActionMacro {
  std::string name;
  std::vector<MappingAction> actions;
  bool operator==(const ActionMacro&) const = default;
};

// A bookmark on a row of a node.
struct MarkerEntry {
  std::string id;  // "mk_{}"
  std::string description;
  std::string node_id;
  size_t line_index = 0;  // index of the row within the node's rows
  std::optional<std::string> line_text;
  bool operator==(const MarkerEntry&) const = default;
};

struct TableColumnSpec {
  std::string header;  // may hold a range template that expands into several columns
  std::string capture_ref;
  std::optional<ColumnSortType> sort_type;
  bool operator==(const TableColumnSpec&) const = default;
};

struct ColumnPatternFilter {
  std::string expression;
  bool operator==(const ColumnPatternFilter&) const = default;
};

struct TableViewState {
  std::optional<std::string> sort_column;  // a column header
  bool sort_descending = false;
  std::map<std::string, std::vector<std::string>> column_filters;  // header -> display values kept
  std::map<std::string, ColumnPatternFilter> column_pattern_filters;
  std::vector<double> column_widths;  // one per column, in column order
  bool operator==(const TableViewState&) const = default;
  // No sort, no filters and no widths: the state a table without one behaves like.
  bool is_empty() const {
    return !sort_column && !sort_descending && column_filters.empty() && column_pattern_filters.empty() &&
           column_widths.empty();
  }
};

struct TableConfig {
  std::string table_name;
  std::vector<TableColumnSpec> columns;
  std::optional<TableViewState> view_state;
  bool sub_row_mode = false;
  bool operator==(const TableConfig&) const = default;
};

struct GraphAxisConfig {
  std::string capture_ref;
  std::optional<std::string> label;
  bool operator==(const GraphAxisConfig&) const = default;
};

struct GraphConfig {
  GraphChartType chart_type = GraphChartType::Line;
  std::optional<std::string> title;
  std::optional<GraphAxisConfig> x_axis;
  std::vector<GraphAxisConfig> y_axes;
  std::optional<GraphAxisConfig> color_axis;
  std::optional<GraphAxisConfig> end_axis;
  std::optional<GraphAxisConfig> lane_axis;
  std::optional<uint64_t> bin_count;
  std::optional<uint64_t> sample_limit;
  bool log_scale_x = false;
  bool log_scale_y = false;
  bool operator==(const GraphConfig&) const = default;
};

// Line-number filter applied before a search; bounds inclusive, an absent bound is open.
struct NodeRange {
  std::optional<uint64_t> start_line;
  std::optional<uint64_t> end_line;
  bool operator==(const NodeRange&) const = default;
};

// Start/end token window applied before a search.
struct NodeWindow {
  std::string start_token;
  std::string end_token;
  std::optional<uint32_t> lines_before_start;
  std::optional<uint32_t> lines_after_end;
  bool operator==(const NodeWindow&) const = default;
};

// Neighbour lines added around each match.
struct NodeContext {
  uint32_t lines_before = 0;
  uint32_t lines_after = 0;
  bool concatenate = false;
  std::string separator;
  bool operator==(const NodeContext&) const = default;
};

// Output state of a generated-report node.
struct ReportGeneratedState {
  std::optional<std::string> output_path;
  std::optional<std::string> output_mime;
  std::optional<ReportOutputFormat> output_format;
  std::optional<std::string> pdf_path;
  std::optional<std::string> autosave_path;
  std::optional<std::string> generated_at;
  std::optional<std::string> source_hash;
  std::optional<std::string> status;
  std::optional<std::string> error;
  bool auto_save_enabled = false;
  std::string auto_save_path_pattern;
  std::optional<std::string> autosave_warn;
  bool operator==(const ReportGeneratedState&) const = default;
};

// One variable of a session.
struct VarDescriptor {
  std::string name;
  std::string value;
  bool read_only = false;
  VarType var_type = VarType::User;
  bool operator==(const VarDescriptor&) const = default;
};

}  // namespace qv::regex_analysis::model
