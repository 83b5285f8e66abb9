#pragma once
// JSON-RPC 2.0 messages of the Model Context Protocol (version "2024-11-05") and the method
// switch: initialize, ping, tools/list and tools/call. A notification (no id) is never answered.
#include "base/result.h"
#include "mcp/call_stop.h"
#include "mcp/state.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv::mcp::protocol {

inline constexpr const char* kProtocolVersion = "2024-11-05";

// A request's id as its sender wrote it: a number keeps its digits, which a double would round
// (an id above 2^64), so the reply names exactly the request it answers.
struct RequestId {
  nlohmann::json value;  // null for an id written as null
  std::string text;      // the id as compact JSON, a number's digits as sent
};

struct JsonRpcRequest {
  std::string jsonrpc;
  std::optional<RequestId> id;  // absent for a notification; a null id is answered without one
  std::string method;
  std::optional<nlohmann::json> params;  // null counts as absent
};

// One request object; the error reads like "missing field `method` at line 1 column 2".
Result<JsonRpcRequest> read_request(std::string_view body);

// The -32700 reply to a body that is not a readable request, with `id` written as null.
nlohmann::json parse_error_reply(std::string_view description);

// For a body that is a JSON array (a batch, which this server does not take): a -32600 reply, as
// compact JSON, for each request in it whose id can be read, or one with a null id when none can.
// Nothing for any other body.
std::vector<std::string> batch_refusal(std::string_view body);

// `reply` as compact JSON with its `id` member written as the request's id was sent; a reply to
// an id sent as null has no `id` member. Throws where json::dump_compact does.
std::string write_reply(const nlohmann::json& reply, const std::optional<RequestId>& id);

// The id that a "notifications/cancelled" request asks to stop, when it is one.
std::optional<nlohmann::json> cancelled_request_id(const JsonRpcRequest& request);

}  // namespace qv::mcp::protocol

namespace qv::mcp::tools {

// The reply to one request as a JSON value; null when nothing is sent (every notification).
// Runs a tools/call on the calling thread; `stop` ends a tool that can end early.
nlohmann::json dispatch(const McpState& state, const protocol::JsonRpcRequest& request, const CallStop& stop = {});

// The tools/list answer: every catalogue entry in catalogue order.
nlohmann::json tool_list();

}  // namespace qv::mcp::tools
