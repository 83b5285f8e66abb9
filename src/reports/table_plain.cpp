#include "reports/table_plain.h"

#include "base/mapped.h"
#include "regex_analysis/model/table_cells.h"
#include "regex_analysis/model/table_view_order.h"
#include "reports/sub_rows.h"

#include <algorithm>

namespace qv::reports {

using regex_analysis::model::RegexNode;
using regex_analysis::model::TableConfig;

namespace {

std::string flat_plain(const RegexNode& node, const TableConfig& config, const std::vector<size_t>& order) {
  const auto expanded = regex_analysis::model::expand_table_columns(config.columns, node.results);
  const TextTable table = flat_table(node, order, expanded.columns());
  return format_fixed_width_table(table.headers, table.rows);
}

}  // namespace

std::string format_fixed_width_table(const std::vector<std::string>& headers,
                                     const std::vector<std::vector<std::string>>& rows) {
  if (headers.empty()) return {};
  std::vector<size_t> widths = mapped(headers, [](const std::string& header) { return text_width(header); });
  for (const auto& row : rows) {
    for (size_t i = 0; i < std::min(row.size(), headers.size()); ++i)
      widths[i] = std::max(widths[i], text_width(row[i]));
  }
  const auto line = [&](const std::vector<std::string>& cells) {
    std::string out;
    for (size_t i = 0; i < widths.size(); ++i) {
      if (i > 0) out += " | ";
      const std::string_view cell = i < cells.size() ? std::string_view(cells[i]) : std::string_view();
      out += cell;
      out.append(widths[i] - std::min(widths[i], text_width(cell)), ' ');
    }
    return out;
  };
  std::string out = line(headers);
  out += '\n';
  for (size_t i = 0; i < widths.size(); ++i) {
    if (i > 0) out += "\u2500\u253c\u2500";
    for (size_t k = 0; k < widths[i]; ++k) out += "\u2500";
  }
  for (const auto& row : rows) {
    out += '\n';
    out += line(row);
  }
  return out;
}

std::string render_table_results_plain(const RegexNode& node) {
  if (!node.table_config) return "Missing table configuration.";
  if (node.table_config->sub_row_mode) return render_table_sub_rows_plain(node, *node.table_config);
  return flat_plain(node, *node.table_config, *regex_analysis::model::table_view_order(node));
}

std::string render_table_sub_rows_plain(const RegexNode& node, const TableConfig& config) {
  const auto order = regex_analysis::model::table_view_order(node);
  const auto range = find_range_column(config.columns);
  if (!range) return flat_plain(node, config, *order);
  const TextTable table = sub_row_table(node, *order, config.columns, *range);
  return format_fixed_width_table(table.headers, table.rows);
}

std::string add_pdf_break_opportunities(std::string_view text) {
  std::string out;
  for (char c : text) {
    out += c;
    if (c == '_' || c == '.' || c == '=' || c == '/') out += ' ';
  }
  return out;
}

std::string strip_html_to_text(std::string_view html) {
  std::string out;
  bool inside = false;
  for (char c : html) {
    if (c == '<') {
      inside = true;
    } else if (c == '>') {
      inside = false;
    } else if (!inside) {
      out += c;
    }
  }
  return out;
}

std::string csv_escape(std::string_view field) {
  if (field.find_first_of("\",\n") == std::string_view::npos) return std::string(field);
  std::string out = "\"";
  for (char c : field) {
    out += c;
    if (c == '"') out += '"';
  }
  out += '"';
  return out;
}

}  // namespace qv::reports
