/*
 * Applies sorting, filters and column widths to a table node and answers questions about its rows.
 * A new view state takes one of two paths, chosen by reads_spilled_rows: the tree handles it
 * alone, or shape_spilled_rows brings the node's files and view order into line with it. On the
 * second path the sort is written into the files, while filters only produce a list of positions
 * in them. Commands that load spilled rows do so within the session callback.
 */
#include "regex_analysis/commands/table_view_commands.h"

#include "base/memory_release.h"
#include "regex_analysis/commands/result_commands.h"
#include "regex_analysis/model/spill_store.h"
#include "regex_analysis/model/table_cells.h"
#include "regex_analysis/model/table_view_order.h"

#include <algorithm>
#include <numeric>

namespace qv::regex_analysis::commands {
namespace {

// Sorting is not asked about here, because a sort alone needs no view order: the files themselves
// are rewritten in the new order.
bool filters_rows(const model::TableViewState& view_state) {
  return !view_state.column_filters.empty() || !view_state.column_pattern_filters.empty();
}

// The positions, in file order, of the rows that the state's filters keep.
std::vector<size_t> rows_kept_by_filters(const std::vector<model::ResultLine>& rows, const model::TableConfig& table,
                                         const model::TableViewState& view_state) {
  model::TableConfig filtering{table.table_name, table.columns, view_state, table.sub_row_mode};
  // The copy carries the incoming state, not the node's stored one. Its sort column is cleared
  // because the caller has already sorted the rows, and the positions must count in that order. If
  // the filters keep the second and fifth rows, the answer is 1 and 4.
  filtering.view_state->sort_column.reset();
  return model::table_view_positions(rows, filtering);
}

// Spilled rows are paged straight from their files: a state with a sort column sorts the rows and
// writes them back over the files, and the rows the state's filters keep become the handle's view
// order. The view state is stored only once the files are written.
Status shape_spilled_rows(model::RegexTree& tree, model::RegexNode& node, model::TableViewState view_state) {
  // Works on a copy, so a failed load or write leaves the node's handle as it was. The node must
  // have spilled results, which reads_spilled_rows has checked.
  disk_results::DiskResults handle = *node.disk_results;
  if (!node.table_config) return error("Node has no table config");
  std::vector<model::ResultLine> rows;
  // With neither a sort nor a filter the rows stay unloaded; the work left is to drop the old view
  // order and store the state.
  if (view_state.sort_column || filters_rows(view_state)) {
    QV_TRY_ASSIGN(rows, disk_results::load_fully(handle.jsonl_path));
  }
  if (view_state.sort_column) {
    // A sort column that the config does not know leaves the rows in their present order.
    if (const model::TableColumnSpec* column =
            model::find_column(node.table_config->columns, *view_state.sort_column)) {
      std::vector<size_t> positions(rows.size());
      std::iota(positions.begin(), positions.end(), size_t{0});
      // Sorts indices first, so that each row is moved just once. For ascending numbers 30, 10, 20
      // the positions become 1, 2, 0, and the rows are then taken out as 10, 20, 30.
      model::sort_indices_by_column(positions, rows, *column, view_state.sort_descending);
      std::vector<model::ResultLine> sorted;
      sorted.reserve(rows.size());
      for (size_t position : positions) sorted.push_back(std::move(rows[position]));
      rows = std::move(sorted);
    }
    // The widest texts the write answers are those of the last run: a reorder changes none.
    QV_TRY_ASSIGN(auto written, disk_results::write_results(rows, handle.jsonl_path, handle.index_path));
    handle = std::move(written.first);
  }
  // The old positions may refer to the order before the sort, so they are dropped. The new ones
  // are computed from the sorted rows and therefore match the files just written.
  handle.view_order.reset();
  if (filters_rows(view_state)) handle.view_order = rows_kept_by_filters(rows, *node.table_config, view_state);
  node.disk_results = std::move(handle);
  auto& stored = node.table_config->view_state;
  // Must be asked while the stored state is still whole: the next lines move its widths out and
  // then replace it. Empty widths in the new state keep the stored ones.
  const bool reorders = model::view_change_reorders_rows(stored, view_state);
  if (view_state.column_widths.empty() && stored) view_state.column_widths = std::move(stored->column_widths);
  stored = std::move(view_state);
  if (reorders) tree.mark_descendants_stale(node.id);
  return success();
}

}  // namespace

bool reads_spilled_rows(const model::RegexTree& tree, const std::string& node_id,
                        const model::TableViewState& view_state) {
  const model::RegexNode* node = tree.find_node(node_id);
  if (node == nullptr || !node->disk_results) return false;
  // An existing view order counts even if the new state neither sorts nor filters, because
  // clearing the filters must also remove that order from the handle.
  return view_state.sort_column || filters_rows(view_state) || node->disk_results->view_order;
}

Status apply_table_view_state(model::RegexTree& tree, const std::string& node_id, model::TableViewState view_state) {
  if (reads_spilled_rows(tree, node_id, view_state)) {
    // The lookup needs no null check: reads_spilled_rows answers true only for a node that exists.
    return shape_spilled_rows(tree, *tree.find_node(node_id), std::move(view_state));
  }
  return tree.update_table_view_state(node_id, std::move(view_state));
}

Status ra_update_table_view_state(const std::string& session_id, const std::string& node_id,
                                  model::TableViewState view_state, SessionRegistry& state) {
  bool read_spilled = false;
  Status stored = with_session(state, session_id, [&](session::SessionEntry& entry) {
    // Asked before the state is applied, which moves view_state away and may change the view order
    // that the answer depends on.
    read_spilled = reads_spilled_rows(entry.tree, node_id, view_state);
    return apply_table_view_state(entry.tree, node_id, std::move(view_state));
  });
  if (read_spilled) return_free_memory_to_system();
  return stored;
}

Status ra_set_table_column_widths(const std::string& session_id, const std::string& node_id, std::vector<double> widths,
                                  SessionRegistry& state) {
  return with_session(state, session_id, [&](session::SessionEntry& entry) {
    return entry.tree.set_table_column_widths(node_id, std::move(widths));
  });
}

Result<std::vector<uint64_t>> ra_table_view_text_search(const std::string& session_id, const std::string& node_id,
                                                        const std::string& query, std::optional<bool> case_insensitive,
                                                        SessionRegistry& state) {
  return search_node_rows(session_id, node_id, query, case_insensitive, state,
                          &model::table_view_text_search_row_indices);
}

Result<model::ColumnFilterDistinctSnapshot> ra_get_table_column_distinct_values(const std::string& session_id,
                                                                                const std::string& node_id,
                                                                                const std::string& column_header,
                                                                                SessionRegistry& state) {
  return with_view_order(state, session_id, node_id,
                         [&](session::SessionEntry& entry) -> Result<model::ColumnFilterDistinctSnapshot> {
                           QV_TRY_ASSIGN(const model::RegexNode* node, require_node(entry.tree, node_id));
                           return model::table_column_distinct_for_filter_ui(*node, column_header);
                         });
}

// Finds how far the names prefix + n + suffix run, counting from 1. Each row continues from the
// best so far: with prefix "c" and suffix "x", a row holding c1x and c2x gives 2, a later row
// holding c3x gives 3, and one holding only c5x adds nothing because c4x is missing. No rows, no
// suffixes or a cap of 0 give 0.
uint64_t range_column_max_n(const std::vector<model::ResultLine>& rows, const std::string& prefix,
                            const std::vector<std::string>& suffixes, uint64_t cap) {
  uint64_t best = 0;
  for (const model::ResultLine& row : rows) {
    if (best >= cap) break;
    if (row.scoped_captures().empty()) continue;
    // One suffix is enough for a number to count; the others may be missing.
    const auto holds_item = [&](uint64_t n) {
      const std::string stem = prefix + std::to_string(n);
      return std::any_of(suffixes.begin(), suffixes.end(),
                         [&](const std::string& suffix) { return row.scoped_captures().contains(stem + suffix); });
    };
    while (best < cap && holds_item(best + 1)) ++best;
  }
  return best;
}

Result<uint64_t> ra_find_range_column_max_n(const std::string& session_id, const std::string& node_id,
                                            const std::string& prefix, std::vector<std::string> suffixes,
                                            uint64_t max_stated, SessionRegistry& state) {
  return with_session(state, session_id, [&](session::SessionEntry& entry) -> Result<uint64_t> {
    QV_TRY_ASSIGN(const model::RegexNode* node, require_node(entry.tree, node_id));
    // The caller's limit can lower the scan's own cap but not raise it.
    const uint64_t cap = std::min(max_stated, kRangeScanCap);
    if (!node->disk_results) return range_column_max_n(node->results, prefix, suffixes, cap);
    auto rows = disk_results::load_fully(node->disk_results->jsonl_path);
    // Rows that cannot be loaded give 0 and not an error, the same answer as when no such column
    // is found.
    return rows ? range_column_max_n(rows.value(), prefix, suffixes, cap) : 0;
  });
}

}  // namespace qv::regex_analysis::commands
