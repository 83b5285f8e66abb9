// tools::sessions: open sessions, their trees, result inspection and table views, pattern tests.
#include "mcp/tools/sample_tools.h"
#include "mcp/tools/session_tools.h"
#include "mcp/tools/table_tools.h"
#include "mcp/tools/tool_table.h"
#include "mcp/tools/value_stats_tools.h"

namespace qv::mcp::tools {

// Most handlers here get a session id, which a caller can first learn from list_sessions; that one
// therefore takes the state alone.
void register_session_tools(ToolTable& table) {
  table.add("list_sessions", &sessions::list_sessions, state());
  table.add("get_tree", &sessions::get_tree, state(), session(), arguments());
  table.add("get_results", &sessions::get_results, state(), session(), arguments());
  table.add("set_table_columns", &sessions::set_table_columns, state(), session(), arguments());
  table.add("set_table_sort", &sessions::set_table_sort, state(), session(), arguments());
  table.add("get_node_stats", &sessions::get_node_stats, state(), session(), arguments());
  // The only tool in this table that is also handed the call's stop handle.
  table.add("sample_results", &sessions::sample_results, state(), session(), arguments(), call_stop());
  // Handed neither state nor session, so it works from the call's arguments and a pattern can be
  // tried before any node exists.
  table.add("test_regex", &sessions::test_regex, arguments());
  table.add("get_unique_values", &sessions::get_unique_values, state(), session(), arguments());
  table.add("get_numeric_stats", &sessions::get_numeric_stats, state(), session(), arguments());
}

}  // namespace qv::mcp::tools
