/*
 * Writes a node's table view as HTML into a sink, or into a string by way of a string sink. The
 * public writers choose the columns and a TableRows, flat with capture colours or spread into
 * sub-rows, and hand it to write_table_markup. That function reads the rows twice, since the
 * column widths stand ahead of the body in the markup but depend on the cells. ColumnWidths
 * gathers the measurements of the first pass and turns them into percentages. Cell and header
 * texts go through escape_html, and capture colours through allowed_colour.
 */
#include "reports/table_html.h"

#include "base/mapped.h"
#include "regex_analysis/model/table_cells.h"
#include "reports/sub_rows.h"
#include "reports/text_sink.h"
#include "text/unicode.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>

namespace qv::reports {

using regex_analysis::model::CaptureCellStyle;
using regex_analysis::model::RegexNode;
using regex_analysis::model::ResultLine;
using regex_analysis::model::TableColumnSpec;
using regex_analysis::model::ViewRows;

namespace {

constexpr std::string_view kDefaultTableStyle =
    R"(style="table-layout:fixed;width:100%;border-collapse:collapse;font-size:11px;")";
constexpr std::string_view kTableStyleBase = "table-layout:fixed;width:100%;border-collapse:collapse;";
constexpr std::string_view kHeaderCellStyle =
    R"(style="word-break:break-word;overflow-wrap:anywhere;white-space:normal;padding:4px;border:1px solid #999;background:#f5f5f5;")";
constexpr std::string_view kBodyCellStyle =
    R"(style="word-break:break-word;overflow-wrap:anywhere;white-space:normal;padding:4px;border:1px solid #999;vertical-align:top;")";
// The declarations of kBodyCellStyle without the attribute around them, so that colours can be
// appended. Change both together, or coloured and plain cells will differ in layout.
constexpr std::string_view kBodyCellStyleBase =
    "word-break:break-word;overflow-wrap:anywhere;white-space:normal;padding:4px;border:1px solid "
    "#999;vertical-align:top;";

// The base style has no font size, so an addition that names none leaves the table with the
// inherited one.
std::string table_style(const std::optional<std::string>& addition) {
  if (!addition) return std::string(kDefaultTableStyle);
  return fmt::format(R"(style="{}{}")", kTableStyleBase, *addition);
}

// Each colour is judged on its own: a foreground "red" with a background "#12" gives just
// "color:red", because two hex digits are refused. The result is empty when neither colour is
// accepted.
std::string colour_declarations(const CaptureCellStyle* style) {
  if (!style) return {};
  std::vector<std::string> parts;
  if (const auto fg = allowed_colour(style->fg_color)) parts.push_back(fmt::format("color:{}", *fg));
  if (const auto bg = allowed_colour(style->bg_color)) parts.push_back(fmt::format("background-color:{}", *bg));
  return fmt::format("{}", fmt::join(parts, ";"));
}

// The table markup; `cell_style(colours, column index)` gives each body cell's style attribute.
template <typename CellStyle>
Status write_table_markup(const TableRows& table, std::string_view style, CellStyle cell_style, TextSink& out,
                          TableBlock block = TableBlock::report) {
  ColumnWidths widths(table.headers());
  // The first pass only measures. A read failure here returns before anything is written, while
  // one in the second pass leaves unfinished markup in `out`.
  QV_TRY_STATUS(table.for_each([&](const std::vector<std::string>& cells, const auto&) { widths.measure(cells); }));
  if (block == TableBlock::report) out << R"(<div class="report-block report-table">)";
  out << fmt::format(R"(<table {} border="1">)", style);
  out << colgroup_html(widths.percent());
  out << "<thead><tr>";
  for (const auto& header : table.headers())
    out << fmt::format("<th {}>{}</th>", kHeaderCellStyle, escape_html(header));
  out << "</tr></thead><tbody>";
  QV_TRY_STATUS(
      table.for_each([&](const std::vector<std::string>& cells, const std::vector<CaptureCellStyle>& colours) {
        out << "<tr>";
        for (size_t c = 0; c < cells.size(); ++c) {
          // The cell text is escaped but the style is inserted as it comes, so `cell_style` has to
          // return a complete attribute.
          out << fmt::format("<td {}>{}</td>", cell_style(colours, c), escape_html(cells[c]));
        }
        out << "</tr>";
      }));
  out << "</tbody></table>";
  if (block == TableBlock::report) out << "</div>";
  return success();
}

// Ignores the colours, so it also suits tables whose rows come with an empty colour list.
Status write_plain_cells(const TableRows& table, std::string_view style, TextSink& out, TableBlock block) {
  return write_table_markup(
      table, style, [](const auto&, size_t) { return kBodyCellStyle; }, out, block);
}

// When the writer fails, the text gathered so far is dropped and only the error is returned.
Result<std::string> to_string(const std::function<Status(TextSink&)>& write) {
  StringSink out;
  QV_TRY_STATUS(write(out));
  return std::move(out).take();
}

}  // namespace

// The returned view points into the caller's string, which must outlive it. Accepted colours come
// back exactly as written, without trimming or change of case.
std::optional<std::string_view> allowed_colour(const std::optional<std::string>& colour) {
  if (!colour || colour->empty()) return std::nullopt;
  const std::string_view value = *colour;
  const auto all_of = [](std::string_view text, auto accepted) {
    return std::all_of(text.begin(), text.end(), accepted);
  };
  const auto is_hex = [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; };
  if (value.front() == '#') {
    const size_t digits = value.size() - 1;
    const bool counted = digits == 3 || digits == 4 || digits == 6 || digits == 8;
    return counted && all_of(value.substr(1), is_hex) ? std::optional(value) : std::nullopt;
  }
  const size_t open = value.find('(');
  if (open != std::string_view::npos) {
    static constexpr std::array<std::string_view, 10> kFunctions = {"rgb", "rgba", "hsl",   "hsla",  "hwb",
                                                                    "lab", "lch",  "oklab", "oklch", "color"};
    // Only this copy is lowered for the lookup, so "RGB(1,2,3)" is recognised and returned in its
    // own spelling.
    std::string name(value.substr(0, open));
    std::transform(name.begin(), name.end(), name.begin(), [](char c) { return static_cast<char>(std::tolower(c)); });
    // For "rgb(1,2,3)" this is "1,2,3". When "(" is the last character the length wraps to a huge
    // value, which substr cuts to the end of the text, giving an empty view; the check for a
    // closing ")" then refuses the colour.
    const std::string_view inner = value.substr(open + 1, value.size() - open - 2);
    const bool known = std::find(kFunctions.begin(), kFunctions.end(), name) != kFunctions.end();
    const bool closed = value.back() == ')' && inner.find_first_of(";{}()") == std::string_view::npos;
    return known && closed ? std::optional(value) : std::nullopt;
  }
  // The name is not compared with a list of known colours. "dark-red" passes on its form, while
  // "dark red" fails because of the space.
  const bool name_like = value.size() <= 32 && all_of(value, [](char c) {
                           return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '-';
                         });
  return name_like ? std::optional(value) : std::nullopt;
}

// Works on the raw text in a single pass, so text that is already escaped is escaped again: "&lt;"
// becomes "&amp;lt;". Bytes of multi-byte characters pass through unchanged.
std::string escape_html(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

// Starting from the headers gives a table without rows sensible widths too. The cap of 80 keeps
// one very long text from taking nearly the whole table.
ColumnWidths::ColumnWidths(const std::vector<std::string>& headers)
    : widths_(mapped(headers, [](const std::string& header) { return std::min<size_t>(text_width(header), 80); })) {}

void ColumnWidths::measure(const std::vector<std::string>& cells) {
  // Cells beyond the last header are ignored. Widths only grow, so the order of the rows does not
  // matter.
  for (size_t i = 0; i < std::min(cells.size(), widths_.size()); ++i) {
    widths_[i] = std::max(widths_[i], std::min<size_t>(text_width(cells[i]), 80));
  }
}

std::vector<uint32_t> ColumnWidths::percent() const {
  if (widths_.empty()) return {};
  std::vector<double> s;
  double total = 0.0;
  for (size_t wi : widths_) {
    // The square root softens the differences: a column of 80 characters gets 4 times the share of
    // one with 5, not 16 times. An empty column counts as one character, so its weight is not
    // zero.
    s.push_back(std::sqrt(static_cast<double>(std::max<size_t>(wi, 1))));
    total += s.back();
  }
  total = std::max(total, 1.0);
  std::vector<uint32_t> pct;
  uint64_t sum = 0;
  for (double si : s) {
    pct.push_back(std::max<uint32_t>(static_cast<uint32_t>(si / total * 100.0), 5));
    sum += pct.back();
  }
  if (sum < 100) {
    // Rounding down can leave the sum short, and the last column takes the rest. Widths 1 and 80
    // weigh 1 and 8.94, which gives 10 and 89 percent, and the last becomes 90.
    pct.back() += static_cast<uint32_t>(100 - sum);
  } else if (sum > 100) {
    const uint64_t excess = sum - 100;
    pct.back() = pct.back() > excess ? static_cast<uint32_t>(pct.back() - excess) : 0;
  }
  return pct;
}

// For rows already in memory; it uses the same measuring as the streamed tables, so both give
// equal widths.
std::vector<uint32_t> compute_col_widths_pct(const std::vector<std::string>& headers,
                                             const std::vector<std::vector<std::string>>& rows) {
  ColumnWidths widths(headers);
  for (const auto& row : rows) widths.measure(row);
  return widths.percent();
}

std::string colgroup_html(const std::vector<uint32_t>& widths) {
  std::string out = "<colgroup>";
  for (uint32_t w : widths) out += fmt::format(R"(<col style="width:{}%">)", w);
  out += "</colgroup>";
  return out;
}

const CaptureCellStyle* cell_capture_style(const ResultLine& row, const TableColumnSpec& column) {
  std::string_view key = text::trim_unicode(column.capture_ref);
  while (!key.empty() && key.front() == '$') key.remove_prefix(1);
  // The full key is tried first, so a capture whose own name contains a dot wins over the part
  // before it. For "$ip.country" the lookups are "ip.country", then "ip"; nullptr means neither
  // has a style.
  if (const auto it = row.capture_styles().find(std::string(key)); it != row.capture_styles().end()) return &it->second;
  const size_t dot = key.find('.');
  if (dot == std::string_view::npos) return nullptr;
  const auto it = row.capture_styles().find(std::string(key.substr(0, dot)));
  return it == row.capture_styles().end() ? nullptr : &it->second;
}

Status write_flat_table_html_styled(const RegexNode& node, const std::optional<std::string>& addition, TextSink& out) {
  const ViewRows rows(node);
  static const std::vector<TableColumnSpec> kNoColumns;
  // Expansion needs the view as well as the configured columns, so it comes before the table is
  // built. A node without a table configuration starts from no columns.
  const auto expanded =
      regex_analysis::model::expand_table_columns(node.table_config ? node.table_config->columns : kNoColumns, rows);
  return write_table_markup(
      TableRows::flat(rows, expanded.columns(), CellColours::Taken), table_style(addition),
      [](const std::vector<CaptureCellStyle>& colours, size_t c) {
        // Indexing by cell is valid because the table was built with CellColours::Taken, which
        // supplies one entry per cell.
        const std::string declarations = colour_declarations(&colours[c]);
        if (declarations.empty()) return std::string(kBodyCellStyle);
        return fmt::format(R"(style="{}{}")", kBodyCellStyleBase, declarations);
      },
      out);
}

Status write_table_sub_rows_html_styled(const RegexNode& node, const std::vector<TableColumnSpec>& columns,
                                        const std::optional<std::string>& addition, TextSink& out, TableBlock block) {
  const ViewRows rows(node);
  // The range is looked for in the columns as given, and its index counts in that list. The
  // sub-row table must therefore get the same unexpanded list; only the flat fallback expands it.
  auto range = find_range_column(columns);
  if (!range) {
    return write_plain_cells(
        TableRows::flat(rows, regex_analysis::model::expand_table_columns(columns, rows).columns()), kDefaultTableStyle,
        out, block);
  }
  return write_plain_cells(TableRows::sub_rows(rows, columns, std::move(*range)), table_style(addition), out, block);
}

Result<std::string> render_flat_table_html_styled(const RegexNode& node, const std::optional<std::string>& addition) {
  return to_string([&](TextSink& out) { return write_flat_table_html_styled(node, addition, out); });
}

// Leaves the block argument at its default, so the string includes the report's surrounding div.
Result<std::string> render_table_sub_rows_html_styled(const RegexNode& node,
                                                      const std::vector<TableColumnSpec>& columns,
                                                      const std::optional<std::string>& addition) {
  return to_string([&](TextSink& out) { return write_table_sub_rows_html_styled(node, columns, addition, out); });
}

}  // namespace qv::reports
