#pragma once
// A node's table view as the data of a coloured PDF table.
#include "regex_analysis/model/regex_node.h"
#include "reports/pdf_builder.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv::reports {

struct PdfTableData {
  std::vector<std::string> headers;
  std::vector<std::vector<std::string>> rows;
  std::vector<uint32_t> weights;  // column widths in percent
  TableCellStyles styles;         // per row, one optional style per cell
};

// Four empty lists for a node without table settings; sub-row tables carry no colours. A row
// that cannot be read from disk fails it with an error naming the node's spill.
Result<PdfTableData> collect_table_data_for_pdf(const regex_analysis::model::RegexNode& node);

// How a table's cells show in the PDF.
struct PdfTableLook {
  bool cell_colours = false;         // the capture colours of the cells (never in sub-row mode)
  std::optional<uint8_t> font_size;  // none: the builder's table font size
  std::string (*cell_text)(std::string_view cell) = nullptr;  // what a cell shows; none: its text
};

// The same table appended to the builder a row at a time as the rows are read (a first pass
// measures the columns over the cells' own texts); nothing for a table without headers.
Status add_table_for_pdf(ReportPdfBuilder& builder, const regex_analysis::model::RegexNode& node,
                         const PdfTableLook& look = {});

}  // namespace qv::reports
