#include "mcp/rpc.h"

#include "json/write.h"
#include "support/memory_prefs.h"
#include "test_runtime.h"

#include <gtest/gtest.h>

namespace qv::mcp {
namespace {

McpState make_state() {
  return McpState::create(
      std::make_shared<Guarded<regex_analysis::session::RegexAnalysisSessions>>(), qv::file_model::make_session(),
      std::make_shared<Guarded<regex_analysis::run_control::RunControlState>>(),
      std::make_shared<qv::testing::MemoryPrefsProvider>(), testing::test_runtime(), nullptr, 7447, "tok", false);
}

std::string reply_to(const McpState& state, std::string_view body) {
  auto request = protocol::read_request(body);
  if (!request.ok()) return json::dump_compact(protocol::parse_error_reply(request.error()));
  return json::dump_compact(tools::dispatch(state, *request));
}

TEST(McpMessagesTest, BodiesThatAreNotOneRequestGetAParseErrorWithANullId) {
  const auto state = make_state();
  struct Case {
    std::string body;
    std::string message_start;
  };
  const std::vector<Case> cases = {
      {"", "Parse error: EOF while parsing a value at line 1 column 0"},
      {"{\"jsonrpc\":\"2.0\",\"id\":1}", "Parse error: missing field `method`"},
      {"{\"jsonrpc\":\"2.0\",\"method\":\"a\",\"method\":\"b\"}", "Parse error: duplicate field `method`"},
      {"{\"method\":\"initialize\"}", "Parse error: missing field `jsonrpc`"},
      {"{\"jsonrpc\":\"2.0\",\"method\":7}", "Parse error: invalid type: integer `7`"},
      {"[{\"jsonrpc\":\"2.0\",\"method\":\"a\"},{\"jsonrpc\":\"2.0\",\"method\":\"b\"}]",
       "Parse error: invalid type: sequence, expected struct JsonRpcRequest"},
      {R"(["2.0",1,"initialize"])", "Parse error: invalid type: sequence, expected struct JsonRpcRequest"},
      {"{\"jsonrpc\":\"2.0\",\"method\":\"a\"} x", "Parse error: trailing characters at line 1 column 32"},
  };
  for (const Case& c : cases) {
    const auto reply = nlohmann::json::parse(reply_to(state, c.body));
    EXPECT_EQ(reply["id"], nullptr) << c.body;
    EXPECT_EQ(reply["error"]["code"], -32700) << c.body;
    EXPECT_EQ(reply["error"]["message"].get<std::string>().substr(0, c.message_start.size()), c.message_start)
        << c.body << " -> " << reply["error"]["message"];
    EXPECT_NE(reply["error"]["message"].get<std::string>().find(" at line "), std::string::npos);
  }
}

TEST(McpMessagesTest, AnswersTheProtocolMethods) {
  const auto state = make_state();
  EXPECT_EQ(
      reply_to(state, R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"1999"}})"),
      R"({"id":1,"jsonrpc":"2.0","result":{"capabilities":{"tools":{}},"protocolVersion":"2024-11-05","serverInfo":{"name":"quorvane","version":"2.0.2"}}})");
  EXPECT_EQ(reply_to(state, R"({"jsonrpc":"2.0","method":"notifications/initialized"})"), "null");
  EXPECT_EQ(reply_to(state, R"({"jsonrpc":"1.0","id":7,"method":"ping"})"),
            R"({"error":{"code":-32601,"message":"Method not found: ping"},"id":7,"jsonrpc":"2.0"})");
  EXPECT_EQ(reply_to(state, R"({"jsonrpc":"2.0","id":null,"method":"notifications/cancelled"})"),
            R"({"error":{"code":-32601,"message":"Method not found: notifications/cancelled"},"jsonrpc":"2.0"})");
  EXPECT_EQ(
      reply_to(state, R"({"jsonrpc":"2.0","id":"a","method":"tools/call","params":{"name":"zzz"}})"),
      R"({"id":"a","jsonrpc":"2.0","result":{"content":[{"text":"Unknown tool: zzz","type":"text"}],"isError":true}})");
  const auto list = nlohmann::json::parse(reply_to(state, R"({"jsonrpc":"2.0","id":2,"method":"tools/list"})"));
  ASSERT_EQ(list["result"]["tools"].size(), 51u);
  EXPECT_EQ(list["result"]["tools"][0].size(), 3u);
  EXPECT_EQ(list["result"]["tools"][50]["name"], "load_session");
}

}  // namespace
}  // namespace qv::mcp
