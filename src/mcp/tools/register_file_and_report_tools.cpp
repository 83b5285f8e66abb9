// tools::e2e and tools::stage2: chart data, raw lines, waiting for runs, reports, session files.
#include "mcp/tools/chart_tools.h"
#include "mcp/tools/peek_tools.h"
#include "mcp/tools/report_tools.h"
#include "mcp/tools/run_tools.h"
#include "mcp/tools/tool_table.h"

namespace qv::mcp::tools {

// Descriptors stand in the order of the handler's parameters, as peek_file_lines and the report
// handlers show: state, session id, arguments.
void register_file_and_report_tools(ToolTable& table) {
  table.add("get_chart_data", &graph::get_chart_data, state(), session(), arguments());
  table.add("peek_file_lines", &e2e::peek_file_lines, state(), session(), arguments());
  // Waiting also gets the call's stop handle, which the other tools here do without.
  table.add("wait_until_idle", &e2e::wait_until_idle, state(), session(), arguments(), call_stop());
  // A caller uses these three in this order: the node_id answered by add_report is the
  // report_node_id the next two ask for.
  table.add("add_report", &stage2::add_report, state(), session(), arguments());
  table.add("set_template_doc", &stage2::set_template_doc, state(), session(), arguments());
  table.add("generate_report", &stage2::generate_report, state(), session(), arguments());
  table.add("save_session", &stage2::save_session, state(), session(), arguments());
  table.add("load_session", &stage2::load_session, state(), session(), arguments());
}

}  // namespace qv::mcp::tools
