#pragma once
// The chart types that summarise many rows: sums or counts per category, bins, quartiles, 2-D
// counts and timelines. Each samples the rows with the settings' sample limit first.
#include "regex_analysis/commands/chart_data.h"
#include "regex_analysis/model/records.h"
#include "regex_analysis/model/result_line.h"

#include <span>

namespace qv::regex_analysis::commands {

GraphDataResult aggregate_bar(std::span<const model::ResultLine> rows, const model::GraphConfig& config);
GraphDataResult aggregate_histogram(std::span<const model::ResultLine> rows, const model::GraphConfig& config);
GraphDataResult aggregate_boxplot(std::span<const model::ResultLine> rows, const model::GraphConfig& config);
GraphDataResult aggregate_heatmap2d(std::span<const model::ResultLine> rows, const model::GraphConfig& config);
GraphDataResult aggregate_timeline(std::span<const model::ResultLine> rows, const model::GraphConfig& config);

}  // namespace qv::regex_analysis::commands
