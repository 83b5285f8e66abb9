#pragma once
// Suggested child searches for one node: a sample of its rows (a window, or a reproducible
// random draw) clustered into a small tree of searches, with notes for the dialog.
#include "regex_analysis/discovery/suggest_node.h"
#include "regex_analysis/model/result_line.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qv::regex_analysis::discovery {

struct SuggestSearchesResult {
  SuggestNode root;
  std::vector<std::string> notes;  // three
  uint64_t sampledLineCount = 0;
};

// Keys root, notes, sampledLineCount in this order.
nlohmann::ordered_json to_json(const SuggestSearchesResult& result);

// The display texts of the chosen rows in row order. With `random_count` 0 the window of `limit`
// rows from `offset` (0: up to the last row); otherwise `random_count` distinct rows drawn with
// `seed` (the clock when none), the same seed giving the same rows.
std::vector<std::string> sample_lines(const std::vector<model::ResultLine>& rows, uint64_t offset, uint64_t limit,
                                      uint64_t random_count, std::optional<uint32_t> seed);

struct TreeLimits {
  uint32_t depth = 0;
  size_t branching = 0;
};
// The deeper the tree may go, the fewer lines there are to cluster.
TreeLimits tree_limits_for(size_t line_count);

SuggestSearchesResult build_suggest_tree(const std::vector<std::string>& lines);

}  // namespace qv::regex_analysis::discovery
