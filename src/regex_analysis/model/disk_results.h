#pragma once
// The spill settings of a tree and the handle of a node's rows spilled to disk. The files
// themselves are written and read by the spill store.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <vector>

namespace qv::regex_analysis::disk_results {

struct SpillConfig {
  std::filesystem::path dir;
  // Rows are spilled when a node has more rows than this (equal is not enough).
  size_t threshold = 0;
  bool operator==(const SpillConfig&) const = default;
};

// Does not own its files: dropping a handle leaves them on disk. Copies are deep copies.
struct DiskResults {
  std::filesystem::path jsonl_path;
  std::filesystem::path index_path;
  // The rows of the node's current view in display order, as 0-based row numbers in the files;
  // absent means all rows in file order.
  std::optional<std::vector<size_t>> view_order;
  size_t row_count = 0;
  bool operator==(const DiskResults&) const = default;
};

}  // namespace qv::regex_analysis::disk_results
