#pragma once
// A node's rows wherever they live (in memory or in its spill files), in display order: pages
// with their count, the rows a child search runs over, and the rows whose text holds a query.
#include "base/result.h"
#include "regex_analysis/model/regex_tree.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace qv::regex_analysis::model {

// Rows [offset, offset + limit) of the display order, completed: an empty original text or an
// empty first capture is given the display text. Stored rows stay as they are.
Result<std::vector<ResultLine>> get_node_results(const RegexTree& tree, const std::string& node_id, size_t offset,
                                                 size_t limit);
Result<size_t> get_result_count(const RegexTree& tree, const std::string& node_id);

// The rows a child of `node` searches, as stored (not completed): the rows its table view shows,
// in displayed order, the same whether they are held in memory or spilled (the node's own block
// when that is all of them in stored order; a spilled file in file order when no view shapes it).
// Read failures give none.
ResultRows parent_results_for_child_search(const RegexNode& node);
// The spilled result set whose file holds those rows in file order, when they are spilled and no
// table view drops or reorders them: a child search may read them from there a block at a time
// instead of all at once.
const disk_results::DiskResults* spilled_rows_for_child_search(const RegexNode& node);

// Display positions (ascending) of the rows of a text-view node whose display text contains the
// query, case-insensitively by full lower-casing when asked.
std::vector<size_t> result_text_search_line_indices(const RegexNode& node, std::string_view query,
                                                    bool case_insensitive);

}  // namespace qv::regex_analysis::model
