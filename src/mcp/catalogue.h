#pragma once
// The tool catalogue: the 51 tools in their fixed order, as the tool list, the REST description
// and the assistant serve them.
#include "mcp/tool.h"

#include <vector>

namespace qv::mcp::tools {

inline constexpr size_t kCatalogueSize = 51;

// A fresh copy of the catalogue for the caller to keep or change: the schemas are read once, on
// first use, and copied for every call.
std::vector<protocol::McpTool> all_tools();

}  // namespace qv::mcp::tools
