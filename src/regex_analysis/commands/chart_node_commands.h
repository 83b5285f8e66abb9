#pragma once
// The chart node commands: add a chart under a search node, store its settings, fetch its data.
#include "base/result.h"
#include "regex_analysis/commands/chart_data.h"
#include "regex_analysis/model/records.h"
#include "regex_analysis/model/session_access.h"

#include <optional>
#include <string>

namespace qv::regex_analysis::commands {

// The name a chart gets when none is given.
std::string_view default_chart_name(model::GraphChartType chart_type);

// Adds a chart node as the last child of search node `parent_id` and answers its id; the node
// holds only the chart type until its settings are set. The caller holds the registry's lock.
Result<std::string> add_graph_node(model::RegexTree& tree, const std::string& parent_id,
                                   model::GraphChartType chart_type, const std::optional<std::string>& summary);

// add_graph_node under the registry's lock.
Result<std::string> ra_add_graph_node(SessionRegistry& sessions, const std::string& session_id,
                                      const std::string& parent_id, model::GraphChartType chart_type,
                                      const std::optional<std::string>& summary);

// Stores the settings whole and names the node after their title (or the chart type's name).
Status ra_set_graph_config(SessionRegistry& sessions, const std::string& session_id, const std::string& node_id,
                           model::GraphConfig config);

Result<GraphDataResult> ra_get_graph_data(SessionRegistry& sessions, const std::string& session_id,
                                          const std::string& node_id);

}  // namespace qv::regex_analysis::commands
