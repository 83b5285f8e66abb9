#include "regex_analysis/model/table_view_order.h"

#include "base/fresh_memory.h"
#include "base/siphash.h"
#include "regex_analysis/model/session_data.h"
#include "regex_analysis/model/table_cells.h"
#include "regex_analysis/model/text_sort.h"
#include "text/numbers.h"
#include "text/regex.h"
#include "text/unicode.h"

#include <oneapi/tbb/blocked_range.h>
#include <oneapi/tbb/parallel_for.h>
#include <oneapi/tbb/parallel_sort.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <numeric>
#include <optional>
#include <span>
#include <type_traits>

namespace qv::regex_analysis::model {
namespace {

// Room for `n` elements, asked for as huge pages before the first touch: sorting a million rows
// fills tens of megabytes of fresh memory, and faulting it in 4 KiB at a time took longer than the
// sort itself.
template <typename T>
void reserve_fresh(std::vector<T>& values, size_t n) {
  values.reserve(n);
  advise_huge_pages(values.data(), n * sizeof(T));
}

bool starts_with_ignoring_ascii_case(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    if (lower(text[i]) != lower(prefix[i])) return false;
  }
  return true;
}

template <typename T>
std::weak_ordering directed(T a, T b, bool descending) {
  return descending ? std::weak_order(b, a) : std::weak_order(a, b);
}

// The rows' cells of `cell` as texts for the text sort.
TextOf cell_texts(const std::vector<ResultLine>& rows, const CellReference& cell) {
  return [&rows, &cell](size_t index) { return cell.value_of(rows[index]); };
}

// A numeric cell beside its row, sorted in one array: comparing keys reached through the indices
// would fetch two scattered keys per comparison. Texts among the numbers carry kTextCell.
template <typename Number>
struct NumberSortEntry {
  Number key;
  size_t index;
};
constexpr size_t kTextCell = size_t{1} << (sizeof(size_t) * 8 - 1);

// The cell's key as a `Number`, when it is one that the type holds exactly.
template <typename Number>
std::optional<Number> number_of(const CellSortKey& key) {
  if constexpr (std::is_same_v<Number, std::int64_t>) {
    const auto* wide = std::get_if<__int128>(&key.value);
    if (wide && *wide >= std::numeric_limits<std::int64_t>::min() && *wide <= std::numeric_limits<std::int64_t>::max())
      return static_cast<std::int64_t>(*wide);
  } else if (const auto* number = std::get_if<Number>(&key.value)) {
    return *number;
  }
  return std::nullopt;
}

// The rows of `indices` when each of their cells is a `Number` or a text as `type` reads them:
// the numbers in order, then the texts in byte order, equal keys in ascending storage order. False,
// leaving `indices` as they are, when another kind of key is among them. The entries are written
// by the threads that make them, into memory nobody touched before: zeroing it first would fault
// every page in on one thread.
template <typename Number>
bool sort_numbers_then_texts(std::vector<size_t>& indices, const std::vector<ResultLine>& rows,
                             const CellReference& cell, ColumnSortType type, bool descending) {
  using Entry = NumberSortEntry<Number>;
  const size_t n = indices.size();
  const auto entries = std::make_unique_for_overwrite<Entry[]>(n);
  advise_huge_pages(entries.get(), n * sizeof(Entry));
  std::atomic<bool> other_kind{false};
  oneapi::tbb::parallel_for(oneapi::tbb::blocked_range<size_t>(0, n, 4096), [&](const auto& range) {
    for (size_t i = range.begin(); i < range.end(); ++i) {
      const size_t index = indices[i];
      const CellSortKey key = cell_sort_key(cell.value_of(rows[index]), type);
      if (const std::optional<Number> number = number_of<Number>(key)) {
        entries[i] = {*number, index};
      } else if (std::holds_alternative<std::string_view>(key.value)) {
        entries[i] = {Number{}, index | kTextCell};
      } else {
        other_kind.store(true, std::memory_order_relaxed);
      }
    }
  });
  if (other_kind.load()) return false;
  Entry* const texts_begin =
      std::partition(entries.get(), entries.get() + n, [](const Entry& e) { return (e.index & kTextCell) == 0; });
  oneapi::tbb::parallel_sort(entries.get(), texts_begin, [descending](const Entry& a, const Entry& b) {
    if (a.key < b.key || b.key < a.key) return descending ? b.key < a.key : a.key < b.key;
    return a.index < b.index;
  });
  const size_t numbers = static_cast<size_t>(texts_begin - entries.get());
  for (size_t i = 0; i < n; ++i) indices[i] = entries[i].index & ~kTextCell;
  sort_indices_by_text(std::span(indices).subspan(numbers), cell_texts(rows, cell), descending);
  return true;
}

using PatternFilters = std::map<std::string, text::Regex, std::less<>>;

PatternFilters compile_pattern_filters(const TableViewState* view) {
  PatternFilters compiled;
  if (view == nullptr) return compiled;
  for (const auto& [name, filter] : view->column_pattern_filters) {
    const std::string_view expression = text::trim_unicode(filter.expression);
    if (expression.empty()) continue;
    if (auto regex = text::Regex::compile(expression)) compiled.emplace(name, std::move(regex).value());
  }
  return compiled;
}

bool passes_filters(const ResultLine& row, const TableConfig& table, const PatternFilters& compiled) {
  if (!table.view_state) return true;
  const TableViewState& view = *table.view_state;
  for (const auto& [name, allowed] : view.column_filters) {
    if (view.column_pattern_filters.contains(name)) continue;
    if (allowed.empty()) return false;
    const TableColumnSpec* column = find_column(table.columns, name);
    if (column == nullptr) continue;
    const std::string_view cell = table_cell_display_value(row, *column);
    if (std::find(allowed.begin(), allowed.end(), cell) == allowed.end()) return false;
  }
  if (table.columns.empty()) return true;
  for (const auto& [name, filter] : view.column_pattern_filters) {
    if (text::trim_unicode(filter.expression).empty()) continue;
    const TableColumnSpec* column = find_column(table.columns, name);
    if (column == nullptr) continue;
    const auto regex = compiled.find(name);
    if (regex == compiled.end() || !regex->second.is_match(table_cell_display_value(row, *column))) return false;
  }
  return true;
}

std::vector<size_t> all_indices(size_t count) {
  std::vector<size_t> indices(count);
  std::iota(indices.begin(), indices.end(), size_t{0});
  return indices;
}

bool is_table(const RegexNode& node) { return node.result_view == NodeResultView::Table && node.table_config; }

uint64_t view_order_key(const RegexNode& node) {
  SipHasher13 h;
  h.write_u64(node.results_revision);
  h.write_u64(node.results.size());
  h.write_u64(reinterpret_cast<uintptr_t>(node.results.identity()));
  // Rows outside a table view are in stored order: only the rows shape it.
  if (!is_table(node)) {
    h.write_u8(2);
    return h.finish();
  }
  const TableConfig& table = *node.table_config;
  h.write_u8(table.sub_row_mode ? 1 : 0);
  for (const auto& column : table.columns) {
    h.write_text(column.header);
    h.write_text(column.capture_ref);
    if (column.sort_type) {
      h.write_u64(1);
      h.write_u8(static_cast<uint8_t>(*column.sort_type));
    } else {
      h.write_u64(0);
    }
  }
  if (const auto& view = table.view_state) {
    if (view->sort_column) {
      h.write_u64(1);
      h.write_text(*view->sort_column);
    } else {
      h.write_u64(0);
    }
    h.write_u8(view->sort_descending ? 1 : 0);
    // std::map iterates in ascending byte order of the names.
    for (const auto& [name, values] : view->column_filters) {
      h.write_text(name);
      h.write_u64(values.size());
      for (const auto& value : values) h.write_text(value);
    }
    for (const auto& [name, filter] : view->column_pattern_filters) {
      h.write_text(name);
      h.write_text(filter.expression);
    }
  }
  return h.finish();
}

// A sort or any filter may change the rows a view shows; widths never do.
bool shapes_rows(const TableViewState& view) {
  return view.sort_column || !view.column_filters.empty() || !view.column_pattern_filters.empty();
}

}  // namespace

std::optional<text::BigInteger> parse_radix_cell(std::string_view trimmed, int radix, std::string_view first_prefix,
                                                 std::string_view second_prefix) {
  std::string_view rest = trimmed;
  const bool negate = rest.starts_with('-');
  if (negate) {
    rest.remove_prefix(1);
    // Only leading white space: trim_unicode on the rest would also drop it at the end.
    const std::string_view trimmed_rest = text::trim_unicode(rest);
    rest = rest.substr(static_cast<size_t>(trimmed_rest.data() - rest.data()));
    if (trimmed_rest.empty()) rest = {};
  }
  for (const std::string_view prefix : {first_prefix, second_prefix}) {
    if (rest.size() > prefix.size() && starts_with_ignoring_ascii_case(rest, prefix)) {
      rest.remove_prefix(prefix.size());
      break;
    }
  }
  bool negative = false;
  if (rest.starts_with('-')) {
    negative = true;
    rest.remove_prefix(1);
    if (rest.starts_with('+')) return std::nullopt;
  }
  if (rest.starts_with('+')) rest.remove_prefix(1);
  auto value = text::BigInteger::parse_digits(rest, radix);
  if (!value) return std::nullopt;
  if (negative != negate) return value->negated();
  return value;
}

CellSortKey cell_sort_key(std::string_view cell, std::optional<ColumnSortType> sort_type) {
  const std::string_view trimmed = text::trim_unicode(cell);
  switch (sort_type.value_or(ColumnSortType::String)) {
    case ColumnSortType::String: break;
    case ColumnSortType::Decimal:
      if (const auto integer = text::parse_i128_decimal(trimmed)) return {*integer};
      [[fallthrough]];
    case ColumnSortType::Float:
    case ColumnSortType::Scientific:
      if (const auto number = text::parse_finite_double(trimmed)) return {*number};
      break;
    case ColumnSortType::Hex:
      if (auto integer = parse_radix_cell(trimmed, 16, "0x", "&h")) return {std::move(*integer)};
      break;
    case ColumnSortType::Binary:
      if (auto integer = parse_radix_cell(trimmed, 2, "0b", "&b")) return {std::move(*integer)};
      break;
  }
  return {cell};
}

std::weak_ordering compare_sort_keys(const CellSortKey& a, const CellSortKey& b, bool descending) {
  const auto* a_text = std::get_if<std::string_view>(&a.value);
  const auto* b_text = std::get_if<std::string_view>(&b.value);
  if (a_text && b_text) return directed(*a_text, *b_text, descending);
  if (a_text) return std::weak_ordering::greater;
  if (b_text) return std::weak_ordering::less;
  const auto* a_small = std::get_if<__int128>(&a.value);
  const auto* b_small = std::get_if<__int128>(&b.value);
  if (a_small && b_small) return directed(*a_small, *b_small, descending);
  const auto* a_big = std::get_if<text::BigInteger>(&a.value);
  const auto* b_big = std::get_if<text::BigInteger>(&b.value);
  if ((a_small || a_big) && (b_small || b_big)) {
    const std::weak_ordering order =
        (a_big ? *a_big : text::BigInteger(*a_small)) <=> (b_big ? *b_big : text::BigInteger(*b_small));
    return descending ? 0 <=> order : order;
  }
  const auto as_double = [](const CellSortKey& key) {
    if (const auto* small = std::get_if<__int128>(&key.value)) return static_cast<double>(*small);
    if (const auto* big = std::get_if<text::BigInteger>(&key.value)) return big->to_double();
    return std::get<double>(key.value);
  };
  return directed(as_double(a), as_double(b), descending);
}

void sort_indices_by_column(std::vector<size_t>& indices, const std::vector<ResultLine>& rows,
                            const TableColumnSpec& column, bool descending) {
  const CellReference cell(column.capture_ref);
  const ColumnSortType type = column.sort_type.value_or(ColumnSortType::String);
  if (type == ColumnSortType::String) {
    sort_indices_by_text(indices, cell_texts(rows, cell), descending);
    return;
  }
  // Columns of one kind of number, empty or text cells aside, sort as plain numbers.
  if (type == ColumnSortType::Decimal &&
      (sort_numbers_then_texts<std::int64_t>(indices, rows, cell, type, descending) ||
       sort_numbers_then_texts<__int128>(indices, rows, cell, type, descending)))
    return;
  if ((type == ColumnSortType::Float || type == ColumnSortType::Scientific) &&
      sort_numbers_then_texts<double>(indices, rows, cell, type, descending))
    return;
  std::vector<CellSortKey> keys;
  reserve_fresh(keys, rows.size());
  keys.resize(rows.size());
  oneapi::tbb::parallel_for(oneapi::tbb::blocked_range<size_t>(0, rows.size(), 4096), [&](const auto& range) {
    for (size_t i = range.begin(); i < range.end(); ++i) keys[i] = cell_sort_key(cell.value_of(rows[i]), type);
  });
  // Ties go by storage index, which makes the order total: a parallel sort is then stable too.
  oneapi::tbb::parallel_sort(indices.begin(), indices.end(), [&](size_t x, size_t y) {
    const auto order = compare_sort_keys(keys[x], keys[y], descending);
    return order < 0 || (order == 0 && x < y);
  });
}

std::vector<size_t> table_view_positions(const std::vector<ResultLine>& rows, const TableConfig& table) {
  const TableViewState* view = table.view_state ? &*table.view_state : nullptr;
  const PatternFilters compiled = compile_pattern_filters(view);
  std::vector<size_t> kept;
  reserve_fresh(kept, rows.size());
  for (size_t i = 0; i < rows.size(); ++i) {
    if (passes_filters(rows[i], table, compiled)) kept.push_back(i);
  }
  if (view && view->sort_column) {
    if (const TableColumnSpec* column = find_column(table.columns, *view->sort_column)) {
      sort_indices_by_column(kept, rows, *column, view->sort_descending);
    }
  }
  return kept;
}

namespace {

std::vector<size_t> rows_in_view_order(const ResultRows& rows, NodeResultView result_view,
                                       const std::optional<TableConfig>& table) {
  if (result_view != NodeResultView::Table || !table) return all_indices(rows.size());
  return table_view_positions(rows, *table);
}

}  // namespace

std::vector<size_t> compute_table_storage_indices_uncached(const RegexNode& node) {
  if (node.disk_results) {
    if (node.disk_results->view_order) return *node.disk_results->view_order;
    return all_indices(node.disk_results->row_count);
  }
  return rows_in_view_order(node.results, node.result_view, node.table_config);
}

std::optional<ViewOrderJob> view_order_job(const RegexNode& node) {
  if (node.disk_results) return std::nullopt;
  const uint64_t key = view_order_key(node);
  if (node.view_order_cache.get(key)) return std::nullopt;
  return ViewOrderJob{key, node.results, node.result_view, node.table_config};
}

ViewOrder arrange_view_order(const ViewOrderJob& job) {
  return std::make_shared<const std::vector<size_t>>(rows_in_view_order(job.rows, job.result_view, job.table));
}

bool install_view_order(const RegexNode& node, const ViewOrderJob& job, ViewOrder order) {
  // The job holds its block, so no other block can take its address meanwhile: a key equal to the
  // job's is the same rows under the same table.
  if (node.disk_results || view_order_key(node) != job.key) return false;
  node.view_order_cache.put(job.key, std::move(order));
  return true;
}

size_t table_view_row_count(const RegexNode& node) {
  if (node.disk_results) return stored_row_count(node);
  if (const ViewOrder cached = node.view_order_cache.get(view_order_key(node))) return cached->size();
  if (!is_table(node)) return node.results.size();
  const TableConfig& table = *node.table_config;
  const PatternFilters compiled = compile_pattern_filters(table.view_state ? &*table.view_state : nullptr);
  return static_cast<size_t>(std::count_if(node.results.begin(), node.results.end(), [&](const ResultLine& row) {
    return passes_filters(row, table, compiled);
  }));
}

bool table_view_shapes_rows(const RegexNode& node) {
  if (node.result_view != NodeResultView::Table || !node.table_config) return false;
  const auto& view = node.table_config->view_state;
  return view && shapes_rows(*view);
}

bool view_change_reorders_rows(const std::optional<TableViewState>& before,
                               const std::optional<TableViewState>& after) {
  const bool shaped_before = before && shapes_rows(*before);
  const bool shaped_after = after && shapes_rows(*after);
  if (!shaped_before || !shaped_after) return shaped_before != shaped_after;
  return before->sort_column != after->sort_column || before->sort_descending != after->sort_descending ||
         before->column_filters != after->column_filters ||
         before->column_pattern_filters != after->column_pattern_filters;
}

ViewOrder table_view_order(const RegexNode& node) {
  // Pages of rows in memory ask for the order on every read: even the stored order is kept, not
  // rebuilt (a million-row node would build 8 MB per page).
  if (node.disk_results) {
    return std::make_shared<const std::vector<size_t>>(compute_table_storage_indices_uncached(node));
  }
  const uint64_t key = view_order_key(node);
  if (ViewOrder cached = node.view_order_cache.get(key)) return cached;
  ViewOrder order = std::make_shared<const std::vector<size_t>>(compute_table_storage_indices_uncached(node));
  node.view_order_cache.put(key, order);
  return order;
}

}  // namespace qv::regex_analysis::model
