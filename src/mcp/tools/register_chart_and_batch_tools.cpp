// tools::graph and tools::batch: chart nodes, and searches across the workspaces of a batch.
#include "mcp/tools/batch_tools.h"
#include "mcp/tools/chart_tools.h"
#include "mcp/tools/tool_table.h"

namespace qv::mcp::tools {

void register_chart_and_batch_tools(ToolTable& table) {
  table.add("add_chart", &graph::add_chart, state(), session(), arguments());
  table.add("add_graph", &graph::add_graph, state(), session(), arguments());
  table.add("set_graph_config", &graph::set_graph_config, state(), session(), arguments());
  table.add("list_batch_workspaces", &batch::list_batch_workspaces, state());
  table.add("add_search_to_batch", &batch::add_search_to_batch, state(), arguments());
  table.add("get_aggregate_results", &batch::get_aggregate_results, state(), arguments());
}

}  // namespace qv::mcp::tools
