/*
 * Lays a node's table out as padded plain text and holds small text helpers for PDF cells and CSV
 * fields. The table writers pick flat rows or sub-rows and hand them to one routine that reads
 * them twice, first to measure the columns and then to write the lines to the sink. The in-memory
 * renderers run the same writers into a string sink. Rows have to be measured before the head is
 * taken, since each line is padded to the widths known at that moment.
 */
#include "reports/table_plain.h"

#include "base/mapped.h"
#include "regex_analysis/model/table_cells.h"
#include "reports/sub_rows.h"
#include "reports/text_sink.h"
#include "text/unicode.h"

#include <algorithm>

namespace qv::reports {

using regex_analysis::model::RegexNode;
using regex_analysis::model::TableConfig;
using regex_analysis::model::ViewRows;

namespace {

// A cell as the window's one-line cells show it: each tab, line feed, carriage return and form
// feed is one space, so a cell never breaks its row.
std::string_view one_line(std::string_view cell, std::string& scratch) {
  constexpr std::string_view kBreaks = "\t\n\r\f";
  if (cell.find_first_of(kBreaks) == std::string_view::npos) return cell;
  // The result points either into `cell` or into `scratch`, so both must outlive it, and the next
  // call with the same scratch may overwrite it.
  scratch.assign(cell);
  for (char& c : scratch) {
    if (kBreaks.find(c) != std::string_view::npos) c = ' ';
  }
  return scratch;
}

// Measures the text after its breaks became spaces, the same form that FixedWidthTable::line pads.
size_t cell_width(std::string_view cell) {
  std::string scratch;
  return text::display_width(one_line(cell, scratch));
}

// Measured in a first pass over the rows, written a line at a time in a second.
Status write_fixed_width(const TableRows& rows, TextSink& out) {
  if (rows.headers().empty()) return success();
  FixedWidthTable table(rows.headers());
  QV_TRY_STATUS(rows.for_each([&](const std::vector<std::string>& cells, const auto&) { table.measure(cells); }));
  // The head ends without a line feed and each row starts with one, so the finished text has none
  // at its end.
  out << table.head();
  std::string line;
  return rows.for_each([&](const std::vector<std::string>& cells, const auto&) {
    line.clear();
    table.append_row(line, cells);
    out << line;
  });
}

Status write_flat_plain(const ViewRows& rows, const TableConfig& config, TextSink& out) {
  return write_fixed_width(
      TableRows::flat(rows, regex_analysis::model::expand_table_columns(config.columns, rows).columns()), out);
}

template <typename Write>
Result<std::string> written_text(const Write& write) {
  StringSink out;
  QV_TRY_STATUS(write(out));
  return std::move(out).take();
}

}  // namespace

// headers_ is declared before widths_ and so is initialised first; the widths can be read from it.
// Each column starts as wide as its header.
FixedWidthTable::FixedWidthTable(std::vector<std::string> headers)
    : headers_(std::move(headers)),
      widths_(mapped(headers_, [](const std::string& header) { return cell_width(header); })) {}

void FixedWidthTable::measure(const std::vector<std::string>& cells) {
  // Cells beyond the last header are ignored, and a short row leaves the remaining widths as they
  // are.
  for (size_t i = 0; i < std::min(cells.size(), widths_.size()); ++i)
    widths_[i] = std::max(widths_[i], cell_width(cells[i]));
}

std::string FixedWidthTable::line(const std::vector<std::string>& cells) const {
  std::string out;
  std::string scratch;
  for (size_t i = 0; i < widths_.size(); ++i) {
    if (i > 0) out += " | ";
    // A row with fewer cells than headers gets blank, fully padded cells for the rest.
    const std::string_view cell = i < cells.size() ? one_line(cells[i], scratch) : std::string_view();
    out += cell;
    // A cell 3 wide in a column of 5 gets 2 spaces. The inner min keeps the unsigned subtraction
    // from wrapping for a cell wider than its column, which then gets no padding.
    out.append(widths_[i] - std::min(widths_[i], text::display_width(cell)), ' ');
  }
  return out;
}

std::string FixedWidthTable::head() const {
  if (headers_.empty()) return {};
  std::string out = line(headers_);
  out += '\n';
  for (size_t i = 0; i < widths_.size(); ++i) {
    // The joint is three columns wide like " | ", so the cross stands under the bar: widths 2 and
    // 3 give a rule of 2 + 3 + 3 = 8.
    if (i > 0) out += "\u2500\u253c\u2500";
    for (size_t k = 0; k < widths_[i]; ++k) out += "\u2500";
  }
  return out;
}

void FixedWidthTable::append_row(std::string& out, const std::vector<std::string>& cells) const {
  out += '\n';
  out += line(cells);
}

std::string format_fixed_width_table(const std::vector<std::string>& headers,
                                     const std::vector<std::vector<std::string>>& rows) {
  if (headers.empty()) return {};
  FixedWidthTable table(headers);
  for (const auto& row : rows) table.measure(row);
  std::string out = table.head();
  for (const auto& row : rows) table.append_row(out, row);
  return out;
}

Status write_table_results_plain(const RegexNode& node, TextSink& out) {
  if (!node.table_config) {
    out << "Missing table configuration.";
    return success();
  }
  if (node.table_config->sub_row_mode) return write_table_sub_rows_plain(node, *node.table_config, out);
  return write_flat_plain(ViewRows(node), *node.table_config, out);
}

Status write_table_sub_rows_plain(const RegexNode& node, const TableConfig& config, TextSink& out) {
  const ViewRows rows(node);
  auto range = find_range_column(config.columns);
  // Without a range column that can be used, the flat table is written instead of an error.
  if (!range) return write_flat_plain(rows, config, out);
  return write_fixed_width(TableRows::sub_rows(rows, config.columns, std::move(*range)), out);
}

Result<std::string> render_table_results_plain(const RegexNode& node) {
  return written_text([&](TextSink& out) { return write_table_results_plain(node, out); });
}

Result<std::string> render_table_sub_rows_plain(const RegexNode& node, const TableConfig& config) {
  return written_text([&](TextSink& out) { return write_table_sub_rows_plain(node, config, out); });
}

std::string add_pdf_break_opportunities(std::string_view text) {
  // A zero-width space is a break opportunity that draws nothing and is no text of the PDF.
  constexpr std::string_view kZeroWidthSpace = "\u200b";
  std::string out;
  for (char c : text) {
    out += c;
    // The four characters are ASCII, so the byte comparison cannot match inside a multi-byte UTF-8
    // character.
    if (c == '_' || c == '.' || c == '=' || c == '/') out += kZeroWidthSpace;
  }
  return out;
}

void append_csv_field(std::string& out, std::string_view field) {
  // One comparison per character: find_first_of would look each one up in its set.
  const auto quoted = [](char c) { return c == '"' || c == ',' || c == '\r' || c == '\n'; };
  if (std::none_of(field.begin(), field.end(), quoted)) {
    out += field;
    return;
  }
  out += '"';
  // Each round copies up to and including the next quote, then adds a second one: a"b becomes
  // "a""b". What follows the last quote is appended after the loop.
  for (size_t quote = field.find('"'); quote != std::string_view::npos; quote = field.find('"')) {
    out.append(field.substr(0, quote + 1)) += '"';
    field.remove_prefix(quote + 1);
  }
  out.append(field) += '"';
}

std::string csv_escape(std::string_view field) {
  std::string out;
  append_csv_field(out, field);
  return out;
}

}  // namespace qv::reports
