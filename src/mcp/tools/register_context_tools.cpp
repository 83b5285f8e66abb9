// tools::context: the selection shared with the window, and markers.
#include "mcp/tools/context_tools.h"
#include "mcp/tools/tool_table.h"

namespace qv::mcp::tools {

// The descriptors after each handler say what a call passes to it. The two selection getters get
// the state alone, so a caller names no session for them; the marker tools are each given one.
void register_context_tools(ToolTable& table) {
  table.add("get_selected_node", &context::get_selected_node, state());
  table.add("get_selected_capture", &context::get_selected_capture, state());
  table.add("add_marker", &context::add_marker, state(), session(), arguments());
  table.add("list_markers", &context::list_markers, state(), session());
  table.add("delete_marker", &context::delete_marker, state(), session(), arguments());
  table.add("update_marker", &context::update_marker, state(), session(), arguments());
}

}  // namespace qv::mcp::tools
