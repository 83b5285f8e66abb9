#pragma once
// The order in which a node's table shows its rows: the storage indices of the rows that pass the
// view's filters, arranged by the view's sort with typed sort keys, cached per node and shared.
#include "regex_analysis/model/records.h"
#include "regex_analysis/model/regex_node.h"
#include "regex_analysis/model/result_line.h"
#include "regex_analysis/model/view_order_cache.h"
#include "text/big_integer.h"

#include <compare>
#include <optional>
#include <string_view>
#include <variant>
#include <vector>

namespace qv::regex_analysis::model {

// The sort key of one cell. Kinds order Integer and Float (numerically, with each other) before
// Text. Decimal integers are held as 128-bit values, which cost no allocation; wider hexadecimal
// and binary ones as big integers. A Text key views the cell text as it came (untrimmed) and
// lives no longer than it.
struct CellSortKey {
  std::variant<__int128, text::BigInteger, double, std::string_view> value;
};

CellSortKey cell_sort_key(std::string_view cell, std::optional<ColumnSortType> sort_type);

// A hexadecimal or binary cell ("-0x1F", "&HFF", "1010_0001"), already trimmed; none when it is
// not one.
std::optional<text::BigInteger> parse_radix_cell(std::string_view trimmed, int radix, std::string_view first_prefix,
                                                 std::string_view second_prefix);

// Descending reverses the order within texts and within numbers; texts follow numbers always.
std::weak_ordering compare_sort_keys(const CellSortKey& a, const CellSortKey& b, bool descending);

// Sorts `indices` by the cells of `column`, equal cells in ascending storage order.
void sort_indices_by_column(std::vector<size_t>& indices, const std::vector<ResultLine>& rows,
                            const TableColumnSpec& column, bool descending);

std::vector<size_t> compute_table_storage_indices_uncached(const RegexNode& node);

// What arranging a node's rows in memory needs, taken from the node while its tree is locked and
// arranged with the lock released: the rows are a shared immutable block, the table a copy. `key`
// tells whether the node still shows these rows in this table when the order comes back.
struct ViewOrderJob {
  uint64_t key = 0;
  ResultRows rows;
  NodeResultView result_view = NodeResultView::Text;
  std::optional<TableConfig> table;
};

// The job that makes the node's view order when none is cached for it; nothing when the order is
// at hand without arranging (cached, or read from spilled rows).
std::optional<ViewOrderJob> view_order_job(const RegexNode& node);

// The job's rows in the order its table shows them; reads nothing but the job.
ViewOrder arrange_view_order(const ViewOrderJob& job);

// Caches `order` as the node's view order when the node still holds the job's rows and table;
// false, leaving the cache alone, when either changed since the job was taken.
bool install_view_order(const RegexNode& node, const ViewOrderJob& job, ViewOrder order);

// The positions among `rows` that the table's view keeps, in the order it shows them.
std::vector<size_t> table_view_positions(const std::vector<ResultLine>& rows, const TableConfig& table);

// How many rows the node's view order holds, found without arranging them: a count is all the tree
// needs, and the sort of a large table belongs to the first page that shows it.
size_t table_view_row_count(const RegexNode& node);

// True when the node is shown as a table whose view may drop or reorder rows, wherever they are
// stored.
bool table_view_shapes_rows(const RegexNode& node);

// True when going from `before` to `after` may change which rows a table shows or their order;
// widths alone never do.
bool view_change_reorders_rows(const std::optional<TableViewState>& before, const std::optional<TableViewState>& after);

// The node's view order, from its cache while nothing that shapes the order has changed.
ViewOrder table_view_order(const RegexNode& node);

}  // namespace qv::regex_analysis::model
