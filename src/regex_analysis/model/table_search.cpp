#include "regex_analysis/model/table_search.h"

#include "regex_analysis/model/spill_store.h"
#include "regex_analysis/model/table_cells.h"
#include "regex_analysis/model/table_view_order.h"
#include "text/unicode.h"

#include <nlohmann/json.hpp>

#include <set>

namespace qv::regex_analysis::model {
namespace {

constexpr size_t kMaxListedDistinct = 10;
constexpr size_t kShownWhenHigh = 5;

std::vector<ResultLine> spilled_rows(const RegexNode& node) {
  auto rows = disk_results::load_fully(node.disk_results->jsonl_path);
  return rows ? std::move(rows).value() : std::vector<ResultLine>();
}

bool row_contains(const ResultLine& row, const std::vector<TableColumnSpec>& columns, std::string_view needle,
                  bool case_insensitive) {
  for (const auto& column : columns) {
    const std::string_view cell = table_cell_display_value(row, column);
    const bool found = case_insensitive ? text::to_lower_full(cell).find(needle) != std::string::npos
                                        : cell.find(needle) != std::string_view::npos;
    if (found) return true;
  }
  return false;
}

}  // namespace

nlohmann::ordered_json to_json(const ColumnFilterDistinctSnapshot& snapshot) {
  nlohmann::ordered_json out;
  out["highCardinality"] = snapshot.high_cardinality;
  out["values"] = snapshot.values;
  return out;
}

Result<ColumnFilterDistinctSnapshot> table_column_distinct_for_filter_ui(const RegexNode& node,
                                                                         std::string_view header) {
  if (node.result_view != NodeResultView::Table) return error("Node is not in table result view");
  if (!node.table_config) return error("Node has no table configuration");
  const TableColumnSpec* column = find_column(node.table_config->columns, header);
  if (column == nullptr) return errorf("Unknown column '{}'", header);

  const std::vector<ResultLine> loaded = node.disk_results ? spilled_rows(node) : std::vector<ResultLine>();
  const std::vector<ResultLine>& rows = node.disk_results ? loaded : node.results.rows();
  std::set<std::string_view> distinct;  // views into `rows`, ordered by bytes
  ColumnFilterDistinctSnapshot snapshot;
  for (const ResultLine& row : rows) {
    distinct.insert(table_cell_display_value(row, *column));
    if (distinct.size() > kMaxListedDistinct) {
      snapshot.high_cardinality = true;
      break;
    }
  }
  for (const std::string_view value : distinct) {
    if (snapshot.high_cardinality && snapshot.values.size() == kShownWhenHigh) break;
    snapshot.values.emplace_back(value);
  }
  return snapshot;
}

std::vector<size_t> table_view_text_search_row_indices(const RegexNode& node, std::string_view query,
                                                       bool case_insensitive) {
  std::vector<size_t> positions;
  const std::string needle = case_insensitive ? text::to_lower_full(query) : std::string(query);
  if (node.disk_results) {
    const std::vector<ResultLine> rows = spilled_rows(node);
    if (!node.table_config) return positions;
    const auto& view = node.disk_results->view_order;
    const size_t length = view ? view->size() : rows.size();
    for (size_t j = 0; j < length; ++j) {
      const size_t index = view ? (*view)[j] : j;
      if (index < rows.size() && row_contains(rows[index], node.table_config->columns, needle, case_insensitive)) {
        positions.push_back(j);
      }
    }
    return positions;
  }
  const ViewOrder order = table_view_order(node);
  if (query.empty() || !node.table_config) return positions;
  for (size_t j = 0; j < order->size(); ++j) {
    if (row_contains(node.results[(*order)[j]], node.table_config->columns, needle, case_insensitive)) {
      positions.push_back(j);
    }
  }
  return positions;
}

}  // namespace qv::regex_analysis::model
