#include "regex_analysis/model/table_search.h"

#include "regex_analysis/model/table_cells.h"
#include "regex_analysis/model/view_rows.h"
#include "text/unicode.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <set>

namespace qv::regex_analysis::model {
namespace {

constexpr size_t kMaxListedDistinct = 10;
constexpr size_t kShownWhenHigh = 5;

bool row_contains(const ResultLine& row, const std::vector<CellReference>& cells, text::TextFinder& finder) {
  // Cells are parts of the row's texts: one look at those passes over most rows without reading
  // a cell.
  if (const auto texts = row.texts();
      texts && !finder.may_be_within((*texts)[0]) && ((*texts)[1].empty() || !finder.may_be_within((*texts)[1])))
    return false;
  return std::any_of(cells.begin(), cells.end(),
                     [&](const CellReference& cell) { return finder.found_in(cell.value_of(row)); });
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

  std::set<std::string, std::less<>> distinct;  // ordered by bytes
  ColumnFilterDistinctSnapshot snapshot;
  // Spilled rows that cannot be read add nothing further.
  (void)ViewRows(node).for_each_stored(
      [&](const ResultLine& row) {
        const std::string_view cell = table_cell_display_value(row, *column);
        if (!distinct.contains(cell)) distinct.emplace(cell);
        snapshot.high_cardinality = distinct.size() > kMaxListedDistinct;
      },
      [&] { return !snapshot.high_cardinality; });
  for (const std::string& value : distinct) {
    if (snapshot.high_cardinality && snapshot.values.size() == kShownWhenHigh) break;
    snapshot.values.emplace_back(value);
  }
  return snapshot;
}

std::vector<size_t> table_view_text_search_row_indices(const RegexNode& node, std::string_view query,
                                                       bool case_insensitive) {
  std::vector<size_t> positions;
  if (!node.table_config) return positions;
  // Rows in memory find nothing for an empty query; spilled rows have no such shortcut.
  if (query.empty() && !node.disk_results) return positions;
  text::TextFinder finder(query, case_insensitive);
  // Each column's reference is read once, not once a cell.
  std::vector<CellReference> cells;
  for (const TableColumnSpec& column : node.table_config->columns) cells.emplace_back(column.capture_ref);
  // Spilled rows that cannot be read find nothing further.
  (void)ViewRows(node).for_each_positioned([&](size_t position, const ResultLine& row) {
    if (row_contains(row, cells, finder)) positions.push_back(position);
  });
  return positions;
}

}  // namespace qv::regex_analysis::model
