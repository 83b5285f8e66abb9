#pragma once
// One record of the tool catalogue, which the tool list, the REST description and the assistant
// all serve.
#include <nlohmann/json.hpp>

#include <string_view>

namespace qv::mcp::protocol {

// One catalogue record. Names and descriptions are program constants; the schema is built anew
// for every request of the catalogue.
struct McpTool {
  std::string_view name;
  std::string_view description;
  nlohmann::json input_schema;

  // `description`, `inputSchema`, `name`.
  nlohmann::json to_json() const;
  bool operator==(const McpTool&) const = default;
};

}  // namespace qv::mcp::protocol
