#pragma once
// The answer form every tool gives to "tools/call": one text item, `isError` only on failures.
#include <nlohmann/json_fwd.hpp>

#include <string>

namespace qv::mcp::protocol {

// The tool result whose one content item holds `text`.
nlohmann::json text_content(std::string text);
// `value` as pretty JSON in a tool result; a value that cannot be written gives an empty text.
nlohmann::json json_content(const nlohmann::json& value);
// The text of a result's first content item, or nullptr when it has none.
const std::string* first_text(const nlohmann::json& result);

}  // namespace qv::mcp::protocol
