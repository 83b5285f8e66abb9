#include "reports/results_export.h"

#include "base/mapped.h"
#include "json/read.h"
#include "regex_analysis/model/spill_store.h"
#include "regex_analysis/model/table_cells.h"
#include "regex_analysis/model/table_view_order.h"
#include "reports/decorated_line.h"
#include "reports/report_page.h"
#include "reports/table_html.h"
#include "reports/table_plain.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace qv::reports {

using regex_analysis::model::RegexNode;
using regex_analysis::model::ResultLine;
using regex_analysis::model::TableColumnSpec;

namespace {

// The rows of the selection, in selection order, wherever the node keeps them.
Result<std::vector<ResultLine>> selected_rows(const RegexNode& node, const std::vector<size_t>& selection) {
  std::vector<ResultLine> rows;
  if (node.disk_results) {
    auto read = regex_analysis::disk_results::read_rows(node.disk_results->jsonl_path, node.disk_results->index_path,
                                                        selection);
    if (!read) return errorf("Could not read the node's rows from disk: {}", read.error());
    return std::move(*read);
  }
  rows.reserve(selection.size());
  for (const size_t index : selection) {
    if (index < node.results.size()) rows.push_back(node.results[index]);
  }
  return rows;
}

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

std::string joined_lines(const std::vector<ResultLine>& rows) {
  std::string out;
  for (size_t i = 0; i < rows.size(); ++i) {
    if (i > 0) out += '\n';
    out += line_text(rows[i]);
  }
  return out;
}

std::string cell_value(const ResultLine& row, const ExportColumnSpec& spec) {
  return std::string(regex_analysis::model::table_cell_display_value(row, table_column(spec)));
}

ExportResult table_html(const std::vector<ResultLine>& rows, const std::vector<ExportColumnSpec>& columns) {
  std::string head;
  for (const auto& column : columns) {
    head += fmt::format(R"(<th style="text-align:left;border:1px solid #ccc;padding:4px;">{}</th>)",
                        escape_html(column.header));
  }
  std::string body;
  std::string plain;
  for (size_t r = 0; r < rows.size(); ++r) {
    std::string cells;
    std::vector<std::string> values;
    for (const auto& column : columns) {
      std::vector<std::string> style{"border:1px solid #ccc;padding:4px;"};
      if (const auto* capture = cell_capture_style(rows[r], table_column(column))) {
        if (const auto fg = allowed_colour(capture->fg_color)) style.push_back(fmt::format("color:{}", *fg));
        if (const auto bg = allowed_colour(capture->bg_color)) style.push_back(fmt::format("background-color:{}", *bg));
      }
      values.push_back(cell_value(rows[r], column));
      cells += fmt::format(R"(<td style="{}">{}</td>)", fmt::join(style, ";"), escape_html(values.back()));
    }
    body += "<tr>" + cells + "</tr>";
    if (r > 0) plain += '\n';
    plain += fmt::format("{}", fmt::join(values, " | "));
  }
  const std::string table = fmt::format(
      R"(<table border="1" cellspacing="0" cellpadding="0"><thead><tr>{}</tr></thead><tbody>{}</tbody></table>)", head,
      body);
  return {std::move(plain), wrap_html_doc("Table", table)};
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
  const auto order = regex_analysis::model::table_view_order(node);
  std::vector<size_t> selection;
  if (row_indexes.empty()) {
    selection = *order;
  } else {
    for (const uint64_t position : row_indexes) {
      if (position < order->size()) selection.push_back((*order)[position]);
    }
  }
  QV_TRY_ASSIGN(const std::vector<ResultLine> rows, selected_rows(node, selection));

  if (format == "plain") return ExportResult{joined_lines(rows), std::string()};
  if (format == "html") {
    std::string divs;
    for (size_t i = 0; i < rows.size(); ++i) {
      if (i > 0) divs += '\n';
      divs += "<div>" + line_html(rows[i]) + "</div>";
    }
    return ExportResult{
        joined_lines(rows),
        wrap_html_doc("Results", R"(<pre style="font-family:monospace;white-space:pre-wrap;">)" + divs + "</pre>")};
  }
  if (format == "table_csv") {
    const auto headers = mapped(columns, [](const auto& column) { return csv_escape(column.header); });
    std::string plain = fmt::format("{}", fmt::join(headers, ","));
    for (const auto& row : rows) {
      const auto cells = mapped(columns, [&](const auto& column) { return csv_escape(cell_value(row, column)); });
      plain += fmt::format("\n{}", fmt::join(cells, ","));
    }
    return ExportResult{std::move(plain), std::string()};
  }
  if (format == "table_html") {
    if (node.table_config && node.table_config->sub_row_mode) {
      return ExportResult{
          render_table_sub_rows_plain(node, *node.table_config),
          wrap_html_doc("Table", render_table_sub_rows_html_styled(node, node.table_config->columns, std::nullopt))};
    }
    return table_html(rows, columns);
  }
  if (format == "table_plain") {
    const auto headers = mapped(columns, &ExportColumnSpec::header);
    const auto cells = mapped(rows, [&](const auto& row) {
      return mapped(columns, [&](const auto& column) { return cell_value(row, column); });
    });
    return ExportResult{format_fixed_width_table(headers, cells), std::string()};
  }
  return errorf("Unknown export format: {}", format);
}

Result<nlohmann::ordered_json> ra_export_results(regex_analysis::commands::SessionRegistry& sessions,
                                                 const std::string& session_id, const std::string& node_id,
                                                 const std::string& format,
                                                 const std::vector<ExportColumnSpec>& columns,
                                                 const std::vector<uint64_t>& row_indexes) {
  return regex_analysis::commands::with_session(
      sessions, session_id, [&](auto& entry) -> Result<nlohmann::ordered_json> {
        QV_TRY_ASSIGN(const RegexNode* node, regex_analysis::commands::require_node(entry.tree, node_id));
        QV_TRY_ASSIGN(const ExportResult result, export_results(*node, format, columns, row_indexes));
        nlohmann::ordered_json answer;
        answer["plain"] = result.plain;
        answer["html"] = result.html;
        return answer;
      });
}

}  // namespace qv::reports
