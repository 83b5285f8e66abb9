/*
 * Passes found rows through context expansion, transformation and extra templates in that order,
 * finishing one bounded part before it starts the next. The first failing status ends the run, so
 * parts already stored stay stored and later ones are left as found.
 */
#include "regex_analysis/engine/result_steps.h"

#include "regex_analysis/engine/extra_templates.h"
#include "regex_analysis/engine/row_source.h"

#include <algorithm>
#include <span>

namespace qv::regex_analysis::executor {

ResultSteps::ResultSteps(std::optional<ContextLines> context, RowTransformation transformation,
                         std::vector<std::string> templates)
    : context_(std::move(context)), transformation_(std::move(transformation)), templates_(std::move(templates)) {}

Status ResultSteps::run(std::span<model::ResultLine> found, const RowStoreFn& store) {
  const auto finish = [&](std::span<model::ResultLine> rows) {
    transformation_.transform(rows);
    if (templates_.empty()) return store(rows);
    std::vector<model::ResultLine> made = apply_extra_templates(rows, templates_);
    return store(made);
  };
  // Found rows per block, so that each block's result rows stay within a block of rows.
  const std::size_t per_row = std::max<std::size_t>(1, templates_.size());
  // With 3 templates and no context, a step is 16384 / 3 = 5461 found rows, giving 16383 result
  // rows. The outer max matters when the division gives 0, as a step of 0 would keep the loop from
  // advancing.
  const std::size_t step = std::max<std::size_t>(1, (context_ ? context_->results_per_call() : kRowBlock) / per_row);
  for (std::size_t begin = 0; begin < found.size(); begin += step) {
    const std::span<model::ResultLine> part = found.subspan(begin, std::min(step, found.size() - begin));
    if (context_) {
      std::vector<model::ResultLine> expanded = context_->expand(part);
      QV_TRY_STATUS(finish(expanded));
    } else {
      QV_TRY_STATUS(finish(part));
    }
  }
  return success();
}

}  // namespace qv::regex_analysis::executor
