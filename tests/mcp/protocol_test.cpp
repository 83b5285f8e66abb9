/*
 * Pins the envelope that the two content builders put around a tool's answer, comparing exact text
 * so that key order and layout count as well as values.
 */
#include "mcp/protocol.h"

#include "json/write.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace qv::mcp::protocol {
namespace {

TEST(ToolResult, TextContentIsOneTextItemWithoutErrorFlag) {
  const auto result = text_content("x");
  EXPECT_EQ(json::dump_compact(result), R"({"content":[{"text":"x","type":"text"}]})");
}

TEST(ToolResult, JsonContentWritesThePrettyFormWithSortedKeys) {
  struct Case {
    nlohmann::json value;
    std::string text;
  };
  // In the last case `z` is given before `b` yet is written after it, and the empty array stays on
  // one line while filled objects are spread out.
  const Case cases[] = {
      {nlohmann::json::object(), "{}"},
      {{{"a", 1}}, "{\n  \"a\": 1\n}"},
      {{{"z", nlohmann::json::array()}, {"b", {{"y", 1.5}}}}, "{\n  \"b\": {\n    \"y\": 1.5\n  },\n  \"z\": []\n}"},
  };
  for (const auto& c : cases) {
    const auto result = json_content(c.value);
    EXPECT_FALSE(result.contains("isError"));
    EXPECT_EQ(result["content"][0]["text"], c.text);
    EXPECT_EQ(result["content"][0]["type"], "text");
  }
}

}  // namespace
}  // namespace qv::mcp::protocol
