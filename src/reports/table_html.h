#pragma once
// A node's table view as one HTML table: rows in view order, escaped cells, fixed inline styles,
// column widths in percent, optionally the capture colours of the cells and sub-row mode.
#include "base/result.h"
#include "regex_analysis/model/records.h"
#include "regex_analysis/model/regex_node.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv::reports {

std::string escape_html(std::string_view text);

// The colour when it has one of the forms a style may carry: "#" and 3, 4, 6 or 8 hex digits, a
// colour function (rgb, rgba, hsl, hsla, hwb, lab, lch, oklab, oklch, color) without ";", braces
// or inner parentheses, or a name of at most 32 letters, digits and dashes. Anything else, which
// could carry markup or further declarations out of a log line, is left out.
std::optional<std::string_view> allowed_colour(const std::optional<std::string>& colour);

class TextSink;

// One width in percent per header; every column gets at least 5.
std::vector<uint32_t> compute_col_widths_pct(const std::vector<std::string>& headers,
                                             const std::vector<std::vector<std::string>>& rows);

// The same widths measured one row at a time.
class ColumnWidths {
 public:
  explicit ColumnWidths(const std::vector<std::string>& headers);
  void measure(const std::vector<std::string>& cells);
  std::vector<uint32_t> percent() const;

 private:
  std::vector<size_t> widths_;  // characters, at most 80
};
std::string colgroup_html(const std::vector<uint32_t>& widths);

// `addition`: CSS declarations for the table element, inserted unchanged; it replaces the
// default font size.
// A row that cannot be read from disk fails the table with an error naming the node's spill.
Result<std::string> render_flat_table_html_styled(const regex_analysis::model::RegexNode& node,
                                                  const std::optional<std::string>& addition);
Result<std::string> render_table_sub_rows_html_styled(
    const regex_analysis::model::RegexNode& node, const std::vector<regex_analysis::model::TableColumnSpec>& columns,
    const std::optional<std::string>& addition);
// The same tables written into `out` as the rows are read (two passes: widths, then cells).
Status write_flat_table_html_styled(const regex_analysis::model::RegexNode& node,
                                    const std::optional<std::string>& addition, TextSink& out);
// A report wraps its tables in a block of its layout; a table saved alone is bare.
enum class TableBlock { report, bare };
Status write_table_sub_rows_html_styled(const regex_analysis::model::RegexNode& node,
                                        const std::vector<regex_analysis::model::TableColumnSpec>& columns,
                                        const std::optional<std::string>& addition, TextSink& out,
                                        TableBlock block = TableBlock::report);

// The capture style of a cell: the column's reference trimmed and without leading "$", else the
// part of it before the first ".".
const regex_analysis::model::CaptureCellStyle* cell_capture_style(const regex_analysis::model::ResultLine& row,
                                                                  const regex_analysis::model::TableColumnSpec& column);

}  // namespace qv::reports
