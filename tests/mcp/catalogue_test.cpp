/*
 * Guards the catalogue of tools that the server offers: names, order, argument schemas and
 * descriptions. Each test takes a fresh list from all_tools() and compares it with literals
 * written here or with golden files, so a changed tool has to be changed in both places. Schemas
 * are compared as compact JSON text, which makes key order and the exact form of the required list
 * part of what is checked. The last test shows that callers may alter the list they get without
 * affecting the next one.
 */
#include "mcp/catalogue.h"

#include "golden.h"
#include "json/write.h"

#include <gtest/gtest.h>

#include <set>

namespace qv::mcp::tools {
namespace {

std::string compact(const nlohmann::json& value) { return json::dump_compact(value); }

// The result refers into the vector passed in, so that vector has to outlive it; this is why the
// tests keep the list in a local variable. An absent name throws with the name as its text, which
// ends the test there.
const protocol::McpTool& tool_named(const std::vector<protocol::McpTool>& tools, std::string_view name) {
  for (const auto& tool : tools) {
    if (tool.name == name) return tool;
  }
  throw std::out_of_range(std::string(name));
}

TEST(CatalogueTest, HoldsTheFiftyOneToolsInTheirFixedOrder) {
  // The whole sequence is compared, so adding, removing or moving a tool means editing this list,
  // and a change in number also means changing kCatalogueSize.
  const std::vector<std::string_view> expected = {"set_context",
                                                  "get_context",
                                                  "get_selected_node",
                                                  "get_selected_capture",
                                                  "list_sessions",
                                                  "get_tree",
                                                  "get_results",
                                                  "set_table_columns",
                                                  "set_table_sort",
                                                  "get_node_stats",
                                                  "sample_results",
                                                  "test_regex",
                                                  "get_unique_values",
                                                  "get_numeric_stats",
                                                  "add_search",
                                                  "run_search",
                                                  "run_all_nodes",
                                                  "get_run_status",
                                                  "add_transformation",
                                                  "list_transformations",
                                                  "move_transformation",
                                                  "edit_transformation",
                                                  "remove_transformation",
                                                  "update_node",
                                                  "set_node_range",
                                                  "set_node_window",
                                                  "set_node_context",
                                                  "clone_node",
                                                  "delete_node",
                                                  "enable_node",
                                                  "focus_node",
                                                  "add_marker",
                                                  "list_markers",
                                                  "delete_marker",
                                                  "update_marker",
                                                  "set_replacement",
                                                  "set_summary",
                                                  "add_chart",
                                                  "add_graph",
                                                  "set_graph_config",
                                                  "list_batch_workspaces",
                                                  "add_search_to_batch",
                                                  "get_aggregate_results",
                                                  "get_chart_data",
                                                  "peek_file_lines",
                                                  "wait_until_idle",
                                                  "add_report",
                                                  "set_template_doc",
                                                  "generate_report",
                                                  "save_session",
                                                  "load_session"};
  const auto tools = all_tools();
  ASSERT_EQ(tools.size(), kCatalogueSize);
  // A vector that grows while it is filled usually ends with spare capacity, so equality here
  // holds the list to one exact reservation.
  EXPECT_EQ(tools.capacity(), kCatalogueSize);
  std::vector<std::string_view> names;
  names.reserve(tools.size());
  for (const auto& tool : tools) names.push_back(tool.name);
  EXPECT_EQ(names, expected);
  // The set drops repeats, so equal sizes mean unique names. The comparison above can't show this
  // by itself, since a name doubled in both lists would still match.
  EXPECT_EQ(std::set<std::string_view>(names.begin(), names.end()).size(), names.size());
}

TEST(CatalogueTest, SchemasMatchTheGoldenCompactTexts) {
  std::string lines;
  // One line per tool in catalogue order, so a golden mismatch points at the tool by name.
  for (const auto& tool : all_tools()) lines += std::string(tool.name) + " " + compact(tool.input_schema) + "\n";
  testing::expect_golden(lines, "catalogue_schemas.txt");
}

TEST(CatalogueTest, SchemasWriteTheirKeysInByteOrderAndKeepTheRequiredForms) {
  const auto tools = all_tools();
  // Keys appear in byte order at each level: properties, required, type outside, and description
  // before type inside.
  EXPECT_EQ(
      compact(tool_named(tools, "set_context").input_schema),
      R"({"properties":{"session_id":{"description":"Session ID from list_sessions","type":"string"}},"required":["session_id"],"type":"object"})");
  EXPECT_EQ(
      compact(tool_named(tools, "get_node_stats").input_schema),
      R"({"properties":{"node_id":{"type":"string"},"session_id":{"type":"string"}},"required":["node_id"],"type":"object"})");
  // Tools without arguments still carry an empty properties object, and leave required out
  // altogether.
  for (auto name :
       {"get_context", "get_selected_node", "get_selected_capture", "list_sessions", "list_batch_workspaces"}) {
    EXPECT_EQ(compact(tool_named(tools, name).input_schema), R"({"properties":{},"type":"object"})") << name;
  }
  size_t non_empty_required = 0, empty_required = 0, without_required = 0, with_session = 0;
  for (const auto& tool : tools) {
    const auto& schema = tool.input_schema;
    // The key is tested first because reading an absent key from a const JSON object is undefined.
    if (!schema.contains("required"))
      ++without_required;
    else if (schema["required"].empty())
      ++empty_required;
    else
      ++non_empty_required;
    if (schema["properties"].contains("session_id")) ++with_session;
  }
  // The three forms add up to the whole catalogue: 40 + 2 + 9 = 51. Making one argument mandatory
  // or optional can move a tool from one count to another.
  EXPECT_EQ(non_empty_required, 40u);
  EXPECT_EQ(empty_required, 2u);
  EXPECT_EQ(without_required, 9u);
  // An empty required list is written as [] and not dropped, so it stays distinct from the form
  // without the key, as in get_tree below.
  EXPECT_EQ(compact(tool_named(tools, "run_all_nodes").input_schema),
            R"({"properties":{"session_id":{"type":"string"}},"required":[],"type":"object"})");
  EXPECT_FALSE(tool_named(tools, "get_tree").input_schema.contains("required"));
  // An argument an agent may send as null says so in its type, as JSON Schema validators read it.
  for (auto name : {"update_node", "add_search_to_batch"}) {
    for (auto argument : {"range", "window"}) {
      const auto& schema = tool_named(tools, name).input_schema["properties"][argument];
      // Arrays compare in order, so object has to come before null in the type list.
      EXPECT_EQ(schema["type"], nlohmann::json::parse(R"(["object","null"])")) << name << " " << argument;
      // nullable is an OpenAPI keyword that plain JSON Schema doesn't define, so it couldn't stand
      // in for null in the type.
      EXPECT_FALSE(schema.contains("nullable")) << name << " " << argument;
    }
  }
  // That leaves 51 - 42 = 9 tools that take no session_id.
  EXPECT_EQ(with_session, 42u);
  // params is itself an object schema, hence the second properties level. The counts catch a
  // parameter added to or lost from either tool.
  EXPECT_EQ(tool_named(tools, "add_transformation").input_schema["properties"]["params"]["properties"].size(), 38u);
  EXPECT_EQ(tool_named(tools, "edit_transformation").input_schema["properties"]["params"]["properties"].size(), 10u);
}

TEST(CatalogueTest, DescriptionsComeBackByteForByte) {
  const auto tools = all_tools();
  EXPECT_EQ(tool_named(tools, "get_context").description, "Return the current active session context.");
  // The dash is spelled as its three UTF-8 bytes, so the check doesn't depend on the encoding of
  // the source.
  EXPECT_EQ(tool_named(tools, "get_unique_values").description,
            "Count the distinct values of a capture group across all results in a node. Returns the top-N values "
            "sorted by frequency. Use this to understand what data looks like before writing transforms or filters "
            "\xE2\x80\x94 e.g. 'what port numbers appear?', 'what error types exist?'");
  // The space before the line break belongs to the text and must survive trimming by an editor.
  EXPECT_NE(tool_named(tools, "get_tree").description.find("and states. \nTOKEN COST WARNING:"), std::string::npos);
  const std::string_view transformations = tool_named(tools, "add_transformation").description;
  // The description shows the same mapping twice: here with real line breaks, and in the next
  // check with a backslash followed by n. Both spellings have to be kept apart when the text is
  // edited.
  EXPECT_NE(transformations.find("'0=MRd32\n2=MRd64\n4=MWr32\n6=MWr64'"), std::string::npos);
  EXPECT_NE(transformations.find("'0=MRd32\\n2=MRd64\\n4=MWr32\\n6=MWr64'"), std::string::npos);
  std::string descriptions;
  // Each tool gives its name, its description and a blank line, so the golden file stays readable
  // and also fixes the order.
  for (const auto& tool : tools) descriptions += std::string(tool.name) + "\n" + std::string(tool.description) + "\n\n";
  testing::expect_golden(descriptions, "catalogue_descriptions.txt");
}

TEST(CatalogueTest, EachCallReturnsAnIndependentCopy) {
  auto first = all_tools();
  // The first tool is set_context, whose only property is session_id. Emptying it here and finding
  // it again in the second list shows that the schema isn't shared between calls.
  first.front().input_schema["properties"].clear();
  first.pop_back();
  const auto second = all_tools();
  ASSERT_EQ(second.size(), kCatalogueSize);
  EXPECT_TRUE(second.front().input_schema["properties"].contains("session_id"));
  // Fifteen characters is the length of the expected opening, so this checks only that description
  // is the first key written.
  EXPECT_EQ(compact(second.front().to_json()).substr(0, 15), R"({"description":)");
}

}  // namespace
}  // namespace qv::mcp::tools
