#pragma once
// tools::stage2: reports under the root (template, generation) and the session's tree to and from
// a session file. Paths agents give are held to the write guard's rules.
#include "mcp/state.h"
#include "mcp/tools/tool_table.h"

#include <nlohmann/json_fwd.hpp>

#include <cstddef>
#include <string>

namespace qv::mcp::tools::stage2 {

// The largest template document an agent may install: 4 MiB of UTF-8.
inline constexpr size_t kMaxTemplateDocBytes = 4'194'304;

ToolOutcome add_report(const McpState& state, const std::string& session_id, const nlohmann::json& arguments);
ToolOutcome set_template_doc(const McpState& state, const std::string& session_id, const nlohmann::json& arguments);
ToolOutcome generate_report(const McpState& state, const std::string& session_id, const nlohmann::json& arguments);
// Writes after the registry's lock is released; the session is not recorded as saved.
ToolOutcome save_session(const McpState& state, const std::string& session_id, const nlohmann::json& arguments);
// Reads and checks the file before the lock; the binding to the log file and the saved state stay.
ToolOutcome load_session(const McpState& state, const std::string& session_id, const nlohmann::json& arguments);

}  // namespace qv::mcp::tools::stage2
