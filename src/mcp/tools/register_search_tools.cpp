// tools::search: adding and running searches, transformations and node editing.
#include "mcp/tools/search_tools.h"
#include "mcp/tools/tool_table.h"

namespace qv::mcp::tools {

void register_search_tools(ToolTable& table) {
  table.pending("add_search", state(), session(), arguments());
  table.pending("run_search", state(), session(), arguments());
  table.pending("run_all_nodes", state(), session());
  table.add("get_run_status", &search::get_run_status, state(), arguments());
  table.pending("add_transformation", state(), session(), arguments());
  table.pending("list_transformations", state(), session(), arguments());
  table.pending("move_transformation", state(), session(), arguments());
  table.pending("edit_transformation", state(), session(), arguments());
  table.pending("remove_transformation", state(), session(), arguments());
  table.pending("update_node", state(), session(), arguments());
  table.pending("set_node_range", state(), session(), arguments());
  table.pending("set_node_window", state(), session(), arguments());
  table.pending("set_node_context", state(), session(), arguments());
  table.pending("clone_node", state(), session(), arguments());
  table.pending("delete_node", state(), session(), arguments());
  table.pending("enable_node", state(), session(), arguments());
  table.add("focus_node", &search::focus_node, state(), session(), arguments());
  table.pending("set_replacement", state(), session(), arguments());
  table.pending("set_summary", state(), session(), arguments());
}

}  // namespace qv::mcp::tools
