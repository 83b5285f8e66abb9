/*
 * Turns the tool catalogue into the array of function definitions shown to the model. Each entry
 * passes one name test, against the caller's list if there is one and otherwise against the
 * default exclusions.
 */
#include "mcp/ollama/tool_defs.h"

#include "mcp/catalogue.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <string_view>

namespace qv::mcp::ollama {
namespace {

// A tool added to the catalogue is offered by default unless its name is also entered here.
constexpr std::string_view kNotOfferedByDefault[] = {
    "add_search",          "update_node",           "set_node_range",
    "set_node_window",     "set_node_context",      "clone_node",
    "delete_node",         "enable_node",           "set_replacement",
    "set_summary",         "add_transformation",    "move_transformation",
    "edit_transformation", "remove_transformation", "add_marker",
    "delete_marker",       "update_marker",         "add_chart",
    "add_graph",           "set_graph_config",      "focus_node",
    "add_search_to_batch",
};

template <typename Names>
bool contains(const Names& names, std::string_view name) {
  return std::find(std::begin(names), std::end(names), name) != std::end(names);
}

}  // namespace

nlohmann::json build_tool_defs(const std::optional<std::vector<std::string>>& allowed) {
  nlohmann::json defs = nlohmann::json::array();
  for (protocol::McpTool& tool : tools::all_tools()) {
    // The caller's list replaces the exclusions: naming "add_search" offers it, an empty list
    // offers nothing, and a name not in the catalogue has no effect.
    const bool offered = allowed ? contains(*allowed, tool.name) : !contains(kNotOfferedByDefault, tool.name);
    if (!offered) continue;
    defs.push_back({{"type", "function"},
                    {"function",
                     {{"name", std::string(tool.name)},
                      {"description", std::string(tool.description)},
                      {"parameters", std::move(tool.input_schema)}}}});
  }
  return defs;
}

}  // namespace qv::mcp::ollama
