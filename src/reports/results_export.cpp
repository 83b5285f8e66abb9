#include "reports/results_export.h"

#include "base/mapped.h"
#include "json/read.h"
#include "regex_analysis/model/table_cells.h"
#include "regex_analysis/model/view_rows.h"
#include "reports/decorated_line.h"
#include "reports/report_page.h"
#include "reports/table_html.h"
#include "reports/table_plain.h"
#include "reports/text_sink.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace qv::reports {

using regex_analysis::model::RegexNode;
using regex_analysis::model::ResultLine;
using regex_analysis::model::RowVisitor;
using regex_analysis::model::TableColumnSpec;
using regex_analysis::model::ViewRows;

namespace {

// Visits the rows of the selection in selection order, wherever the node keeps them, one page of a
// spilled node at a time: nothing is copied before it is formatted.
class Selection {
 public:
  Selection(const RegexNode& node, const std::vector<uint64_t>& row_indexes) : rows_(node), positions_(row_indexes) {}
  // Once the first rows show how much text a row makes, room for the whole selection is reserved
  // in each of `outputs`: room never written costs no memory, while growing by doubling would
  // hold the text twice while it is copied.
  Status for_each(const RowVisitor& visit, std::initializer_list<std::string*> outputs = {}) const {
    const size_t total = positions_.empty() ? rows_.size() : positions_.size();
    size_t seen = 0;
    const RowVisitor counted = [&](const ResultLine& row) {
      visit(row);
      if (++seen != kSampleRows) return;
      for (std::string* out : outputs) reserve_for_rows(*out, seen, total);
    };
    const Status read = positions_.empty() ? rows_.for_each(counted) : rows_.for_each_at(positions_, counted);
    if (!read.ok()) return errorf("Could not read the node's rows from disk: {}", read.error());
    return success();
  }

 private:
  static constexpr size_t kSampleRows = 1024;

  static void reserve_for_rows(std::string& out, size_t seen, size_t total) {
    const double per_row = static_cast<double>(out.size()) / static_cast<double>(seen);
    try {
      out.reserve(static_cast<size_t>(per_row * static_cast<double>(total) * 1.25) + out.size());
    } catch (const std::exception&) {
      // Room the system will not give: the text grows as it needs.
    }
  }

  ViewRows rows_;
  const std::vector<uint64_t>& positions_;
};

std::string_view line_text(const ResultLine& row) {
  return row.display_text().empty() ? row.original_text() : row.display_text();
}

std::string line_html(const ResultLine& row) {
  std::string out;
  for (const LineSegment& segment : decorated_segments(line_text(row), row.decorations())) {
    std::vector<std::string> style;
    if (segment.decoration) {
      if (const auto fg = allowed_colour(segment.decoration->fg_color)) style.push_back(fmt::format("color:{}", *fg));
      if (const auto bg = allowed_colour(segment.decoration->bg_color)) {
        style.push_back(fmt::format("background-color:{}", *bg));
      }
      if (segment.decoration->underline) style.emplace_back("text-decoration:underline");
    }
    const std::string attribute = style.empty() ? std::string() : fmt::format(R"( style="{}")", fmt::join(style, ";"));
    out += fmt::format("<span{}>{}</span>", attribute, escape_html(segment.text));
  }
  return out;
}

TableColumnSpec table_column(const ExportColumnSpec& spec) {
  TableColumnSpec column;
  column.capture_ref = spec.capture_ref;
  return column;
}

Result<std::string> joined_lines(const Selection& selection) {
  std::string out;
  bool first = true;
  QV_TRY_STATUS(selection.for_each(
      [&](const ResultLine& row) {
        if (!first) out += '\n';
        first = false;
        out += line_text(row);
      },
      {&out}));
  return out;
}

std::string cell_value(const ResultLine& row, const ExportColumnSpec& spec) {
  return std::string(regex_analysis::model::table_cell_display_value(row, table_column(spec)));
}

// The pages are written in reading order into one text each, so no page is copied to be wrapped.
Result<ExportResult> table_html(const Selection& selection, const std::vector<ExportColumnSpec>& columns) {
  std::string html = html_doc_start("Table") + R"(<table border="1" cellspacing="0" cellpadding="0"><thead><tr>)";
  for (const auto& column : columns) {
    html += fmt::format(R"(<th style="text-align:left;border:1px solid #ccc;padding:4px;">{}</th>)",
                        escape_html(column.header));
  }
  html += "</tr></thead><tbody>";
  std::string plain;
  bool first = true;
  std::vector<std::string> values;
  QV_TRY_STATUS(selection.for_each(
      [&](const ResultLine& row) {
        values.clear();
        html += "<tr>";
        for (const auto& column : columns) {
          std::vector<std::string> style{"border:1px solid #ccc;padding:4px;"};
          if (const auto* capture = cell_capture_style(row, table_column(column))) {
            if (const auto fg = allowed_colour(capture->fg_color)) style.push_back(fmt::format("color:{}", *fg));
            if (const auto bg = allowed_colour(capture->bg_color)) {
              style.push_back(fmt::format("background-color:{}", *bg));
            }
          }
          values.push_back(cell_value(row, column));
          html += fmt::format(R"(<td style="{}">{}</td>)", fmt::join(style, ";"), escape_html(values.back()));
        }
        html += "</tr>";
        if (!first) plain += '\n';
        first = false;
        plain += fmt::format("{}", fmt::join(values, " | "));
      },
      {&html, &plain}));
  html += "</tbody></table>";
  html += kHtmlDocEnd;
  return ExportResult{std::move(plain), std::move(html)};
}

Result<ExportResult> lines_html(const Selection& selection) {
  std::string plain;
  std::string html = html_doc_start("Results") + R"(<pre style="font-family:monospace;white-space:pre-wrap;">)";
  bool first = true;
  QV_TRY_STATUS(selection.for_each(
      [&](const ResultLine& row) {
        if (!first) {
          plain += '\n';
          html += '\n';
        }
        first = false;
        plain += line_text(row);
        html += "<div>" + line_html(row) + "</div>";
      },
      {&plain, &html}));
  html += "</pre>";
  html += kHtmlDocEnd;
  return ExportResult{std::move(plain), std::move(html)};
}

Result<ExportResult> table_csv(const Selection& selection, const std::vector<ExportColumnSpec>& columns) {
  const auto headers = mapped(columns, [](const auto& column) { return csv_escape(column.header); });
  std::string plain = fmt::format("{}", fmt::join(headers, ","));
  QV_TRY_STATUS(selection.for_each(
      [&](const ResultLine& row) {
        const auto cells = mapped(columns, [&](const auto& column) { return csv_escape(cell_value(row, column)); });
        plain += fmt::format("\n{}", fmt::join(cells, ","));
      },
      {&plain}));
  return ExportResult{std::move(plain), std::string()};
}

// Measured in a first pass over the rows, written in a second.
Result<ExportResult> table_plain(const Selection& selection, const std::vector<ExportColumnSpec>& columns) {
  const auto cells_of = [&](const ResultLine& row) {
    return mapped(columns, [&](const auto& column) { return cell_value(row, column); });
  };
  FixedWidthTable table(mapped(columns, &ExportColumnSpec::header));
  QV_TRY_STATUS(selection.for_each([&](const ResultLine& row) { table.measure(cells_of(row)); }));
  std::string plain = table.head();
  if (!columns.empty()) {
    QV_TRY_STATUS(selection.for_each([&](const ResultLine& row) { table.append_row(plain, cells_of(row)); }, {&plain}));
  }
  return ExportResult{std::move(plain), std::string()};
}

}  // namespace

Result<ExportColumnSpec> read_export_column(const json::Value& value) {
  QV_TRY_ASSIGN(const json::RecordReader record,
                json::RecordReader::open(value, "ExportColumnSpec", {"captureRef", "header"}));
  ExportColumnSpec spec;
  QV_TRY_STATUS(record.required("captureRef", spec.capture_ref, json::read_string));
  QV_TRY_STATUS(record.required("header", spec.header, json::read_string));
  return spec;
}

Result<ExportResult> export_results(const RegexNode& node, const std::string& format,
                                    const std::vector<ExportColumnSpec>& columns,
                                    const std::vector<uint64_t>& row_indexes) {
  const Selection selection(node, row_indexes);
  if (format == "plain") {
    QV_TRY_ASSIGN(std::string plain, joined_lines(selection));
    return ExportResult{std::move(plain), std::string()};
  }
  if (format == "html") return lines_html(selection);
  if (format == "table_csv") return table_csv(selection, columns);
  if (format == "table_html") {
    if (node.table_config && node.table_config->sub_row_mode) {
      StringSink html;
      html << html_doc_start("Table");
      write_table_sub_rows_html_styled(node, node.table_config->columns, std::nullopt, html);
      html << kHtmlDocEnd;
      return ExportResult{render_table_sub_rows_plain(node, *node.table_config), std::move(html).take()};
    }
    return table_html(selection, columns);
  }
  if (format == "table_plain") return table_plain(selection, columns);
  return errorf("Unknown export format: {}", format);
}

Result<nlohmann::ordered_json> ra_export_results(regex_analysis::SessionRegistry& sessions,
                                                 const std::string& session_id, const std::string& node_id,
                                                 const std::string& format,
                                                 const std::vector<ExportColumnSpec>& columns,
                                                 const std::vector<uint64_t>& row_indexes) {
  return regex_analysis::with_session(sessions, session_id, [&](auto& entry) -> Result<nlohmann::ordered_json> {
    QV_TRY_ASSIGN(const RegexNode* node, regex_analysis::require_node(entry.tree, node_id));
    QV_TRY_ASSIGN(ExportResult result, export_results(*node, format, columns, row_indexes));
    // The texts are moved into place: assigning a string to a JSON value would copy it.
    nlohmann::ordered_json answer{{"plain", ""}, {"html", ""}};
    answer["plain"].get_ref<std::string&>() = std::move(result.plain);
    answer["html"].get_ref<std::string&>() = std::move(result.html);
    return answer;
  });
}

}  // namespace qv::reports
