#include "regex_analysis/engine/result_steps.h"

#include "regex_analysis/engine/extra_templates.h"
#include "regex_analysis/engine/row_source.h"

#include <algorithm>
#include <iterator>
#include <span>

namespace qv::regex_analysis::executor {

ResultSteps::ResultSteps(std::optional<ContextLines> context, RowTransformation transformation,
                         std::vector<std::string> templates)
    : context_(std::move(context)), transformation_(std::move(transformation)), templates_(std::move(templates)) {}

Status ResultSteps::run(std::vector<model::ResultLine>&& found, const RowStoreFn& store) {
  const auto finish = [&](std::vector<model::ResultLine> rows) {
    transformation_.transform(rows);
    if (!templates_.empty()) rows = apply_extra_templates(rows, templates_);
    return store(std::move(rows));
  };
  // Found rows per block, so that each block's result rows stay within a block of rows.
  const std::size_t per_row = std::max<std::size_t>(1, templates_.size());
  const std::size_t step = std::max<std::size_t>(1, (context_ ? context_->results_per_call() : kRowBlock) / per_row);
  if (!context_ && !found.empty() && found.size() <= step) return finish(std::move(found));
  for (std::size_t begin = 0; begin < found.size(); begin += step) {
    const std::size_t end = std::min(found.size(), begin + step);
    if (context_) {
      QV_TRY_STATUS(finish(context_->expand(std::span<model::ResultLine>(found).subspan(begin, end - begin))));
    } else {
      const auto first = found.begin() + static_cast<std::ptrdiff_t>(begin);
      const auto last = found.begin() + static_cast<std::ptrdiff_t>(end);
      QV_TRY_STATUS(
          finish(std::vector<model::ResultLine>(std::make_move_iterator(first), std::make_move_iterator(last))));
    }
  }
  return success();
}

}  // namespace qv::regex_analysis::executor
