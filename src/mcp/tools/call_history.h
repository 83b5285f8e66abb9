#pragma once
// The LLM-history record of one tool call: the tool line before the body runs, the result or
// failure line after it, each written to the session's history file and kept as a row of the
// session's history node (its newest 500 rows).
#include "base/result.h"
#include "mcp/state.h"

#include <nlohmann/json_fwd.hpp>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace qv::mcp::tools {

inline constexpr size_t kHistoryNodeRows = 500;

// Works out the session's history file (beside its session file, else in the private fallback
// folder), creates the history node when the tree has none, registers the path and sends
// "mcp://tree-changed". None when the session does not exist.
std::optional<std::filesystem::path> register_history_path(const McpState& state, const std::string& session_id);

class CallHistory {
 public:
  // Registers the session's history path on first need and writes the tool line. Records
  // nothing without a session.
  static CallHistory before(const McpState& state, std::optional<std::string> session_id, std::string_view tool,
                            const nlohmann::json& arguments);
  void after(const Result<nlohmann::json>& outcome) const;

 private:
  CallHistory(const McpState& state, std::string_view tool) : state_(state), tool_(tool) {}

  McpState state_;
  std::string_view tool_;
  std::optional<std::string> session_id_;
  std::optional<std::string> tool_line_;
};

}  // namespace qv::mcp::tools
