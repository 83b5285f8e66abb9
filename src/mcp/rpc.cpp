/*
 * Turns a message body into a checked request, answers it, and writes the answer as compact JSON.
 * read_request keeps an id in two forms: a plain value that dispatch copies into its reply, and
 * JSON text that write_reply prints in place of that value, so the id has to be kept until the
 * reply is written. Batches go through batch_refusal first, since read_request reports an array as
 * a type error. No state is kept here between calls, so dispatch answers tools/list or tools/call
 * without asking whether initialize came before.
 */
#include "mcp/rpc.h"

#include "base/version.h"
#include "json/parse.h"
#include "json/read.h"
#include "json/write.h"
#include "mcp/catalogue.h"
#include "mcp/protocol.h"
#include "mcp/tools/dispatcher.h"

namespace qv::mcp::protocol {
namespace {

// A missing member and one written as null both come out as nullopt, leaving later code one case
// to test.
std::optional<nlohmann::json> unless_null(const json::Value* value) {
  if (!value || value->is_null()) return std::nullopt;
  return json::to_plain(*value);
}

RequestId request_id(const json::Value& value) {
  nlohmann::json plain = json::to_plain(value);
  // A string takes its quotes and escapes from dump_compact: the id abc is stored as "abc", quotes
  // included, and can go into a reply as it stands.
  std::string text = value.is_number() ? value.text : json::dump_compact(plain);
  return RequestId{std::move(plain), std::move(text)};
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
  // An id written as null still fills request.id, unlike null params below; only a missing id
  // leaves it empty and keeps dispatch silent.
  if (const json::Value* id = record.get("id")) request.id = request_id(*id);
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

std::vector<std::string> batch_refusal(std::string_view body) {
  const size_t first = body.find_first_not_of(" \t\r\n");
  // The first non-blank byte settles it for ordinary requests, which spares them a second full
  // parse. A blank body gives npos and leaves here too.
  if (first == std::string_view::npos || body[first] != '[') return {};
  const Result<json::Value> document = json::parse(body);
  // A broken array gives no refusals, so the caller goes on to read_request and its parse error.
  if (!document.ok() || !document->is_array()) return {};
  constexpr const char* kRefusal =
      "Invalid Request: JSON-RPC batches are not accepted; send each message in a POST of its own";
  std::vector<std::string> replies;
  for (const json::Value& item : document->items) {
    const json::Value* id = item.is_object() ? item.find("id") : nullptr;
    // [{"id":1},{"id":null},5] gets one reply, for id 1.
    if (id && (id->is_string() || id->is_number())) {
      const RequestId sent = request_id(*id);
      replies.push_back(write_reply(error_reply(sent.value, -32600, kRefusal), sent));
    }
  }
  // An empty array, or one of notifications alone, still gets a reply, because the caller takes an
  // empty vector to mean that the body is no batch.
  if (replies.empty()) replies.push_back(json::dump_compact(error_reply(nullptr, -32600, kRefusal)));
  return replies;
}

std::string write_reply(const nlohmann::json& reply, const std::optional<RequestId>& id) {
  std::string out = "{";
  for (const auto& [key, value] : reply.items()) {
    const bool is_id = key == "id" && id;
    if (out.size() > 1) out += ',';
    json::append_quoted(out, key);
    out += ':';
    // The text is JSON already, and a second dump would quote it again. Only the top-level id is
    // swapped; an id nested in a result goes through dump_compact with the rest.
    out += is_id ? id->text : json::dump_compact(value);
  }
  return out + "}";
}

std::optional<nlohmann::json> cancelled_request_id(const JsonRpcRequest& request) {
  // A message of this name that carries an id counts as an ordinary request and ends in dispatch
  // as method not found.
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
  // write_reply adds no members, so leaving the id out here keeps it out of the text sent.
  if (!request.id->value.is_null()) reply["id"] = request.id->value;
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
    // A call the catalogue cannot take is the caller's protocol error, not a failed tool. A name
    // outside the catalogue still reaches the dispatcher, whose call history keeps the attempt.
    const Result<std::string_view> name = tool_name_of(request.params);
    if (!name.ok()) {
      reply["error"] = method_error(-32602, name.error());
      return reply;
    }
    Result<nlohmann::json> outcome = call_tool(state, request.params, stop);
    if (!outcome.ok() && !is_known_tool(*name)) {
      reply["error"] = method_error(-32602, std::move(outcome).error());
    } else if (outcome.ok()) {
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
