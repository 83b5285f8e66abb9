#pragma once
// What a table column holds (for the filter menu) and which rows of the table view hold a text.
#include "base/result.h"
#include "regex_analysis/model/regex_node.h"

#include <nlohmann/json_fwd.hpp>

#include <string>
#include <string_view>
#include <vector>

namespace qv::regex_analysis::model {

struct ColumnFilterDistinctSnapshot {
  bool high_cardinality = false;  // more than 10 distinct texts
  // Ascending byte order: all (at most 10), or the 5 smallest of the first 11 met.
  std::vector<std::string> values;
  bool operator==(const ColumnFilterDistinctSnapshot&) const = default;
};

nlohmann::ordered_json to_json(const ColumnFilterDistinctSnapshot& snapshot);

// Over all rows (filters and view order play no part); spilled rows are loaded from their file.
Result<ColumnFilterDistinctSnapshot> table_column_distinct_for_filter_ui(const RegexNode& node,
                                                                         std::string_view header);

// View positions (ascending) of the rows in which some stored column's cell contains the query.
std::vector<size_t> table_view_text_search_row_indices(const RegexNode& node, std::string_view query,
                                                       bool case_insensitive);

}  // namespace qv::regex_analysis::model
