/*
 * Describes the tools as a REST interface and shapes their answers for it. To build the document,
 * each catalogue entry becomes one POST operation, with its schema rewritten for OpenAPI and its
 * description shortened to a summary. Answers take a separate path, which peels off the content
 * wrapper so that a REST client gets plain JSON. The two paths share no state.
 */
#include "mcp/openapi.h"

#include "base/version.h"
#include "mcp/catalogue.h"

#include <fmt/format.h>

namespace qv::mcp::openapi {
namespace {

constexpr size_t kSummaryCharacters = 120;

nlohmann::json json_content(nlohmann::json schema) { return {{"application/json", {{"schema", std::move(schema)}}}}; }

// A catalogue schema in the form OpenAPI 3.0 takes: a type that admits null, ["object","null"],
// becomes the one type with `nullable: true`, and an empty `required` list, which 3.0 refuses,
// goes.
nlohmann::json openapi_schema(nlohmann::json schema) {
  // Works from the outside in and calls itself for `properties`, `items` and `oneOf`; schemas
  // nested under other keywords are left as they are. For example, {"type": ["string", "null"],
  // "required": []} becomes {"type": "string", "nullable": true}.
  if (!schema.is_object()) return schema;
  if (const auto type = schema.find("type"); type != schema.end() && type->is_array()) {
    nlohmann::json types = nlohmann::json::array();
    for (const nlohmann::json& one : *type) {
      if (one != "null") types.push_back(one);
    }
    // Fewer types than before means that a null was dropped. Adding a key while `type` is still in
    // use relies on nlohmann::json keeping its objects in a std::map, where insertion leaves
    // iterators valid; with ordered_json it could invalidate them.
    if (types.size() < type->size()) schema["nullable"] = true;
    *type = types.size() == 1 ? types.front() : types;
  }
  if (const auto required = schema.find("required"); required != schema.end() && required->empty()) {
    schema.erase(required);
  }
  if (const auto properties = schema.find("properties"); properties != schema.end() && properties->is_object()) {
    for (nlohmann::json& property : *properties) property = openapi_schema(std::move(property));
  }
  if (const auto items = schema.find("items"); items != schema.end()) *items = openapi_schema(std::move(*items));
  if (const auto one_of = schema.find("oneOf"); one_of != schema.end() && one_of->is_array()) {
    for (nlohmann::json& alternative : *one_of) alternative = openapi_schema(std::move(alternative));
  }
  return schema;
}

// Decides whether the request body is mandatory. With no `required` list, or an empty one, every
// argument may be left out, and so may the body.
bool has_required_arguments(const nlohmann::json& schema) {
  if (!schema.is_object()) return false;
  const auto found = schema.find("required");
  return found != schema.end() && found->is_array() && !found->empty();
}

nlohmann::json operation(const protocol::McpTool& tool) {
  nlohmann::json post = nlohmann::json::object();
  post["description"] = std::string(tool.description);
  post["operationId"] = std::string(tool.name);
  post["requestBody"] = {{"content", json_content(openapi_schema(tool.input_schema))},
                         {"required", has_required_arguments(tool.input_schema)}};
  // The answer's members differ by tool: a client generated from the document keeps them all.
  post["responses"] = {
      {"200",
       {{"content", json_content({{"additionalProperties", true}, {"type", "object"}})},
        {"description", "Tool result"}}},
      {"400", {{"description", "Bad request / unknown tool"}}},
      {"500", {{"description", "Tool execution error"}}},
  };
  post["summary"] = summary_of(tool.name, tool.description);
  return {{"post", std::move(post)}};
}

}  // namespace

std::string summary_of(std::string_view name, std::string_view description) {
  if (description.empty()) return std::string(name);
  std::string_view line = description.substr(0, description.find('\n'));
  // Takes off the carriage return of a CRLF line end. The size comparison is true only if a
  // newline was found, so a one-line description keeps a trailing carriage return.
  if (line.size() < description.size() && !line.empty() && line.back() == '\r') line.remove_suffix(1);
  size_t end = 0;
  // Counts UTF-8 characters, not bytes: each round takes a lead byte and then its continuation
  // bytes, those of the form 10xxxxxx. An é counts once but takes two bytes, so 120 of them give
  // 240 bytes, and the cut never falls inside a character.
  for (size_t characters = 0; end < line.size() && characters < kSummaryCharacters; ++characters) {
    ++end;
    while (end < line.size() && (static_cast<unsigned char>(line[end]) & 0xC0) == 0x80) ++end;
  }
  return std::string(line.substr(0, end));
}

// The port appears only in the server address; the rest is the same for any port.
nlohmann::json generate(uint16_t port) {
  nlohmann::json paths = nlohmann::json::object();
  for (const protocol::McpTool& tool : tools::all_tools()) {
    paths[fmt::format("/tools/{}", tool.name)] = operation(tool);
  }
  nlohmann::json document = nlohmann::json::object();
  document["openapi"] = "3.0.0";
  document["info"] = {
      {"contact", {{"name", "Harrowgate"}, {"url", "https://harrowgate.invalid/quorvane"}}},
      {"description",
       "Direct OpenAPI access to all Quorvane MCP tools — no proxy required. REST callers should pass session_id in "
       "each request body. /tools/set_context writes a PROCESS-GLOBAL context shared by every client connected to "
       "this Quorvane instance, including any concurrent SSE client; relying on it from REST is multi-tenant-unsafe."},
      {"title", "Quorvane Tools"},
      {"version", product_version()},
  };
  document["paths"] = std::move(paths);
  // Both ways of sending the token, so that a generated client sends it.
  document["components"] = {{"securitySchemes",
                             {{"bearer", {{"scheme", "bearer"}, {"type", "http"}}},
                              {"token", {{"in", "query"}, {"name", "token"}, {"type", "apiKey"}}}}}};
  // Separate entries in this list are alternatives, so either way of sending the token is enough.
  // Both schemes in one entry would mean that a client has to send both.
  document["security"] =
      nlohmann::json::array({{{"bearer", nlohmann::json::array()}}, {{"token", nlohmann::json::array()}}});
  document["servers"] = nlohmann::json::array(
      {{{"description", "Local Quorvane instance"}, {"url", fmt::format("http://localhost:{}", port)}}});
  return document;
}

// Any result without the expected wrapper leaves early, unchanged and with status 200. Only the
// first content item is read, so further items do not reach the client once a text has been found.
std::pair<int, nlohmann::json> unwrap_result(const Result<nlohmann::json>& outcome) {
  if (!outcome.ok()) return {400, {{"error", outcome.error()}}};
  const nlohmann::json& result = outcome.value();
  if (!result.is_object()) return {200, result};
  const auto content = result.find("content");
  if (content == result.end() || !content->is_array() || content->empty() || !content->front().is_object()) {
    return {200, result};
  }
  const auto text = content->front().find("text");
  if (text == content->front().end() || !text->is_string()) return {200, result};
  // Any JSON value counts, not just objects: the text 42 comes back as a number, while hello, or
  // an empty text, does not parse and comes back as a string under `result`.
  nlohmann::json parsed = nlohmann::json::parse(text->get_ref<const std::string&>(), nullptr, false);
  if (parsed.is_discarded()) return {200, {{"result", *text}}};
  return {200, std::move(parsed)};
}

}  // namespace qv::mcp::openapi
