#pragma once
// Tool calls that a model wrote into its reply's text instead of the function-calling fields.
// Three written forms are tried in order, and the first that yields a call wins:
//   <function=name>{json}</function>          the tags are removed from the text shown
//   <tool_call>{"name":…,"arguments":…}</tool_call>   likewise
//   name(key="v", n=5) at the start of a line, for a fixed set of tool names; the line stays
#include <nlohmann/json.hpp>

#include <string>
#include <string_view>
#include <vector>

namespace qv::mcp::ollama {

struct TextToolCalls {
  std::string remaining_text;  // trimmed at both ends, also when nothing was found
  // Each {"function": {"name", "arguments"}}, as native calls are read.
  std::vector<nlohmann::json> calls;
};

TextToolCalls extract_text_tool_calls(std::string_view text);

}  // namespace qv::mcp::ollama
