/*
 * Drives JSON-RPC text through the request reader, the dispatcher and the reply writer without an
 * HTTP server, and checks the text that comes out. A body that cannot be read becomes a parse
 * error before dispatch; a readable one is dispatched against a newly made state. Batches take a
 * separate route that yields refusals. Replies are compared as exact strings where key order or
 * the spelling of an id matters, and as parsed JSON where a few fields are enough.
 */
#include "mcp/rpc.h"

#include "json/write.h"
#include "support/memory_prefs.h"
#include "test_runtime.h"

#include <gtest/gtest.h>

namespace qv::mcp {
namespace {

// Each call makes a new session registry, run-control state and in-memory preferences, so a
// session opened by one test is unknown to the next.
McpState make_state() {
  return McpState::create(std::make_shared<regex_analysis::SessionRegistry>(), qv::file_model::make_session(),
                          std::make_shared<Guarded<regex_analysis::run_control::RunControlState>>(),
                          std::make_shared<qv::testing::MemoryPrefsProvider>(), testing::test_runtime(), nullptr, 7447,
                          "tok", false);
}

// A JSON null from the dispatcher means that nothing is to be sent, and is shown as "null" so the
// tables can expect it. The id goes to the writer separately from the reply, taken from the
// request that was read.
std::string reply_to(const McpState& state, std::string_view body) {
  auto request = protocol::read_request(body);
  if (!request.ok()) return json::dump_compact(protocol::parse_error_reply(request.error()));
  const nlohmann::json reply = tools::dispatch(state, *request);
  return reply.is_null() ? "null" : protocol::write_reply(reply, request->id);
}

TEST(McpMessagesTest, BodiesThatAreNotOneRequestGetAParseErrorWithANullId) {
  const auto state = make_state();
  struct Case {
    std::string body;
    std::string message_start;
  };
  // Columns count from 1: in the last body the closing brace is character 30, the space 31 and the
  // stray `x` 32. The empty body reports column 0, as nothing was read.
  const std::vector<Case> cases = {
      {"", "Parse error: EOF while parsing a value at line 1 column 0"},
      {"{\"jsonrpc\":\"2.0\",\"id\":1}", "Parse error: missing field `method`"},
      {"{\"jsonrpc\":\"2.0\",\"method\":\"a\",\"method\":\"b\"}", "Parse error: duplicate field `method`"},
      {"{\"method\":\"initialize\"}", "Parse error: missing field `jsonrpc`"},
      {"{\"jsonrpc\":\"2.0\",\"method\":7}", "Parse error: invalid type: integer `7`"},
      {R"(["2.0",1,"initialize"])", "Parse error: invalid type: sequence, expected struct JsonRpcRequest"},
      {"{\"jsonrpc\":\"2.0\",\"method\":\"a\"} x", "Parse error: trailing characters at line 1 column 32"},
  };
  for (const Case& c : cases) {
    const auto reply = nlohmann::json::parse(reply_to(state, c.body));
    EXPECT_EQ(reply["id"], nullptr) << c.body;
    EXPECT_EQ(reply["error"]["code"], -32700) << c.body;
    // Compares just as much of the message as the table gives, so most cases can leave out the
    // position.
    EXPECT_EQ(reply["error"]["message"].get<std::string>().substr(0, c.message_start.size()), c.message_start)
        << c.body << " -> " << reply["error"]["message"];
    // The position must still be there, whatever the case left out.
    EXPECT_NE(reply["error"]["message"].get<std::string>().find(" at line "), std::string::npos);
  }
}

TEST(McpMessagesTest, AnswersTheProtocolMethods) {
  const auto state = make_state();
  struct Case {
    std::string request;
    std::string reply;
  };
  // The server answers with its own protocol version, whatever the client offers. `jsonrpc` has to
  // be present, but "1.0" is accepted. Ids come back exactly as spelled: 184467440737095516160 is
  // ten times 2^64, too big for a 64-bit integer, and -0.50e1 must not turn into -5.0. Leaving out
  // the id silences even `tools/list`, so it is the missing id, not the method name, that makes a
  // notification. The unknown session is reported inside `result` with `isError`, not as a
  // protocol error.
  const std::vector<Case> cases = {
      {R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"1999"}})",
       R"({"id":1,"jsonrpc":"2.0","result":{"capabilities":{"tools":{}},"protocolVersion":"2024-11-05","serverInfo":{"name":"quorvane","version":"2.0.2"}}})"},
      {R"({"jsonrpc":"1.0","id":7,"method":"ping"})", R"({"id":7,"jsonrpc":"2.0","result":{}})"},
      {R"({"jsonrpc":"2.0","id":"p","method":"ping","params":{}})", R"({"id":"p","jsonrpc":"2.0","result":{}})"},
      {R"({"jsonrpc":"2.0","id":8,"method":"resources/list"})",
       R"({"error":{"code":-32601,"message":"Method not found: resources/list"},"id":8,"jsonrpc":"2.0"})"},
      // Notifications, known or not, get no reply at all.
      {R"({"jsonrpc":"2.0","method":"notifications/initialized"})", "null"},
      {R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":3}})", "null"},
      {R"({"jsonrpc":"2.0","method":"notifications/roots/list_changed"})", "null"},
      // A null id is no notification: the reply has no id.
      {R"({"jsonrpc":"2.0","id":null,"method":"ping"})", R"({"jsonrpc":"2.0","result":{}})"},
      {R"({"jsonrpc":"2.0","id":184467440737095516160,"method":"ping"})",
       R"({"id":184467440737095516160,"jsonrpc":"2.0","result":{}})"},
      {R"({"jsonrpc":"2.0","id":-0.50e1,"method":"ping"})", R"({"id":-0.50e1,"jsonrpc":"2.0","result":{}})"},
      {R"({"jsonrpc":"2.0","method":"tools/list"})", "null"},
      // A call that names no tool of the catalogue is the caller's error; a failing tool is not.
      {R"({"jsonrpc":"2.0","id":"a","method":"tools/call","params":{"name":"zzz"}})",
       R"({"error":{"code":-32602,"message":"Unknown tool: zzz"},"id":"a","jsonrpc":"2.0"})"},
      {R"({"jsonrpc":"2.0","id":2,"method":"tools/call"})",
       R"({"error":{"code":-32602,"message":"Missing params"},"id":2,"jsonrpc":"2.0"})"},
      {R"({"jsonrpc":"2.0","id":3,"method":"tools/call","params":{"name":4}})",
       R"({"error":{"code":-32602,"message":"Missing tool name"},"id":3,"jsonrpc":"2.0"})"},
      {R"({"jsonrpc":"2.0","id":4,"method":"tools/call","params":{"name":"get_tree","arguments":{"session_id":"ra_9"}}})",
       R"({"id":4,"jsonrpc":"2.0","result":{"content":[{"text":"Session 'ra_9' not found","type":"text"}],"isError":true}})"},
  };
  for (const Case& c : cases) EXPECT_EQ(reply_to(state, c.request), c.reply) << c.request;
  const auto list = nlohmann::json::parse(reply_to(state, R"({"jsonrpc":"2.0","id":2,"method":"tools/list"})"));
  // Stops the test on a wrong count, so the indexing below stays in range. Adding or removing a
  // tool means changing this number and the last index, 50.
  ASSERT_EQ(list["result"]["tools"].size(), 51u);
  EXPECT_EQ(list["result"]["tools"][0].size(), 3u);
  EXPECT_EQ(list["result"]["tools"][50]["name"], "load_session");
}

TEST(McpMessagesTest, ABatchIsRefusedForEachIdItHolds) {
  // Ends each refusal with a newline, so one string comparison covers their number, order and
  // text.
  const auto refusals = [](std::string_view body) {
    std::string out;
    for (const std::string& reply : protocol::batch_refusal(body)) out += reply + "\n";
    return out;
  };
  // Keys are written in sorted order, so `error` comes first and each expected reply can be built
  // by appending its id to this shared start.
  const std::string refusal =
      R"("error":{"code":-32600,"message":"Invalid Request: JSON-RPC batches are not accepted; send each message in a POST of its own"})";
  // Five elements give three refusals: the message without an id and the bare 7 are passed over,
  // while an object with an id is answered even if it has no method. The id 1.0e30 keeps its
  // spelling here too.
  EXPECT_EQ(
      refusals(R"([{"jsonrpc":"2.0","id":1,"method":"a"},{"jsonrpc":"2.0","method":"n"},{"id":"b"},7,{"id":1.0e30}])"),
      "{" + refusal + R"(,"id":1,"jsonrpc":"2.0"})" + "\n{" + refusal + R"(,"id":"b","jsonrpc":"2.0"})" + "\n{" +
          refusal + R"(,"id":1.0e30,"jsonrpc":"2.0"})" + "\n");
  // An empty batch has no id to answer, yet still gets one refusal, with a null id.
  EXPECT_EQ(refusals("[]"), "{" + refusal + R"(,"id":null,"jsonrpc":"2.0"})" + "\n");
  // A single request is no batch, so it produces no refusal and is left to the normal route.
  EXPECT_EQ(refusals(R"({"jsonrpc":"2.0","id":1,"method":"a"})"), "");
  EXPECT_EQ(refusals("[1,"), "");  // not JSON: the parse error answers it
}

}  // namespace
}  // namespace qv::mcp
