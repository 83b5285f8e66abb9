#pragma once
// What a node does to its search's rows on their way to storage: context lines, transformations
// and the replacement template, extra templates. The rows go through a bounded block at a time
// while the search makes them, so a node never holds its found rows and its result rows whole.
#include "regex_analysis/engine/context_lines.h"
#include "regex_analysis/engine/row_transform.h"
#include "regex_analysis/model/result_line.h"

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace qv::regex_analysis::executor {

// Takes result rows over (moved from).
using RowStoreFn = std::function<Status(std::span<model::ResultLine>)>;

class ResultSteps {
 public:
  // `templates` is empty, or the node's replace pattern followed by its extra templates.
  ResultSteps(std::optional<ContextLines> context, RowTransformation transformation,
              std::vector<std::string> templates);

  // Turns found rows (moved from), in the order found, into result rows handed to `store` in
  // order, in blocks.
  Status run(std::span<model::ResultLine> found, const RowStoreFn& store);
  // Whether every found row becomes one result row (no context lines, no extra templates).
  bool one_result_per_found_row() const { return !context_ && templates_.empty(); }
  // Whether every found row is its result row as it is.
  bool leave_rows_as_found() const { return one_result_per_found_row() && transformation_.leaves_rows_as_they_are(); }
  // Whether the cancel flag stopped the transformations (the rows after it left as they were).
  bool transformation_cancelled() const { return transformation_.cancelled(); }

 private:
  std::optional<ContextLines> context_;
  RowTransformation transformation_;
  std::vector<std::string> templates_;
};

}  // namespace qv::regex_analysis::executor
