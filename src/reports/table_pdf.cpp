/*
 * Turns a node's table view into the rows, column widths and cell styles of a PDF table. Both
 * entry points choose their rows through one helper; the first gathers the whole table in memory,
 * the second reads the rows twice and hands each to the builder as it comes. Capture colours reach
 * the PDF for flat tables only.
 */
#include "reports/table_pdf.h"

#include "base/mapped.h"
#include "regex_analysis/model/table_cells.h"
#include "reports/sub_rows.h"
#include "reports/table_html.h"

namespace qv::reports {

using regex_analysis::model::CaptureCellStyle;
using regex_analysis::model::RegexNode;
using regex_analysis::model::ViewRows;

namespace {

// The sub-rows of the range column in sub-row mode when its reference parses, else the flat
// table with the cells' colours.
TableRows pdf_table_rows(const regex_analysis::model::TableConfig& config, const ViewRows& rows) {
  if (config.sub_row_mode) {
    if (auto range = find_range_column(config.columns)) return TableRows::sub_rows(rows, config.columns, *range);
  }
  return TableRows::flat(rows, regex_analysis::model::expand_table_columns(config.columns, rows).columns(),
                         CellColours::Taken);
}

std::optional<CellStyle> pdf_cell_style(const CaptureCellStyle& capture) {
  CellStyle style;
  if (capture.fg_color) style.color = CellColor::from_hex(*capture.fg_color);
  if (capture.bg_color) style.background = CellColor::from_hex(*capture.bg_color);
  return style;
}

// Repeats the choice made in pdf_table_rows, so the two must change together: sub-row mode without
// a usable range column falls back to the flat table, which does have colours.
bool shows_sub_rows(const regex_analysis::model::TableConfig& config) {
  return config.sub_row_mode && find_range_column(config.columns);
}

}  // namespace

Result<PdfTableData> collect_table_data_for_pdf(const RegexNode& node) {
  PdfTableData data;
  if (!node.table_config) return data;
  const ViewRows rows(node);
  QV_TRY_ASSIGN(TextTable table, pdf_table_rows(*node.table_config, rows).collect());
  // Needs headers and rows together, so it runs before both are moved out below.
  data.weights = compute_col_widths_pct(table.headers, table.rows);
  if (shows_sub_rows(*node.table_config)) {
    if (!table.rows.empty()) {
      // One unset style per cell: 3 rows of 4 cells give 3 lists of 4. The first row's size stands
      // for all rows.
      data.styles.assign(table.rows.size(), std::vector<std::optional<CellStyle>>(table.rows.front().size()));
    }
  } else {
    data.styles = mapped(table.colours, [](const auto& row_colours) { return mapped(row_colours, pdf_cell_style); });
  }
  data.headers = std::move(table.headers);
  data.rows = std::move(table.rows);
  return data;
}

Status add_table_for_pdf(ReportPdfBuilder& builder, const RegexNode& node, const PdfTableLook& look) {
  if (!node.table_config) return success();
  const ViewRows rows(node);
  const TableRows table = pdf_table_rows(*node.table_config, rows);
  if (table.headers().empty()) return success();
  const bool colours = look.cell_colours && !shows_sub_rows(*node.table_config);
  ColumnWidths widths(table.headers());
  // A read failure in this pass returns before the table is begun.
  QV_TRY_STATUS(table.for_each([&](const std::vector<std::string>& cells, const auto&) { widths.measure(cells); }));
  builder.begin_table(table.headers(), widths.percent(), look.font_size);
  Status read =
      table.for_each([&](const std::vector<std::string>& cells, const std::vector<CaptureCellStyle>& cell_colours) {
        std::vector<std::optional<CellStyle>> styles;
        // With colours off the list stays empty instead of holding unset styles.
        if (colours) styles = mapped(cell_colours, pdf_cell_style);
        if (look.cell_text == nullptr) {
          builder.add_table_row(cells, std::move(styles));
        } else {
          builder.add_table_row(mapped(cells, [&](const std::string& cell) { return look.cell_text(cell); }),
                                std::move(styles));
        }
      });
  // Closes the table even when a row failed, so begin_table has its end; the error is returned
  // after it.
  builder.end_table();
  return read;
}

}  // namespace qv::reports
