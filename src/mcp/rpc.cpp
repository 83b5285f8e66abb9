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

nlohmann::json parse_error_reply(std::string_view description) {
  nlohmann::json reply = nlohmann::json::object();
  reply["jsonrpc"] = "2.0";
  reply["id"] = nullptr;
  reply["error"] = {{"code", -32700}, {"message", fmt::format("Parse error: {}", description)}};
  return reply;
}

}  // namespace qv::mcp::protocol

namespace qv::mcp::tools {

nlohmann::json tool_list() {
  nlohmann::json tools = nlohmann::json::array();
  for (const protocol::McpTool& tool : all_tools()) tools.push_back(tool.to_json());
  nlohmann::json result = nlohmann::json::object();
  result["tools"] = std::move(tools);
  return result;
}

nlohmann::json dispatch(const McpState& state, const protocol::JsonRpcRequest& request) {
  nlohmann::json reply = nlohmann::json::object();
  reply["jsonrpc"] = "2.0";
  if (request.id) reply["id"] = *request.id;
  if (request.method == "notifications/initialized") return nullptr;
  if (request.method == "initialize") {
    nlohmann::json result = nlohmann::json::object();
    result["protocolVersion"] = protocol::kProtocolVersion;
    result["capabilities"] = {{"tools", nlohmann::json::object()}};
    result["serverInfo"] = {{"name", "quorvane"}, {"version", product_version()}};
    reply["result"] = std::move(result);
  } else if (request.method == "tools/list") {
    reply["result"] = tool_list();
  } else if (request.method == "tools/call") {
    Result<nlohmann::json> outcome = call_tool(state, request.params);
    if (outcome.ok()) {
      reply["result"] = std::move(outcome).value();
    } else {
      nlohmann::json failure = protocol::text_content(std::move(outcome).error());
      failure["isError"] = true;
      reply["result"] = std::move(failure);
    }
  } else {
    reply["error"] = {{"code", -32601}, {"message", fmt::format("Method not found: {}", request.method)}};
  }
  return reply;
}

}  // namespace qv::mcp::tools
