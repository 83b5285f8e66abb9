#include "mcp/rpc.h"

#include "base/version.h"
#include "json/parse.h"
#include "json/read.h"
#include "mcp/catalogue.h"
#include "mcp/protocol.h"
#include "mcp/tools/dispatcher.h"

namespace qv::mcp::protocol {
namespace {

std::optional<nlohmann::json> unless_null(const json::Value* value) {
  if (!value || value->is_null()) return std::nullopt;
  return json::to_plain(*value);
}

}  // namespace

Result<JsonRpcRequest> read_request(std::string_view body) {
  QV_TRY_ASSIGN(json::Value document, json::parse(body));
  // One request object only: neither a batch nor the positional form of a record.
  if (!document.is_object()) return json::invalid_type(document, "struct JsonRpcRequest");
  QV_TRY_ASSIGN(json::RecordReader record,
                json::RecordReader::open(document, "JsonRpcRequest", {"jsonrpc", "id", "method", "params"}));
  JsonRpcRequest request;
  QV_TRY_STATUS(record.required("jsonrpc", request.jsonrpc, &json::read_string));
  request.id = unless_null(record.get("id"));
  QV_TRY_STATUS(record.required("method", request.method, &json::read_string));
  request.params = unless_null(record.get("params"));
  return request;
}

namespace {

nlohmann::json error_reply(nlohmann::json id, int code, std::string message) {
  nlohmann::json reply = nlohmann::json::object();
  reply["jsonrpc"] = "2.0";
  reply["id"] = std::move(id);
  reply["error"] = {{"code", code}, {"message", std::move(message)}};
  return reply;
}

}  // namespace

nlohmann::json parse_error_reply(std::string_view description) {
  return error_reply(nullptr, -32700, fmt::format("Parse error: {}", description));
}

std::vector<nlohmann::json> batch_refusal(std::string_view body) {
  const nlohmann::json document = nlohmann::json::parse(body, nullptr, false);
  if (!document.is_array()) return {};
  constexpr const char* kRefusal =
      "Invalid Request: JSON-RPC batches are not accepted; send each message in a POST of its own";
  std::vector<nlohmann::json> replies;
  for (const nlohmann::json& item : document) {
    if (!item.is_object()) continue;
    const auto id = item.find("id");
    if (id != item.end() && (id->is_string() || id->is_number())) replies.push_back(error_reply(*id, -32600, kRefusal));
  }
  if (replies.empty()) replies.push_back(error_reply(nullptr, -32600, kRefusal));
  return replies;
}

std::optional<nlohmann::json> cancelled_request_id(const JsonRpcRequest& request) {
  if (request.method != "notifications/cancelled" || request.id || !request.params || !request.params->is_object()) {
    return std::nullopt;
  }
  const auto id = request.params->find("requestId");
  if (id == request.params->end() || !(id->is_string() || id->is_number())) return std::nullopt;
  return *id;
}

}  // namespace qv::mcp::protocol

namespace qv::mcp::tools {

namespace {

// The tool name of a call, or why the call names no tool of the catalogue.
Result<std::string_view> protocol_tool_name(const std::optional<nlohmann::json>& params) {
  QV_TRY_ASSIGN(const std::string_view name, tool_name_of(params));
  if (!is_known_tool(name)) return errorf("Unknown tool: {}", name);
  return name;
}

nlohmann::json method_error(int code, std::string message) { return {{"code", code}, {"message", std::move(message)}}; }

}  // namespace

nlohmann::json tool_list() {
  nlohmann::json tools = nlohmann::json::array();
  for (const protocol::McpTool& tool : all_tools()) tools.push_back(tool.to_json());
  nlohmann::json result = nlohmann::json::object();
  result["tools"] = std::move(tools);
  return result;
}

nlohmann::json dispatch(const McpState& state, const protocol::JsonRpcRequest& request, const CallStop& stop) {
  // A notification gets no reply of any kind, not even an error.
  if (!request.id) return nullptr;
  nlohmann::json reply = nlohmann::json::object();
  reply["jsonrpc"] = "2.0";
  reply["id"] = *request.id;
  if (request.method == "ping") {
    reply["result"] = nlohmann::json::object();
  } else if (request.method == "initialize") {
    nlohmann::json result = nlohmann::json::object();
    result["protocolVersion"] = protocol::kProtocolVersion;
    result["capabilities"] = {{"tools", nlohmann::json::object()}};
    result["serverInfo"] = {{"name", "quorvane"}, {"version", product_version()}};
    reply["result"] = std::move(result);
  } else if (request.method == "tools/list") {
    reply["result"] = tool_list();
  } else if (request.method == "tools/call") {
    // A call the catalogue cannot take is the caller's protocol error, not a failed tool.
    if (const Result<std::string_view> name = protocol_tool_name(request.params); !name.ok()) {
      reply["error"] = method_error(-32602, name.error());
      return reply;
    }
    Result<nlohmann::json> outcome = call_tool(state, request.params, stop);
    if (outcome.ok()) {
      reply["result"] = std::move(outcome).value();
    } else {
      nlohmann::json failure = protocol::text_content(std::move(outcome).error());
      failure["isError"] = true;
      reply["result"] = std::move(failure);
    }
  } else {
    reply["error"] = method_error(-32601, fmt::format("Method not found: {}", request.method));
  }
  return reply;
}

}  // namespace qv::mcp::tools
