/*
 * Serves a node's rows to three kinds of reader: pages for display, the input of a child's search,
 * and text lookup in a text view. Each path first settles whether the rows are spilled or in
 * memory, then applies the table view's order. A child search can ask for the spilled handle first
 * and, when it gets null, take the rows from parent_results_for_child_search. Functions that take
 * an id report failures as errors, while those that take a node treat unreadable rows as absent.
 */
#include "regex_analysis/model/result_access.h"

#include "regex_analysis/model/result_line_json.h"
#include "regex_analysis/model/spill_files.h"
#include "regex_analysis/model/spill_store.h"
#include "regex_analysis/model/table_view_order.h"
#include "regex_analysis/model/view_rows.h"
#include "text/unicode.h"

#include <algorithm>

namespace qv::regex_analysis::model {
namespace {

// Works in place, so it is meant for rows already copied out of the node. With display text "abc",
// captures {"", "x"} become {"abc", "x"}; a row without captures gets none.
void complete_row(ResultLine& row) {
  if (row.original_text().empty()) row.set_original_text(row.display_text());
  if (row.capture_count() > 0 && row.capture(0).empty()) {
    std::vector<std::string> captures = row.captures();
    captures.front() = row.display_text();
    row.set_captures(captures);
  }
}

const RegexNode* find_node(const RegexTree& tree, const std::string& node_id) {
  const auto it = tree.nodes.find(node_id);
  return it == tree.nodes.end() ? nullptr : &it->second;
}

Error node_not_found(const std::string& node_id) { return errorf("Node '{}' not found", node_id); }

// Whether a view order shows all `count` rows in stored order.
bool is_identity(const std::vector<size_t>& order, size_t count) {
  // The size test matters as much as the loop: order {0, 1} over three rows matches at each
  // position it has, yet hides row 2.
  if (order.size() != count) return false;
  for (size_t i = 0; i < count; ++i) {
    if (order[i] != i) return false;
  }
  return true;
}

// Copies rows in the order of the positions, each of which must be below rows.size().
std::vector<ResultLine> rows_at(const std::vector<ResultLine>& rows, const std::vector<size_t>& positions) {
  std::vector<ResultLine> picked;
  picked.reserve(positions.size());
  for (size_t position : positions) picked.push_back(rows[position]);
  return picked;
}

// A failed read looks the same to the caller as a file without rows.
std::vector<ResultLine> load_or_nothing(const std::filesystem::path& rows_path) {
  auto rows = disk_results::load_fully(rows_path);
  return rows ? std::move(rows).value() : std::vector<ResultLine>();
}

// The entries of an LLM-history file. Writers append while this reads, and a write may have been
// cut short: a last line without its line feed, and any line that is not an entry, are passed over.
std::vector<ResultLine> load_history_entries(const std::filesystem::path& path) {
  std::vector<ResultLine> rows;
  (void)disk_results::read_all_row_texts(
      path,
      [&rows](uint64_t, std::string_view text) {
        // Success is returned even for a line that does not parse, so that reading goes on to the
        // entries after it.
        if (auto row = parse_result_line(text); row.ok()) rows.push_back(std::move(row).value());
        return success();
      },
      true);
  return rows;
}

}  // namespace

Result<std::vector<ResultLine>> get_node_results(const RegexTree& tree, const std::string& node_id, size_t offset,
                                                 size_t limit) {
  const RegexNode* node = find_node(tree, node_id);
  if (node == nullptr) return node_not_found(node_id);
  std::vector<ResultLine> page;
  if (node->disk_results) {
    const auto& handle = *node->disk_results;
    // The page is turned into stored row indices first, so only its own rows are requested from
    // the file.
    QV_TRY_ASSIGN(page, disk_results::read_rows(handle.jsonl_path, handle.index_path,
                                                disk_results::view_indices_for_range(handle, offset, limit)));
  } else {
    const ViewOrder order = table_view_order(*node);
    // An offset at or past the end gives an empty page, and the test keeps the subtraction below
    // from wrapping.
    if (offset < order->size()) {
      // Comparing limit with the rows left avoids overflow in offset + limit. With 12 rows, offset
      // 5 and a huge limit, 7 rows are left and end becomes 12.
      const size_t end = limit > order->size() - offset ? order->size() : offset + limit;
      page.reserve(end - offset);
      for (size_t position = offset; position < end; ++position) page.push_back(node->results.row((*order)[position]));
    }
  }
  for (ResultLine& row : page) complete_row(row);
  return page;
}

Result<size_t> get_result_count(const RegexTree& tree, const std::string& node_id) {
  const RegexNode* node = find_node(tree, node_id);
  if (node == nullptr) return node_not_found(node_id);
  if (node->disk_results) {
    const auto& handle = *node->disk_results;
    // Must agree with what paging can reach: 1000 spilled rows with a view order of 40 count as
    // 40.
    return handle.view_order ? handle.view_order->size() : handle.row_count;
  }
  return table_view_order(*node)->size();
}

ResultRows parent_results_for_child_search(const RegexNode& node) {
  // Tested before the spill handle, because a history node's rows come from its own file; rows in
  // memory serve only when it has no path.
  if (node.node_kind == NodeKind::LlmHistory) {
    if (node.llm_history_path) return load_history_entries(*node.llm_history_path);
    return node.results;
  }
  if (node.disk_results) {
    std::vector<ResultLine> stored = load_or_nothing(node.disk_results->jsonl_path);
    if (!table_view_shapes_rows(node)) return stored;
    // Positions are worked out from the rows just loaded, not from the handle's view order, so
    // they always index this list.
    return rows_at(stored, table_view_positions(stored, *node.table_config));
  }
  // Rows that no table view shapes are read as they are: their view order would be a list of
  // every position, eight bytes a row, made and cached for nothing.
  if (!table_view_shapes_rows(node)) return node.results;
  const ViewOrder order = table_view_order(node);
  // A view that hides and moves nothing can share the node's own rows, which spares a copy of
  // each.
  if (is_identity(*order, node.results.size())) return node.results;
  return rows_at(node.results, *order);
}

const disk_results::DiskResults* spilled_rows_for_child_search(const RegexNode& node) {
  // These conditions mirror the branches of parent_results_for_child_search: a handle is given
  // only where that function would return the whole file unshaped. The pointer refers into the
  // node and lasts only as long as its disk_results.
  if (node.node_kind == NodeKind::LlmHistory || !node.disk_results || table_view_shapes_rows(node)) return nullptr;
  return &*node.disk_results;
}

std::vector<size_t> result_text_search_line_indices(const RegexNode& node, std::string_view query,
                                                    bool case_insensitive) {
  std::vector<size_t> positions;
  if (query.empty() || node.result_view != NodeResultView::Text) return positions;
  text::TextFinder finder(query, case_insensitive);
  // Spilled rows that cannot be read find nothing further.
  (void)ViewRows(node).for_each_positioned([&](size_t position, const ResultLine& row) {
    // The position recorded is the place in the displayed order, not the stored row index.
    if (finder.found_in(row.display_text())) positions.push_back(position);
  });
  return positions;
}

}  // namespace qv::regex_analysis::model
