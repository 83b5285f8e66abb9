#include "reports/table_pdf.h"

#include "base/mapped.h"
#include "regex_analysis/model/table_cells.h"
#include "reports/sub_rows.h"
#include "reports/table_html.h"

namespace qv::reports {

using regex_analysis::model::CaptureCellStyle;
using regex_analysis::model::RegexNode;
using regex_analysis::model::ViewRows;

PdfTableData collect_table_data_for_pdf(const RegexNode& node) {
  PdfTableData data;
  if (!node.table_config) return data;
  const auto& config = *node.table_config;
  const ViewRows rows(node);
  if (config.sub_row_mode) {
    if (const auto range = find_range_column(config.columns)) {
      TextTable table = TableRows::sub_rows(rows, config.columns, *range).collect();
      data.weights = compute_col_widths_pct(table.headers, table.rows);
      if (!table.rows.empty()) {
        data.styles.assign(table.rows.size(), std::vector<std::optional<CellStyle>>(table.rows.front().size()));
      }
      data.headers = std::move(table.headers);
      data.rows = std::move(table.rows);
      return data;
    }
  }
  const auto expanded = regex_analysis::model::expand_table_columns(config.columns, rows);
  TextTable table = TableRows::flat(rows, expanded.columns(), CellColours::Taken).collect();
  data.weights = compute_col_widths_pct(table.headers, table.rows);
  data.styles = mapped(table.colours, [](const auto& row_colours) {
    return mapped(row_colours, [](const CaptureCellStyle& capture) -> std::optional<CellStyle> {
      CellStyle style;
      if (capture.fg_color) style.color = CellColor::from_hex(*capture.fg_color);
      if (capture.bg_color) style.background = CellColor::from_hex(*capture.bg_color);
      return style;
    });
  });
  data.headers = std::move(table.headers);
  data.rows = std::move(table.rows);
  return data;
}

}  // namespace qv::reports
