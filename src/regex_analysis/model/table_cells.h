#pragma once
// The columns a table shows and the text of each cell. A range column ("[cpu1_user; cpu1_sys ..
// cpu4_user]") stands for a run of numbered captures and expands into one column per index and
// name; every consumer of a table takes cell texts from table_cell_display_value.
#include "regex_analysis/model/records.h"
#include "regex_analysis/model/result_line.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qv::regex_analysis::model {

class StoredRowView;

struct RangeSpec {
  std::vector<std::pair<std::string, std::string>> pairs;  // (prefix, suffix) per name
  uint64_t first = 0;
  uint64_t stated_last = 0;
  bool operator==(const RangeSpec&) const = default;
};

std::optional<RangeSpec> parse_range_spec(std::string_view capture_ref);
std::optional<std::vector<std::string>> parse_header_template(std::string_view header);

// The columns to show: the stored list itself when no column is a range candidate (nothing is
// copied), else a new list with each range column replaced by its expansion.
class ExpandedColumns {
 public:
  const std::vector<TableColumnSpec>& columns() const { return expanded_ ? *expanded_ : *stored_; }

 private:
  friend class ColumnExpander;
  const std::vector<TableColumnSpec>* stored_ = nullptr;
  std::optional<std::vector<TableColumnSpec>> expanded_;
};

// The expansion fed one stored row at a time, for rows that are not held in memory together: each
// range column narrows to the last index the rows fill, scanning upwards from 1.
class ColumnExpander {
 public:
  explicit ColumnExpander(const std::vector<TableColumnSpec>& columns);
  // Whether more rows can still narrow a range column.
  bool wants_rows() const;
  void add(const ResultLine& row);
  ExpandedColumns finish() const;

 private:
  struct Range {
    size_t column = 0;
    RangeSpec spec;
    uint64_t found = 0;
  };
  const std::vector<TableColumnSpec>& columns_;
  std::vector<Range> ranges_;
  bool any_candidate_ = false;
  bool saw_rows_ = false;
};

ExpandedColumns expand_table_columns(const std::vector<TableColumnSpec>& columns,
                                     const std::vector<ResultLine>& results);

// A column's capture reference parsed once, for reading the cells of many rows: what each row
// decides (whether it has named values, whether it has the scoped name) is left to the row.
class CellReference {
 public:
  // Views into `capture_ref`, which must outlive the reference: nothing is copied, so a reference
  // made for one cell costs no more than the lookup.
  explicit CellReference(std::string_view capture_ref);

  // The cell text of `row`: a view into the row (or the empty text), valid while the row lives.
  // `Row` is a ResultLine or a StoredRowView.
  template <typename Row>
  std::string_view value_of(const Row& row) const;

 private:
  // The reference as a row reads it.
  struct Form {
    std::string_view name;
    std::optional<uint64_t> number;  // the decimal before the first ".", when it is one
    bool alternatives = false;       // "[a, b]": the first of the names with a text
    NameHint hint;                   // of `name`, kept from row to row
  };
  static Form form_of(std::string_view reference);

  Form full_;
  // "a." names the primary pattern, whose captures a row of a single-pattern search holds
  // unscoped: a row without the scoped name reads this form.
  std::optional<Form> unscoped_;
};

// The cell text of `row` in `column`: a view into the row (or the empty text), valid while the
// row lives. Readers of many rows keep a CellReference instead.
std::string_view table_cell_display_value(const ResultLine& row, const TableColumnSpec& column);

// The first stored column headed exactly `header`.
const TableColumnSpec* find_column(const std::vector<TableColumnSpec>& columns, std::string_view header);

}  // namespace qv::regex_analysis::model
