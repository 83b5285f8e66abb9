// tools::search: adding and running searches, transformations and node editing.
#include "mcp/tools/node_tools.h"
#include "mcp/tools/run_tools.h"
#include "mcp/tools/search_tools.h"
#include "mcp/tools/tool_table.h"
#include "mcp/tools/transformation_tools.h"

namespace qv::mcp::tools {

// The names are what a caller sees, so renaming one breaks callers even when the handler stays the
// same. Adding, running and editing are separate tools: a node added or edited here shows new
// results only after run_search or run_all_nodes.
void register_search_tools(ToolTable& table) {
  table.add("add_search", &search::add_search, state(), session(), arguments());
  table.add("run_search", &search::run_search, state(), session(), arguments());
  // Gets no arguments, so a call can choose the session but not narrow which nodes are meant.
  table.add("run_all_nodes", &search::run_all_nodes, state(), session());
  // Gets no session id, so whatever picks out the run has to come in the arguments.
  table.add("get_run_status", &search::get_run_status, state(), arguments());
  table.add("add_transformation", &search::add_transformation, state(), session(), arguments());
  table.add("list_transformations", &search::list_transformations, state(), session(), arguments());
  table.add("move_transformation", &search::move_transformation, state(), session(), arguments());
  table.add("edit_transformation", &search::edit_transformation, state(), session(), arguments());
  table.add("remove_transformation", &search::remove_transformation, state(), session(), arguments());
  // Overlaps with the narrower setters below; it suits changing several settings at once, since
  // one refused value leaves the node as it was.
  table.add("update_node", &search::update_node, state(), session(), arguments());
  table.add("set_node_range", &search::set_node_range, state(), session(), arguments());
  table.add("set_node_window", &search::set_node_window, state(), session(), arguments());
  table.add("set_node_context", &search::set_node_context, state(), session(), arguments());
  table.add("clone_node", &search::clone_node, state(), session(), arguments());
  table.add("delete_node", &search::delete_node, state(), session(), arguments());
  table.add("enable_node", &search::enable_node, state(), session(), arguments());
  table.add("focus_node", &search::focus_node, state(), session(), arguments());
  table.add("set_replacement", &search::set_replacement, state(), session(), arguments());
  table.add("set_summary", &search::set_summary, state(), session(), arguments());
}

}  // namespace qv::mcp::tools
