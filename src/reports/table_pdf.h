#pragma once
// A node's table view as the data of a coloured PDF table.
#include "regex_analysis/model/regex_node.h"
#include "reports/pdf_builder.h"

#include <cstdint>
#include <string>
#include <vector>

namespace qv::reports {

struct PdfTableData {
  std::vector<std::string> headers;
  std::vector<std::vector<std::string>> rows;
  std::vector<uint32_t> weights;  // column widths in percent
  TableCellStyles styles;         // per row, one optional style per cell
};

// Four empty lists for a node without table settings; sub-row tables carry no colours.
PdfTableData collect_table_data_for_pdf(const regex_analysis::model::RegexNode& node);

// The same table appended to the builder without cell colours, a row at a time as the rows are
// read (a first pass measures the columns); nothing for a table without headers.
void add_table_for_pdf(ReportPdfBuilder& builder, const regex_analysis::model::RegexNode& node);

}  // namespace qv::reports
