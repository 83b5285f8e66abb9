/*
 * Builds the process-wide table of tools on first use and looks tools up by exact name.
 */
#include "mcp/tools/tool_table.h"

#include <stdexcept>

namespace qv::mcp::tools {

const ToolEntry* ToolTable::find(std::string_view name) const {
  const auto found = entries_.find(name);
  return found == entries_.end() ? nullptr : &found->second;
}

void ToolTable::insert(std::string_view name, ToolEntry entry) {
  if (!entries_.emplace(name, std::move(entry)).second) {
    // Thrown while the table is being built, so the first caller of tool_table gets the exception
    // and the static stays uninitialised.
    throw std::logic_error("tool registered twice: " + std::string(name));
  }
}

const ToolTable& tool_table() {
  static const ToolTable table = [] {
    ToolTable built;
    register_context_tools(built);
    register_session_tools(built);
    register_search_tools(built);
    register_chart_and_batch_tools(built);
    register_file_and_report_tools(built);
    return built;
  }();
  return table;
}

}  // namespace qv::mcp::tools
