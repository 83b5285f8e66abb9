/*
 * Builds and reads the wrapper around tool answers, an object whose `content` array holds a text
 * item. JSON values are first written out as text and then wrapped the same way.
 */
#include "mcp/protocol.h"

#include "json/write.h"
#include "mcp/tool.h"

#include <nlohmann/json.hpp>

namespace qv::mcp::protocol {

nlohmann::json text_content(std::string text) {
  nlohmann::json item = nlohmann::json::object();
  item["type"] = "text";
  item["text"] = std::move(text);
  nlohmann::json result = nlohmann::json::object();
  result["content"] = nlohmann::json::array({std::move(item)});
  return result;
}

// A value that cannot be written out gives a wrapper with empty text, so the caller sees no
// exception.
nlohmann::json json_content(const nlohmann::json& value) {
  std::string text;
  try {
    text = json::dump_pretty(value);
  } catch (const std::exception&) {
    text.clear();
  }
  return text_content(std::move(text));
}

// The pointer leads into `result` itself, so it must not be used after that value is changed or
// destroyed. Any other shape gives null.
const std::string* first_text(const nlohmann::json& result) {
  if (!result.is_object()) return nullptr;
  const auto content = result.find("content");
  if (content == result.end() || !content->is_array() || content->empty() || !content->front().is_object()) {
    return nullptr;
  }
  const auto text = content->front().find("text");
  return text != content->front().end() && text->is_string() ? &text->get_ref<const std::string&>() : nullptr;
}

nlohmann::json McpTool::to_json() const {
  nlohmann::json record = nlohmann::json::object();
  record["name"] = std::string(name);
  record["description"] = std::string(description);
  record["inputSchema"] = input_schema;
  return record;
}

}  // namespace qv::mcp::protocol
