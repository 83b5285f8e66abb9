// tools::e2e and tools::stage2: chart data, raw lines, waiting for runs, reports, session files.
#include "mcp/tools/tool_table.h"

namespace qv::mcp::tools {

void register_file_and_report_tools(ToolTable& table) {
  table.pending("get_chart_data", state(), session(), arguments());
  table.pending("peek_file_lines", state(), session(), arguments());
  table.pending("wait_until_idle", state(), session(), arguments());
  table.pending("add_report", state(), session(), arguments());
  table.pending("set_template_doc", state(), session(), arguments());
  table.pending("generate_report", state(), session(), arguments());
  table.pending("save_session", state(), session(), arguments());
  table.pending("load_session", state(), session(), arguments());
}

}  // namespace qv::mcp::tools
