#include "reports/table_pdf.h"

#include "regex_analysis/model/table_cells.h"
#include "regex_analysis/model/table_view_order.h"
#include "reports/sub_rows.h"
#include "reports/table_html.h"

namespace qv::reports {

using regex_analysis::model::RegexNode;

PdfTableData collect_table_data_for_pdf(const RegexNode& node) {
  PdfTableData data;
  if (!node.table_config) return data;
  const auto& config = *node.table_config;
  const auto order = regex_analysis::model::table_view_order(node);
  if (config.sub_row_mode) {
    if (const auto range = find_range_column(config.columns)) {
      TextTable table = sub_row_table(node, *order, config.columns, *range);
      data.weights = compute_col_widths_pct(table.headers, table.rows);
      if (!table.rows.empty()) {
        data.styles.assign(table.rows.size(), std::vector<std::optional<CellStyle>>(table.rows.front().size()));
      }
      data.headers = std::move(table.headers);
      data.rows = std::move(table.rows);
      return data;
    }
  }
  const auto expanded = regex_analysis::model::expand_table_columns(config.columns, node.results);
  TextTable table = flat_table(node, *order, expanded.columns());
  data.weights = compute_col_widths_pct(table.headers, table.rows);
  data.styles.reserve(order->size());
  for (const size_t index : *order) {
    std::vector<std::optional<CellStyle>> row_styles;
    for (const auto& column : expanded.columns()) {
      CellStyle style;
      if (const auto* capture = cell_capture_style(node.results[index], column)) {
        if (capture->fg_color) style.color = CellColor::from_hex(*capture->fg_color);
        if (capture->bg_color) style.background = CellColor::from_hex(*capture->bg_color);
      }
      row_styles.push_back(style);
    }
    data.styles.push_back(std::move(row_styles));
  }
  data.headers = std::move(table.headers);
  data.rows = std::move(table.rows);
  return data;
}

}  // namespace qv::reports
