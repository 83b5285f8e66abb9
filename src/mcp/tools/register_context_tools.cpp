// tools::context: the selection shared with the window, and markers.
#include "mcp/tools/tool_table.h"

namespace qv::mcp::tools {

void register_context_tools(ToolTable& table) {
  table.pending("get_selected_node", state());
  table.pending("get_selected_capture", state());
  table.pending("add_marker", state(), session(), arguments());
  table.pending("list_markers", state(), session());
  table.pending("delete_marker", state(), session(), arguments());
  table.pending("update_marker", state(), session(), arguments());
}

}  // namespace qv::mcp::tools
