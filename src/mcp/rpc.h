#pragma once
// JSON-RPC 2.0 messages of the Model Context Protocol (version "2024-11-05") and the method
// switch: initialize, the initialized notification, tools/list and tools/call.
#include "base/result.h"
#include "mcp/state.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace qv::mcp::protocol {

inline constexpr const char* kProtocolVersion = "2024-11-05";

struct JsonRpcRequest {
  std::string jsonrpc;
  std::optional<nlohmann::json> id;  // null counts as absent
  std::string method;
  std::optional<nlohmann::json> params;  // null counts as absent
};

// One request object; the error reads like "missing field `method` at line 1 column 2".
Result<JsonRpcRequest> read_request(std::string_view body);

// The -32700 reply to a body that is not a readable request, with `id` written as null.
nlohmann::json parse_error_reply(std::string_view description);

}  // namespace qv::mcp::protocol

namespace qv::mcp::tools {

// The reply to one request as a JSON value; null when nothing is sent (a notification we accept).
// Runs a tools/call on the calling thread.
nlohmann::json dispatch(const McpState& state, const protocol::JsonRpcRequest& request);

// The tools/list answer: every catalogue entry in catalogue order.
nlohmann::json tool_list();

}  // namespace qv::mcp::tools
