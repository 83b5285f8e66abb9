#pragma once
// A node as a run with disk storage leaves it: its rows in spill files, none in memory, its
// table view order kept beside the files.
#include "regex_analysis/model/regex_node.h"
#include "regex_analysis/model/spill_store.h"
#include "regex_analysis/model/table_view_order.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <numeric>

namespace qv::testing {

inline regex_analysis::model::RegexNode spilled_copy(const regex_analysis::model::RegexNode& node,
                                                     const std::filesystem::path& dir) {
  namespace disk = regex_analysis::disk_results;
  regex_analysis::model::RegexNode copy = node;
  auto written = disk::write_results(node.results.rows(), dir / (node.id + ".jsonl"), dir / (node.id + ".jsonl.idx"));
  EXPECT_TRUE(written.ok()) << written.error();
  copy.disk_results = written.ok() ? written->first : disk::DiskResults{};
  const std::vector<size_t>& order = *regex_analysis::model::table_view_order(node);
  std::vector<size_t> file_order(node.results.size());
  std::iota(file_order.begin(), file_order.end(), size_t{0});
  if (order != file_order) copy.disk_results->view_order = order;
  copy.results.clear();
  return copy;
}

}  // namespace qv::testing
