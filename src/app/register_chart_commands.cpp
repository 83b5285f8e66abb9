/*
 * Registers the commands that read, configure and add graph nodes. Each takes the session registry
 * as a state and a session id from the page, and runs on the thread that calls dispatch. The typed
 * arguments go through the model's own JSON readers.
 */
#include "app/commands.h"
#include "regex_analysis/commands/chart_node_commands.h"
#include "regex_analysis/model/record_json.h"

namespace qv::app {

void register_chart_commands(commands::CommandTable& table) {
  using namespace commands;
  using namespace regex_analysis::commands;
  using regex_analysis::SessionRegistry;
  namespace model = regex_analysis::model;
  table.sync("ra_get_graph_data", &ra_get_graph_data, state<SessionRegistry>(), required<std::string>("sessionId"),
             required<std::string>("nodeId"));
  table.sync("ra_set_graph_config", &ra_set_graph_config, state<SessionRegistry>(), required<std::string>("sessionId"),
             required<std::string>("nodeId"), required("config", &model::read_as<model::GraphConfig>));
  // Takes a parent id rather than a node id, since the node is yet to be added; only `summary` may
  // be omitted.
  table.sync("ra_add_graph_node", &ra_add_graph_node, state<SessionRegistry>(), required<std::string>("sessionId"),
             required<std::string>("parentId"), required("chartType", &model::read_enum<model::GraphChartType>),
             optional<std::string>("summary"));
}

}  // namespace qv::app
