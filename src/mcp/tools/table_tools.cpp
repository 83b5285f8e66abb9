/*
 * Sets the table columns of a node and sets or clears the sort of that table, both from the JSON
 * arguments of a tool call. Required arguments and column lists are checked before the session is
 * entered, so a malformed list never reaches the node. The view state refers to its sort column by
 * header text, which ties the two calls together: a sort needs columns set earlier, and new
 * columns keep the view state only while that header remains. Both calls announce the tree change
 * only after the session work succeeded.
 */
#include "mcp/tools/table_tools.h"

#include "base/memory_release.h"
#include "mcp/protocol.h"
#include "mcp/tools/arguments.h"
#include "regex_analysis/commands/table_view_commands.h"
#include "regex_analysis/model/session_access.h"
#include "regex_analysis/model/value_lists.h"
#include "text/unicode.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>

namespace qv::mcp::tools::sessions {
namespace {

namespace commands = regex_analysis::commands;
namespace model = regex_analysis::model;
using model::ColumnSortType;

// Returns a copy, so a temporary can be passed in, as read_columns does with the result of
// value_or.
std::string trimmed(std::string_view text) { return std::string(text::trim_unicode(text)); }

// "$$3" gives "3" and "3" stays as it is. The result is a view into the argument and must not
// outlive it.
std::string_view without_leading_dollars(std::string_view reference) {
  // A text of dollars alone makes the search return npos, which substr would reject with an
  // exception; clamping to the size gives an empty view instead.
  return reference.substr(std::min(reference.find_first_not_of('$'), reference.size()));
}

// The alias is read only when `key` yields no text, so `key` wins when an item carries both
// spellings.
std::optional<std::string> text_of_either(const nlohmann::json& item, std::string_view key, std::string_view alias) {
  if (auto value = argument::text(item, key)) return value;
  return argument::text(item, alias);
}

// "string" and no sort type both mean text order.
Result<std::optional<ColumnSortType>> read_sort_type(const nlohmann::json& item, size_t index) {
  const std::optional<std::string> given = text_of_either(item, "sort_type", "sortType");
  if (!given) return std::optional<ColumnSortType>();
  std::string name = trimmed(*given);
  // The lambda takes unsigned char because tolower is undefined for negative values, which bytes
  // above 127 have where char is signed. With the trim before it, " Hex " matches "hex".
  std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
  const auto& names = model::EnumNames<ColumnSortType>::names;
  const auto found = std::find(names.begin(), names.end(), name);
  if (found == names.end()) {
    return errorf("columns[{}]: unknown sort_type '{}' (string|decimal|float|hex|binary|scientific)", index, *given);
  }
  // The position in the name list becomes the enum value, so the names must stay in the order of
  // the enumerators, counted from zero.
  const auto type = static_cast<ColumnSortType>(found - names.begin());
  return type == ColumnSortType::String ? std::nullopt : std::optional<ColumnSortType>(type);
}

// Stops at the first bad item and returns its zero-based index in the error; the caller gets
// either the complete list in the given order or nothing. Repeated headers are accepted, and
// set_table_sort deals with them.
Result<std::vector<model::TableColumnSpec>> read_columns(const nlohmann::json& arguments) {
  const nlohmann::json* columns = argument::value(arguments, "columns");
  if (!columns || !columns->is_array()) return error("Missing columns (array of {header, capture_ref, sort_type?})");
  if (columns->empty()) return error("columns must not be empty");
  std::vector<model::TableColumnSpec> out;
  for (size_t i = 0; i < columns->size(); ++i) {
    const nlohmann::json& item = columns->at(i);
    const std::optional<std::string> given = text_of_either(item, "capture_ref", "captureRef");
    if (!given) return errorf("columns[{}]: missing capture_ref", i);
    model::TableColumnSpec column;
    column.capture_ref = trimmed(*given);
    if (column.capture_ref.empty()) return errorf("columns[{}]: capture_ref is empty", i);
    const std::string header = trimmed(argument::text(item, "header").value_or(""));
    // A missing or blank header falls back to the reference without its dollars: capture_ref "$2"
    // alone gives the header "2".
    column.header = header.empty() ? std::string(without_leading_dollars(column.capture_ref)) : header;
    QV_TRY_ASSIGN(column.sort_type, read_sort_type(item, i));
    out.push_back(std::move(column));
  }
  return out;
}

// Compares the exact header text, case included; a capture reference does not count here, unlike
// in find_column.
bool names_a_column(const std::vector<model::TableColumnSpec>& columns, const std::string& header) {
  return std::any_of(columns.begin(), columns.end(), [&](const auto& column) { return column.header == header; });
}

// The column `requested` names by header, or by capture reference with the "$" signs ignored.
const model::TableColumnSpec* find_column(const model::TableConfig& table, std::string_view requested) {
  // The first column matching in either way wins. With columns "2" (from $1) and "x" (from $2),
  // asking for "2" finds the first by its header, while "$2" finds the second by its reference.
  for (const model::TableColumnSpec& column : table.columns) {
    if (column.header == requested ||
        without_leading_dollars(column.capture_ref) == without_leading_dollars(requested)) {
      return &column;
    }
  }
  return nullptr;
}

// Lists the existing headers in column order, so that the caller can correct the name without
// another call.
Error no_such_column(const model::TableConfig& table, std::string_view requested) {
  std::string headers;
  for (const model::TableColumnSpec& column : table.columns) {
    if (!headers.empty()) headers += ", ";
    headers += column.header;
  }
  return errorf("No column '{}'. Columns: {}", requested, headers);
}

}  // namespace

ToolOutcome set_table_columns(const McpState& state, const std::string& session_id, const nlohmann::json& arguments) {
  QV_TRY_ASSIGN(const std::string node_id, argument::required_text(arguments, "node_id"));
  QV_TRY_ASSIGN(std::vector<model::TableColumnSpec> columns, read_columns(arguments));
  const std::optional<std::string> table_name = argument::text(arguments, "table_name");
  const std::optional<bool> sub_row_mode = argument::boolean(arguments, "sub_row_mode");
  QV_TRY_STATUS(regex_analysis::with_session(*state.sessions(), session_id, [&](auto& entry) -> Status {
    QV_TRY_ASSIGN(model::RegexNode * node, regex_analysis::require_node(entry.tree, node_id));
    // A reference into the node's present configuration, so everything kept from it has to be read
    // before table_config is replaced below. A given argument wins over the present value; with
    // neither, the name is "Table" and sub_row_mode is false.
    const std::optional<model::TableConfig>& current = node->table_config;
    model::TableConfig table;
    table.table_name = table_name ? *table_name : current ? current->table_name : "Table";
    table.sub_row_mode = sub_row_mode ? *sub_row_mode : current && current->sub_row_mode;
    // The view state survives only while its sort column is still one of the columns.
    if (current && current->view_state &&
        (!current->view_state->sort_column || names_a_column(columns, *current->view_state->sort_column))) {
      table.view_state = current->view_state;
    }
    // Moved only now, because the view state check above still reads the headers.
    table.columns = std::move(columns);
    node->table_config = std::move(table);
    node->result_view = model::NodeResultView::Table;
    return success();
  }));
  state.emit_tree_changed(session_id);
  nlohmann::json answer = nlohmann::json::object();
  answer["session_id"] = session_id;
  answer["node_id"] = node_id;
  answer["message"] =
      "Table view set. Run the node (run_search) if it has no results yet; get_results then returns rows in table "
      "order. Use set_table_sort to sort.";
  return protocol::json_content(answer);
}

// The lambda fills sort_column, sort_type and sorted_spilled, which live outside it because the
// answer and the memory release need them after the session access has ended.
ToolOutcome set_table_sort(const McpState& state, const std::string& session_id, const nlohmann::json& arguments) {
  QV_TRY_ASSIGN(const std::string node_id, argument::required_text(arguments, "node_id"));
  std::optional<std::string> requested = argument::text(arguments, "column");
  if (requested) *requested = trimmed(*requested);
  // A blank column name counts as absent, and both clear the sort.
  if (requested && requested->empty()) requested.reset();
  const bool descending = argument::flag(arguments, "descending");

  std::optional<std::string> sort_column;
  std::optional<ColumnSortType> sort_type;
  bool sorted_spilled = false;
  const Status sorted = regex_analysis::with_session(*state.sessions(), session_id, [&](auto& entry) -> Status {
    QV_TRY_ASSIGN(model::RegexNode * node, regex_analysis::require_node(entry.tree, node_id));
    if (!node->table_config) return error("Node is not in table view — call set_table_columns first");
    const model::TableConfig& table = *node->table_config;
    if (requested) {
      const model::TableColumnSpec* column = find_column(table, *requested);
      if (!column) return no_such_column(table, *requested);
      // The header is stored even when the caller gave a capture reference, since the view state
      // knows its column by header alone. With two columns "A", decimal from $1 and hex from $2,
      // asking for "$2" therefore sorts and reports as decimal.
      sort_column = column->header;
      // Columns may share a header; the first one of them decides the order.
      sort_type = std::find_if(table.columns.begin(), table.columns.end(), [&](const auto& other) {
                    return other.header == column->header;
                  })->sort_type;
      if (sort_type == ColumnSortType::String) sort_type.reset();
    }
    // Starts from the stored view, so that only the two sort fields change and the rest of the
    // view state carries over.
    model::TableViewState view = table.view_state.value_or(model::TableViewState{});
    view.sort_column = sort_column;
    view.sort_descending = sort_column && descending;
    // Asked before the next line, which moves `view` away.
    sorted_spilled = commands::reads_spilled_rows(entry.tree, node_id, view);
    return commands::apply_table_view_state(entry.tree, node_id, std::move(view));
  });
  // Comes before the status check so that a sort that read spilled rows and then failed also gives
  // its memory back.
  if (sorted_spilled) return_free_memory_to_system();
  QV_TRY_STATUS(sorted);
  state.emit_tree_changed(session_id);

  nlohmann::json answer = nlohmann::json::object();
  answer["session_id"] = session_id;
  answer["node_id"] = node_id;
  answer["descending"] = descending;
  answer["sort_column"] = sort_column ? nlohmann::json(*sort_column) : nlohmann::json(nullptr);
  answer["sort_type"] = sort_type ? nlohmann::json(model::enum_name(*sort_type)) : nlohmann::json(nullptr);
  if (!sort_column) {
    answer["message"] = "Sort cleared; get_results returns storage order.";
  } else if (sort_type) {
    answer["message"] = "Sorted; get_results now pages in this order.";
  } else {
    answer["message"] =
        "Sorted as TEXT (column has no sort_type) — '9' orders after '10'. Give the column a sort_type via "
        "set_table_columns for numeric order.";
  }
  return protocol::json_content(answer);
}

}  // namespace qv::mcp::tools::sessions
