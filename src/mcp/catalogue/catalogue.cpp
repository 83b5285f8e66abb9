/*
 * Joins five groups of constant entries into one list of tools, turning each schema from text into
 * a JSON value on the way. The list is built on the first call of all_tools and kept for the life
 * of the program; callers get copies, so their changes do not reach the stored one.
 */
#include "mcp/catalogue.h"

#include "mcp/catalogue/catalogue_entry.h"

#include <nlohmann/json.hpp>

namespace qv::mcp::tools {
namespace {

std::vector<protocol::McpTool> build_catalogue() {
  using namespace catalogue;
  std::vector<protocol::McpTool> tools;
  // Saves reallocations and checks nothing: a group that gains or loses an entry changes the
  // length of the list without an error here, so the constant has to be kept in step by hand.
  tools.reserve(kCatalogueSize);
  // The order of these functions, and of the entries inside each, is the order of the catalogue.
  // Moving a group renumbers the tools: the first group holds positions 1 to 14 and the last one
  // 38 to 51.
  for (auto group : {context_and_inspection_entries, search_and_run_entries, transformation_entries,
                     node_editing_entries, chart_file_and_report_entries}) {
    for (const Entry& entry : group()) {
      // Parsing throws on malformed JSON, so one bad schema stops the whole catalogue from being
      // built, not just its own tool.
      tools.push_back({entry.name, entry.description, nlohmann::json::parse(entry.schema_json)});
    }
  }
  return tools;
}

}  // namespace

std::vector<protocol::McpTool> all_tools() {
  // Initialisation of a local static runs once even when several threads arrive together; the
  // others wait for it. If building throws, the static stays uninitialised and the next call tries
  // again.
  static const std::vector<protocol::McpTool> catalogue = build_catalogue();
  return catalogue;
}

}  // namespace qv::mcp::tools
