/*
 * Turns the rows of a result view into table cells: one table row per result or, when a column
 * names a range of numbered captures, one per index filled. A caller may look for such a column
 * with find_range_column, then builds a TableRows through flat or sub_rows and reads it with
 * for_each. Headers and cells are built by walking the columns in the same order, so a cell's
 * position is that of its header. for_each holds the cells of one table row at a time, and collect
 * runs on top of it to copy them all.
 */
#include "reports/sub_rows.h"

#include "base/mapped.h"
#include "reports/table_html.h"

#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <string_view>

namespace qv::reports {

using regex_analysis::model::CaptureCellStyle;
using regex_analysis::model::ResultLine;
using regex_analysis::model::TableColumnSpec;
using regex_analysis::model::ViewRows;

namespace {

// The capture name is prefix, index and suffix joined: the field ("cpu", "_user") at n = 3 looks
// up "cpu3_user". A missing capture gives nullopt, which is distinct from one that matched empty
// text.
std::optional<std::string_view> capture_of(const ResultLine& row, const std::pair<std::string, std::string>& field,
                                           uint64_t n) {
  const auto named = row.scoped_captures();
  const auto it = named.find(fmt::format("{}{}{}", field.first, n, field.second));
  return it == named.end() ? std::nullopt : std::optional(it->second);
}

// A capture that is present but empty does not count as filled.
bool any_filled(const ResultLine& row, const Fields& fields, uint64_t n) {
  for (const auto& field : fields) {
    const auto text = capture_of(row, field, n);
    if (text && !text->empty()) return true;
  }
  return false;
}

}  // namespace

// Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx), so the two bytes of "é" count
// as 1.
size_t text_width(std::string_view text) {
  return static_cast<size_t>(
      std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

std::optional<RangeColumn> find_range_column(const std::vector<TableColumnSpec>& columns) {
  for (size_t i = 0; i < columns.size(); ++i) {
    const std::string& ref = columns[i].capture_ref;
    if (ref.empty() || ref.front() != '[' || ref.find(" .. ") == std::string::npos) continue;
    auto spec = regex_analysis::model::parse_range_spec(ref);
    // The search ends at the first reference that looks like a range, even when it does not parse;
    // later range columns are not tried.
    if (!spec) return std::nullopt;
    return RangeColumn{i, std::move(*spec)};
  }
  return std::nullopt;
}

std::vector<std::string> sub_row_headers_ordered(const std::vector<TableColumnSpec>& columns, size_t range_index,
                                                 const Fields& fields,
                                                 const std::optional<std::vector<std::string>>& header_template) {
  std::vector<std::string> headers;
  for (size_t i = 0; i < columns.size(); ++i) {
    if (i != range_index) {
      headers.push_back(columns[i].header);
      continue;
    }
    // The range column gives way to one header per field at its own place. With two fields and no
    // template, host, range, total become host, Field 1, Field 2, total. A template that is too
    // short is completed with numbered names.
    for (size_t k = 0; k < fields.size(); ++k) {
      if (header_template && header_template->size() > k) {
        headers.push_back((*header_template)[k]);
      } else {
        headers.push_back(fmt::format("Field {}", k + 1));
      }
    }
  }
  return headers;
}

uint64_t sub_row_max_n(const ResultLine& row, const Fields& fields, uint64_t last) {
  if (last == 0 || row.scoped_captures().empty()) return 0;
  // Counting down lets the first filled index be the answer. Rows without captures returned above,
  // which spares them the whole countdown.
  for (uint64_t n = last; n >= 1; --n) {
    if (any_filled(row, fields, n)) return n;
  }
  return 0;
}

std::vector<std::string> sub_row_cells_ordered(const std::vector<TableColumnSpec>& columns, size_t range_index,
                                               const Fields& fields, const ResultLine& row, uint64_t n,
                                               bool continuation) {
  std::vector<std::string> cells;
  for (size_t i = 0; i < columns.size(); ++i) {
    if (i == range_index) {
      for (const auto& field : fields) {
        cells.emplace_back(capture_of(row, field, n).value_or(std::string_view()));
      }
    } else if (continuation) {
      // The other columns stay blank on continuation rows, but each still needs its cell or the
      // later ones would slide left.
      cells.emplace_back();
    } else {
      cells.emplace_back(regex_analysis::model::table_cell_display_value(row, columns[i]));
    }
  }
  return cells;
}

TableRows::TableRows(const ViewRows& rows, std::vector<TableColumnSpec> columns, std::optional<RangeColumn> range,
                     CellColours colours)
    : rows_(rows), columns_(std::move(columns)), range_(std::move(range)), colours_(colours) {
  // Reads columns_ and range_, not the parameters, which have been moved from by now. `rows` is
  // kept by reference, so the view must outlive the table.
  headers_ = range_
                 ? sub_row_headers_ordered(columns_, range_->index, range_->spec.pairs,
                                           regex_analysis::model::parse_header_template(columns_[range_->index].header))
                 : mapped(columns_, &TableColumnSpec::header);
}

TableRows TableRows::flat(const ViewRows& rows, std::vector<TableColumnSpec> columns, CellColours colours) {
  return TableRows(rows, std::move(columns), std::nullopt, colours);
}

TableRows TableRows::sub_rows(const ViewRows& rows, std::vector<TableColumnSpec> columns, RangeColumn range) {
  return TableRows(rows, std::move(columns), std::move(range), CellColours::Left);
}

Status TableRows::for_each(const Visitor& visit) const {
  static const std::vector<CaptureCellStyle> kNoColours;
  if (range_) {
    const Fields& fields = range_->spec.pairs;
    return rows_.named_failure(rows_.for_each([&](const ResultLine& row) {
      // With a range of 1 to 4 filled at 1 and 3, the end is 3: index 1 makes the full row, 2 is
      // skipped and 3 makes a continuation row. The minimum of 1 keeps a row for a result with no
      // field filled.
      const uint64_t end = std::max<uint64_t>(sub_row_max_n(row, fields, range_->spec.stated_last), 1);
      for (uint64_t n = range_->spec.first; n <= end; ++n) {
        if (n >= 2 && !any_filled(row, fields, n)) continue;
        visit(sub_row_cells_ordered(columns_, range_->index, fields, row, n, n >= 2), kNoColours);
      }
    }));
  }
  // Both lists are reused from row to row, so a visitor that wants to keep them has to copy.
  std::vector<std::string> cells;
  std::vector<CaptureCellStyle> colours;
  return rows_.named_failure(rows_.for_each([&](const ResultLine& row) {
    cells.clear();
    colours.clear();
    for (const auto& column : columns_) {
      cells.emplace_back(regex_analysis::model::table_cell_display_value(row, column));
      if (colours_ == CellColours::Taken) {
        const CaptureCellStyle* style = cell_capture_style(row, column);
        // A cell without a style gets an empty one, so that colours and cells share their indexes.
        colours.push_back(style ? *style : CaptureCellStyle{});
      }
    }
    visit(cells, colours);
  }));
}

Result<TextTable> TableRows::collect() const {
  TextTable table;
  table.headers = headers_;
  // Sub-row mode makes a number of rows that is known only after reading them.
  if (!range_) table.rows.reserve(rows_.size());
  QV_TRY_STATUS(for_each([&](const std::vector<std::string>& cells, const std::vector<CaptureCellStyle>& colours) {
    table.rows.push_back(cells);
    if (colours_ == CellColours::Taken) table.colours.push_back(colours);
  }));
  return table;
}

}  // namespace qv::reports
