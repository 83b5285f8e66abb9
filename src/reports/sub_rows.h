#pragma once
// Sub-row mode of a result table: one range column ("[cpu1_user .. cpu4_user]") spreads each
// result row over several table rows, one per index at which a field is filled. Shared by the
// HTML and plain-text tables.
#include "regex_analysis/model/records.h"
#include "regex_analysis/model/regex_node.h"
#include "regex_analysis/model/result_line.h"
#include "regex_analysis/model/table_cells.h"
#include "regex_analysis/model/view_rows.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qv::reports {

using Fields = std::vector<std::pair<std::string, std::string>>;  // (prefix, suffix) per field

struct RangeColumn {
  size_t index = 0;
  regex_analysis::model::RangeSpec spec;
};

// The first column whose reference is a range, when its reference parses.
std::optional<RangeColumn> find_range_column(const std::vector<regex_analysis::model::TableColumnSpec>& columns);

std::vector<std::string> sub_row_headers_ordered(const std::vector<regex_analysis::model::TableColumnSpec>& columns,
                                                 size_t range_index, const Fields& fields,
                                                 const std::optional<std::vector<std::string>>& header_template);
// The largest index from 1 to `last` at which a field of the row is filled; 0 when none.
uint64_t sub_row_max_n(const regex_analysis::model::ResultLine& row, const Fields& fields, uint64_t last);
std::vector<std::string> sub_row_cells_ordered(const std::vector<regex_analysis::model::TableColumnSpec>& columns,
                                               size_t range_index, const Fields& fields,
                                               const regex_analysis::model::ResultLine& row, uint64_t n,
                                               bool continuation);

// The width of a cell text in a table: its number of characters (code points).
size_t text_width(std::string_view text);

struct TextTable {
  std::vector<std::string> headers;
  std::vector<std::vector<std::string>> rows;
  // The capture colours of each cell, one list per row, when they were asked for.
  std::vector<std::vector<regex_analysis::model::CaptureCellStyle>> colours;
};

enum class CellColours { Left, Taken };

// The rows of a table over the view, made one at a time as the view is read: the flat table over
// its columns, or the sub-rows of a range column.
class TableRows {
 public:
  static TableRows flat(const regex_analysis::model::ViewRows& rows,
                        std::vector<regex_analysis::model::TableColumnSpec> columns,
                        CellColours colours = CellColours::Left);
  static TableRows sub_rows(const regex_analysis::model::ViewRows& rows,
                            std::vector<regex_analysis::model::TableColumnSpec> columns, RangeColumn range);

  const std::vector<std::string>& headers() const { return headers_; }
  // Sees each table row's cells and, when they were taken, their capture colours (else an empty
  // list); both live only during the call.
  using Visitor = std::function<void(const std::vector<std::string>& cells,
                                     const std::vector<regex_analysis::model::CaptureCellStyle>& colours)>;
  // A row that cannot be read from disk ends the table with the error naming the node's spill.
  Status for_each(const Visitor& visit) const;
  // Every row at once, for the layouts that need them all.
  Result<TextTable> collect() const;

 private:
  TableRows(const regex_analysis::model::ViewRows& rows, std::vector<regex_analysis::model::TableColumnSpec> columns,
            std::optional<RangeColumn> range, CellColours colours);

  const regex_analysis::model::ViewRows& rows_;
  std::vector<regex_analysis::model::TableColumnSpec> columns_;
  std::optional<RangeColumn> range_;
  CellColours colours_;
  std::vector<std::string> headers_;
};

}  // namespace qv::reports
