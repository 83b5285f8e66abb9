#pragma once
// A node's rows in the order of its table view, wherever they are kept: rows in memory are handed
// out in place, rows spilled to disk are read from the node's files a page at a time, so a reader
// never holds more than one page of a spilled node. Every report, export and chart reader goes
// through this one source, so a spilled node gives the output of the same rows in memory.
#include "base/result.h"
#include "regex_analysis/model/regex_node.h"
#include "regex_analysis/model/result_line.h"
#include "regex_analysis/model/table_cells.h"
#include "regex_analysis/model/view_order_cache.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <vector>

namespace qv::regex_analysis::model {

// Sees one row; the row lives only during the call.
using RowVisitor = std::function<void(const ResultLine& row)>;
// Sees one row with its position in the view.
using PositionedRowVisitor = std::function<void(size_t position, const ResultLine& row)>;
// Writes one row's text after `out`; called from several threads at once.
using RowFormatter = std::function<void(const ResultLine& row, std::string& out)>;
// Writes a spilled row's text after `out` straight from the row as stored, without making a
// ResultLine of it; false, with nothing written, for a row it cannot read in place, which then
// goes to the RowFormatter parsed. Called from several threads at once.
using StoredRowFormatter = std::function<bool(std::string_view stored, std::string& out)>;
// Takes the text of `rows` consecutive rows of the view.
using FormattedRows = std::function<void(std::string_view text, size_t rows)>;

class ViewRows {
 public:
  // Rows of a spilled node read per page: bounded memory whatever the node's size.
  static constexpr size_t kPageRows = 2048;

  // The node must outlive the source; its view order is taken now.
  explicit ViewRows(const RegexNode& node);

  // A failed read of the node's spill as the error of what was being made from its rows: it names
  // the node and the spill file. Success and failures of nodes in memory pass unchanged.
  Status named_failure(Status read) const;

  // The number of rows the view shows.
  size_t size() const;
  bool empty() const { return size() == 0; }

  // Every row of the view, in view order.
  Status for_each(const RowVisitor& visit) const;
  // The same with each row's view position; a spilled row missing from its file is passed over
  // and keeps its position free.
  Status for_each_positioned(const PositionedRowVisitor& visit) const;
  // Every row of the view formatted by `format`, stretches of rows on several threads at once (a
  // spilled stretch is also read from its file and its JSON parsed there), the texts handed to
  // `deliver` in view order while later stretches are formatted. Holds the texts of two stretches
  // per thread at most. Spilled rows go to `stored` first when it is given.
  Status format_each(const RowFormatter& format, const FormattedRows& deliver,
                     const StoredRowFormatter& stored = {}) const;
  // The rows at the given view positions, in the order given (twice when given twice); positions
  // past the end of the view are passed over.
  Status for_each_at(const std::vector<size_t>& positions, const RowVisitor& visit) const;
  // The stored row at a storage index (a row number of the spill files), shown by the view or
  // not; none past the end or when it cannot be read.
  std::optional<ResultLine> stored_row(size_t index) const;
  // Every stored row in storage order, shown by the view or not, while `more` answers true.
  Status for_each_stored(const RowVisitor& visit, const std::function<bool()>& more = {}) const;

 private:
  // The row number in the spill files of the row at a view position.
  size_t spilled_row_number(size_t position) const;
  Status visit_spilled(const std::vector<size_t>& row_numbers, const RowVisitor& visit) const;
  Status for_each_stored_positioned(const PositionedRowVisitor& visit, const std::function<bool()>& more) const;

  const RegexNode& node_;
  ViewOrder memory_order_;                    // rows in memory: the cached view order
  const std::vector<size_t>* spilled_order_;  // spilled rows: their view order, none for file order
};

// The columns a table of these rows shows (expand_table_columns over every stored row).
ExpandedColumns expand_table_columns(const std::vector<TableColumnSpec>& columns, const ViewRows& rows);

}  // namespace qv::regex_analysis::model
