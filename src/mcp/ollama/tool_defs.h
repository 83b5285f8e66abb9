#pragma once
// The tools the model is shown, in the function-calling form of the model server's chat API.
// Offering is not permission: a call of any catalogue tool runs.
#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <string>
#include <vector>

namespace qv::mcp::ollama {

// The catalogue's tools named in `allowed` (exact names, catalogue order), or, without a list,
// every tool but those that change nodes, transformations, markers, charts, the selection or the
// batch.
nlohmann::json build_tool_defs(const std::optional<std::vector<std::string>>& allowed);

}  // namespace qv::mcp::ollama
