#pragma once
// A tool call that must be refused, and the error it must answer.
#include <nlohmann/json.hpp>

#include <string>

namespace qv::mcp::testing {

struct ToolRefusal {
  std::string tool;
  nlohmann::json args;
  std::string error;
};

}  // namespace qv::mcp::testing
