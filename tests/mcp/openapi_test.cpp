/*
 * Checks three things: the generated OpenAPI document, the summary taken from a tool description,
 * and the translation of a tool outcome into an HTTP status and body. The first test walks the
 * tool catalogue in step with the document, so a tool added there is covered without touching the
 * loop, while a few named tools get exact expectations. The other tests feed fixed inputs and need
 * no catalogue.
 */
#include "mcp/openapi.h"

#include "mcp/catalogue.h"
#include "mcp/protocol.h"

#include <gtest/gtest.h>

namespace qv::mcp::openapi {
namespace {

// A name the catalogue lacks gives a JSON null instead of an exception.
nlohmann::json input_schema_of(const std::string& name) {
  for (const auto& tool : tools::all_tools()) {
    if (tool.name == name) return tool.input_schema;
  }
  return nullptr;
}

TEST(OpenApiTest, DescribesOnePostPathPerToolWithTheServerPort) {
  const nlohmann::json document = generate(8123);
  EXPECT_EQ(document["openapi"], "3.0.0");
  EXPECT_EQ(document["servers"],
            nlohmann::json::parse(R"([{"description":"Local Quorvane instance","url":"http://localhost:8123"}])"));
  EXPECT_EQ(document["components"]["securitySchemes"],
            nlohmann::json::parse(R"({"bearer":{"scheme":"bearer","type":"http"},
                                      "token":{"in":"query","name":"token","type":"apiKey"}})"));
  EXPECT_EQ(document["security"], nlohmann::json::parse(R"([{"bearer":[]},{"token":[]}])"));
  // Equal counts, together with the lookup of each tool's path below, rule out surplus paths as
  // well as missing ones, given distinct tool names.
  ASSERT_EQ(document["paths"].size(), tools::kCatalogueSize);
  for (const auto& tool : tools::all_tools()) {
    const auto& path = document["paths"]["/tools/" + std::string(tool.name)];
    ASSERT_EQ(path.size(), 1u) << tool.name;
    const auto& post = path["post"];
    EXPECT_EQ(post["operationId"], tool.name);
    // An absent `required` list and an empty one both mean that the caller may leave the body out.
    const bool required = tool.input_schema.contains("required") && !tool.input_schema["required"].empty();
    EXPECT_EQ(post["requestBody"]["required"], required) << tool.name;
    EXPECT_EQ(post["responses"], nlohmann::json::parse(R"({
        "200":{"content":{"application/json":{"schema":{"additionalProperties":true,"type":"object"}}},
               "description":"Tool result"},
        "400":{"description":"Bad request / unknown tool"},
        "500":{"description":"Tool execution error"}})"))
        << tool.name;
  }
  const auto schema_of = [&](const std::string& tool) {
    return document["paths"]["/tools/" + tool]["post"]["requestBody"]["content"]["application/json"]["schema"];
  };
  // A schema that needs no rewriting for 3.0 must come through unchanged, unlike the ones below.
  EXPECT_EQ(schema_of("get_node_stats"), input_schema_of("get_node_stats"));
  // The 3.0 form of a type that admits null, and no empty `required` list, which 3.0 refuses.
  for (const std::string tool : {"update_node", "add_search_to_batch"}) {
    for (const std::string argument : {"range", "window"}) {
      // Starts from the catalogue's own property and replaces just the type and the null marker,
      // so every other key has to survive the conversion.
      nlohmann::json expected = input_schema_of(tool)["properties"][argument];
      expected["type"] = "object";
      expected["nullable"] = true;
      EXPECT_EQ(schema_of(tool)["properties"][argument], expected) << tool << " " << argument;
    }
  }
  EXPECT_EQ(schema_of("list_markers"),
            nlohmann::json::parse(R"({"properties":{"session_id":{"type":"string"}},"type":"object"})"));
  EXPECT_EQ(document["paths"]["/tools/list_markers"]["post"]["requestBody"]["required"], false);
  EXPECT_EQ(document["paths"]["/tools/run_search"]["post"]["summary"],
            "Execute a search node and its children. Returns a run_id; poll get_run_status until the run is done.");
}

TEST(OpenApiTest, SummaryIsTheFirstLineCutToOneHundredTwentyCharacters) {
  // An empty description falls back to the tool name, but one that opens with a newline has an
  // empty first line and yields an empty summary. A carriage return before the newline is dropped
  // too.
  EXPECT_EQ(summary_of("n", ""), "n");
  EXPECT_EQ(summary_of("n", "\nsecond"), "");
  EXPECT_EQ(summary_of("n", "first\r\nsecond"), "first");
  const std::string dashes = [] {
    std::string text;
    for (int i = 0; i < 130; ++i) text += "\xE2\x80\x94";
    return text;
  }();
  // Each dash takes three bytes in UTF-8, so 120 characters are 360 of the 390 bytes. A limit
  // counted in bytes would keep 40 dashes.
  EXPECT_EQ(summary_of("n", dashes), dashes.substr(0, 360));
}

TEST(OpenApiTest, UnwrapsToolOutcomesForRestCallers) {
  struct Case {
    Result<nlohmann::json> outcome;
    int status;
    nlohmann::json body;
  };
  // Text that parses as JSON becomes the body itself, even a bare 42 or null. Other text, the
  // empty string included, is wrapped under `result`. A value without a text item passes through
  // whole.
  const std::vector<Case> cases = {
      {Error{"boom"}, 400, {{"error", "boom"}}},
      {protocol::text_content(R"({"a":1})"), 200, {{"a", 1}}},
      {protocol::text_content("plain prose"), 200, {{"result", "plain prose"}}},
      {protocol::text_content("42"), 200, 42},
      {protocol::text_content("null"), 200, nullptr},
      {protocol::text_content(""), 200, {{"result", ""}}},
      {nlohmann::json{{"content", nlohmann::json::array()}}, 200, {{"content", nlohmann::json::array()}}},
      {nlohmann::json("bare"), 200, "bare"},
  };
  for (const Case& c : cases) {
    const auto [status, body] = unwrap_result(c.outcome);
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(body, c.body);
  }
}

}  // namespace
}  // namespace qv::mcp::openapi
