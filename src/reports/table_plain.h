#pragma once
// A node's table view as fixed-width plain text, and the small text operations the report and
// export routes share.
#include "base/result.h"
#include "regex_analysis/model/records.h"
#include "regex_analysis/model/regex_node.h"

#include <string>
#include <string_view>
#include <vector>

namespace qv::reports {

// The fixed-width layout built in two passes over rows that are not all held at once: every row
// is measured first, then written.
class FixedWidthTable {
 public:
  explicit FixedWidthTable(std::vector<std::string> headers);
  void measure(const std::vector<std::string>& cells);
  // The header line and the rule under it; nothing without headers.
  std::string head() const;
  // A line feed and the line of `cells`.
  void append_row(std::string& out, const std::vector<std::string>& cells) const;

 private:
  std::string line(const std::vector<std::string>& cells) const;
  std::vector<std::string> headers_;
  std::vector<size_t> widths_;
};

// Columns padded to their widest cell in display columns (wide characters take two, combining
// marks none), joined by " | ", a rule under the headers; no line feed at the end. A cell shows
// on one line: its tabs and line breaks are spaces.
std::string format_fixed_width_table(const std::vector<std::string>& headers,
                                     const std::vector<std::vector<std::string>>& rows);
class TextSink;

// The node's table written a line at a time as its rows are read; the text of the same. A row
// that cannot be read from disk fails the table with an error naming the node's spill.
Status write_table_results_plain(const regex_analysis::model::RegexNode& node, TextSink& out);
Status write_table_sub_rows_plain(const regex_analysis::model::RegexNode& node,
                                  const regex_analysis::model::TableConfig& config, TextSink& out);
Result<std::string> render_table_results_plain(const regex_analysis::model::RegexNode& node);
Result<std::string> render_table_sub_rows_plain(const regex_analysis::model::RegexNode& node,
                                                const regex_analysis::model::TableConfig& config);

// A break opportunity after every "_", ".", "=" and "/", so narrow PDF cells can break there;
// it adds no character to the text a reader takes from the PDF.
std::string add_pdf_break_opportunities(std::string_view text);
// A CSV field: as it is, or quoted with its quotes doubled when it holds a quote, a comma, a
// carriage return or a line feed (a lone carriage return ends a record for CSV readers too).
// append_csv_field writes it after `out`.
std::string csv_escape(std::string_view field);
void append_csv_field(std::string& out, std::string_view field);

}  // namespace qv::reports
