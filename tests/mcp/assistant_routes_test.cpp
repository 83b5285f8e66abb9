/*
 * Exercises the assistant's HTTP routes end to end: a running server listens on loopback, raw
 * connections send hand-built requests, and a scripted fake model server plays the model. The
 * fixture keeps the shared sessions, the open log file and the server state, so a test can compare
 * what the client received, what the model was sent, and what stayed behind in the analysis tree
 * and the history file. A test scripts the model's replies before it posts, because the server
 * uses them up during the conversation. The model's address travels with the request, in the body
 * or in the query.
 */
#include "fake_model_server.h"
#include "file_model/buffer_manager.h"
#include "mcp/server.h"
#include "raw_http.h"
#include "support/eventually.h"
#include "support/memory_prefs.h"
#include "support/scoped.h"
#include "test_runtime.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <thread>

namespace qv::mcp {
namespace {

using namespace std::chrono_literals;
using testing::FakeModelServer;
using testing::RawConnection;
using testing::ScriptedTurn;

constexpr const char* kAssistantToken = "assistant-test-token";

// The tool server on a free loopback port, over one open log file with one analysis session.
class AssistantRoutesTest : public ::testing::Test {
 protected:
  // Session and file are registered before the launch, so no request can meet a half-prepared
  // state. The two ERROR lines in the log are what the search results in the chat test count on.
  void SetUp() override {
    qv::testing::write_file(dir_ / "app.log", "start\nERROR disk full\nok\nERROR net down\nend\n");
    session_id_ = sessions_->lock_ignoring_poison()->create_session("file_1");
    files_->lock_ignoring_poison()->insert(
        "file_1", std::move(qv::file_model::BufferManager::open("file_1", dir_ / "app.log")).value());
    // Places the session file in dir_, the same directory in which history_lines() looks for the
    // conversation history.
    sessions_->lock_ignoring_poison()->get_session_mut(session_id_)->tree.session_file_path =
        (dir_ / "app.qvfilter").string();
    // Short enough that a reply delayed by 1200 ms spans several keep-alive intervals.
    state_.set_stream_keep_alive(200ms);
    auto launched = server::RunningServer::launch(state_);
    ASSERT_TRUE(launched.ok()) << launched.error();
    server_ = std::move(launched).value();
    ASSERT_EVENTUALLY(RawConnection(state_.port()).connected(), 5s);
  }
  // Stops the server while all members still exist. model_ is declared last and therefore
  // destroyed first, so a server still running at that point could be talking to a model that is
  // gone.
  void TearDown() override { server_->stop(); }

  // Writes a POST of the JSON body with the token; the answer is left to read.
  static void send_post(RawConnection& connection, const std::string& path, const nlohmann::json& body) {
    // Serialised once, so that Content-Length is the byte count of exactly the text that is sent.
    const std::string text = body.dump();
    connection.send(
        fmt::format("POST {} HTTP/1.1\r\nAuthorization: Bearer {}\r\nContent-Type: application/json\r\n"
                    "Content-Length: {}\r\n\r\n{}",
                    path, kAssistantToken, text.size(), text));
  }
  testing::RawResponse post(const std::string& path, const nlohmann::json& body) {
    RawConnection connection(state_.port());
    send_post(connection, path, body);
    return connection.read_response();
  }
  // The target goes into the request line verbatim, so callers must percent-encode whatever needs
  // it.
  testing::RawResponse get(const std::string& target) {
    RawConnection connection(state_.port());
    connection.send(fmt::format("GET {} HTTP/1.1\r\nAuthorization: Bearer {}\r\n\r\n", target, kAssistantToken));
    return connection.read_response();
  }

  struct Stream {
    std::vector<nlohmann::json> events;
    int keep_alives = 0;
    std::string head;
  };
  // Reads a whole stream response: its events in order and its keep-alive comments.
  Stream stream(const nlohmann::json& body, std::chrono::milliseconds limit = 10s) {
    RawConnection connection(state_.port());
    send_post(connection, "/ollama/stream", body);
    // The zero-length chunk is how HTTP chunked encoding marks the end of the body, so reading
    // stops there and need not wait for the connection to close.
    const std::string raw = connection.read_until("\r\n0\r\n\r\n", limit);
    Stream out;
    out.head = raw.substr(0, raw.find("\r\n\r\n"));
    size_t at = 0;
    while (at < raw.size()) {
      size_t end = raw.find('\n', at);
      // A last line without a newline runs to the end of the text; at then moves past the size and
      // the loop ends.
      if (end == std::string::npos) end = raw.size();
      std::string line = raw.substr(at, end - at);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (line.rfind("data: ", 0) == 0) out.events.push_back(nlohmann::json::parse(line.substr(6)));
      if (line == ":") ++out.keep_alives;
      at = end + 1;
    }
    return out;
  }

  // Returns the texts in file order, and an empty list if the file does not exist. Each line must
  // be a JSON object with a string under "originalText"; anything else throws and fails the test.
  std::vector<std::string> history_lines() {
    std::ifstream in(dir_ / (session_id_ + ".llmhistory.jsonl"));
    std::vector<std::string> texts;
    for (std::string line; std::getline(in, line);) texts.push_back(nlohmann::json::parse(line)["originalText"]);
    return texts;
  }

  // Without turns the max_iterations key is left out entirely, so the server's own default
  // applies; 0 is sent as a real limit. The extra braces around the message make it an array of
  // one object.
  nlohmann::json chat_body(const std::string& question, std::optional<uint64_t> turns = std::nullopt) {
    nlohmann::json body = {{"model", "qwen2.5:7b"},
                           {"ollama_url", model_.url()},
                           {"messages", {{{"role", "user"}, {"content", question}}}}};
    if (turns) body["max_iterations"] = *turns;
    return body;
  }

  qv::testing::ScopedTempDir dir_;
  SharedSessions sessions_ = std::make_shared<regex_analysis::SessionRegistry>();
  qv::file_model::SessionHandle files_ = qv::file_model::make_session();
  // Built from sessions_ and files_, so it has to be declared after them: members are initialised
  // in declaration order. The tests keep using the same two objects to look at what the server
  // changed.
  McpState state_ =
      McpState::create(sessions_, files_, std::make_shared<Guarded<regex_analysis::run_control::RunControlState>>(),
                       std::make_shared<qv::testing::MemoryPrefsProvider>(), testing::test_runtime(), nullptr,
                       testing::free_port(), kAssistantToken, false);
  std::unique_ptr<server::RunningServer> server_;
  std::string session_id_;
  FakeModelServer model_;
};

TEST_F(AssistantRoutesTest, ModelsArePassedThroughAndFailuresAnswerTheirStatus) {
  const auto listed = get("/ollama/models?url=" + model_.url());
  EXPECT_EQ(listed.status, 200);
  EXPECT_EQ(nlohmann::json::parse(listed.body)["models"][1]["name"], "llama3.2:3b");

  const auto refused = get("/ollama/models?url=http://10.1.2.3:11434");
  EXPECT_EQ(refused.status, 403);
  EXPECT_EQ(nlohmann::json::parse(refused.body)["error"],
            "Ollama URL 'http://10.1.2.3:11434' is not local. Enable \"Allow non-local Ollama servers\" in Preferences "
            "→ MCP Server to use this URL.");

  model_.set_tags("not json");
  const auto unreadable = get("/ollama/models?url=" + model_.url());
  EXPECT_EQ(unreadable.status, 502);
  EXPECT_EQ(nlohmann::json::parse(unreadable.body)["error"].get<std::string>().rfind("Ollama response error: ", 0), 0u);

  // The port number is free and nothing is started on it, so the connection attempt fails.
  const std::string closed = "http://127.0.0.1:" + std::to_string(testing::free_port());
  const auto unreachable = get("/ollama/models?url=" + closed);
  EXPECT_EQ(unreachable.status, 502);
  EXPECT_EQ(
      nlohmann::json::parse(unreachable.body)["error"].get<std::string>().rfind("Cannot reach Ollama at " + closed, 0),
      0u);
}

TEST_F(AssistantRoutesTest, FileUrlsAreNeverReadWhateverTheFlag) {
  qv::testing::write_file(dir_ / "secret.txt", "TOP-SECRET-MARKER");
  for (const bool allow : {false, true}) {
    state_.set_allow_non_local_ollama(allow);
    // %23 is an encoded '#'. Once decoded, anything appended to the URL falls into the fragment
    // and the path still names the marker file. The host is localhost, so the local-host check
    // alone would let the URL pass even with the flag off.
    const auto answer = get("/ollama/models?url=file://localhost" + (dir_ / "secret.txt").string() + "%23");
    EXPECT_EQ(answer.status, 502) << allow;
    EXPECT_EQ(answer.body.find("TOP-SECRET"), std::string::npos) << answer.body;
    EXPECT_NE(answer.body.find("only http and https"), std::string::npos) << answer.body;
  }
}

TEST_F(AssistantRoutesTest, AChatRunsToolsUntilTheModelAnswersInProse) {
  // Each entry is one model reply, used in order. The last tool call passes its arguments as the
  // string "{}" instead of an object, to show that both forms are accepted.
  model_.script({
      {testing::calls_reply({{"list_sessions", nlohmann::json::object()}})},
      {testing::calls_reply({{"add_search", {{"parent_id", "root"}, {"pattern", "ERROR (\\w+)"}}}})},
      // The history node took the tree's first id.
      {testing::calls_reply({{"run_search", {{"node_id", "node_2"}}}})},
      {testing::calls_reply({{"wait_until_idle", "{}"}})},
      {testing::text_reply("Two errors: disk and net.")},
  });
  nlohmann::json body = chat_body("Find the errors");
  body["session_id"] = session_id_;
  const auto answer = post("/ollama/chat", body);
  ASSERT_EQ(answer.status, 200) << answer.body;
  const auto chat = nlohmann::json::parse(answer.body);
  EXPECT_EQ(chat["content"], "Two errors: disk and net.");
  EXPECT_EQ(chat["model"], "qwen2.5:7b");
  // Five model requests were made but four tool calls, and the closing prose reply is not counted.
  EXPECT_EQ(chat["iterations"], 4);
  ASSERT_EQ(chat["tool_calls_made"].size(), 4u);
  EXPECT_NE(chat["tool_calls_made"][0]["result"].get<std::string>().find(session_id_), std::string::npos);
  EXPECT_EQ(chat["tool_calls_made"][1]["tool"], "add_search");
  EXPECT_EQ(chat["tool_calls_made"][1]["args"]["pattern"], "ERROR (\\w+)");
  EXPECT_NE(chat["tool_calls_made"][2]["result"].get<std::string>().find("\"run_id\""), std::string::npos);
  // The arguments are reported as the model wrote them: the string stays a string.
  EXPECT_EQ(chat["tool_calls_made"][3]["args"], "{}");

  {
    // The block limits how long the session lock is held; it is released before the model's
    // requests and the history are examined.
    auto sessions = sessions_->lock_ignoring_poison();
    const auto& tree = sessions->get_session_mut(session_id_)->tree;
    const auto& first = tree.find_node("root")->children.front();
    EXPECT_EQ(tree.find_node(first)->node_kind, regex_analysis::model::NodeKind::LlmHistory);
    const auto* search = tree.find_node("node_2");
    ASSERT_NE(search, nullptr);
    EXPECT_TRUE(search->mcp_created);
    ASSERT_EQ(search->results.size(), 2u);
    // The pattern matches "ERROR disk" and "ERROR net" in file order, so the second result
    // captures "net".
    EXPECT_EQ(search->results[1].capture(1), "net");
  }

  const auto requests = model_.requests();
  ASSERT_EQ(requests.size(), 5u);
  EXPECT_EQ(requests[0]["stream"], false);
  EXPECT_EQ(requests[0]["messages"][0]["role"], "system");
  EXPECT_EQ(requests[0]["messages"][1]["content"], "Find the errors");
  // The same 29 tools that build_tool_defs gives by default, so a change to that set changes this
  // number. add_search is not among them, yet the scripted call to it was carried out.
  EXPECT_EQ(requests[0]["tools"].size(), 29u);
  EXPECT_EQ(requests[4]["tools"], requests[0]["tools"]);
  // The system and user messages, then an assistant reply and a tool result for each of four
  // rounds: 2 + 2 * 4 = 10. That order also puts the first tool result at index 3 of the second
  // request.
  EXPECT_EQ(requests[4]["messages"].size(), 2u + 2 * 4);
  EXPECT_EQ(requests[1]["messages"][3]["role"], "tool");
  // The token that guards this server must not leak into anything sent to the model.
  for (const auto& request : requests) EXPECT_EQ(request.dump().find(kAssistantToken), std::string::npos);

  const auto lines = history_lines();
  ASSERT_GE(lines.size(), 4u);
  EXPECT_EQ(lines.back(), "[assistant] Two errors: disk and net.");
  EXPECT_NE(std::find(lines.begin(), lines.end(), "[user] Find the errors"), lines.end());
  EXPECT_NE(std::find_if(lines.begin(), lines.end(),
                         [](const std::string& l) { return l.rfind("[tool:run_search] ", 0) == 0; }),
            lines.end());
}

TEST_F(AssistantRoutesTest, ChatLimitsAndFailures) {
  // A limit of zero is valid: the answer is an empty success, and the model is never contacted.
  const auto none = post("/ollama/chat", chat_body("hello", 0));
  ASSERT_EQ(none.status, 200);
  EXPECT_EQ(nlohmann::json::parse(none.body),
            nlohmann::json::parse(R"({"content":"","iterations":0,"model":"qwen2.5:7b","tool_calls_made":[]})"));
  EXPECT_EQ(model_.chat_count(), 0);

  // One reply with two calls. The unknown tool does not abort the chat; its error text becomes
  // that call's result. The count of 2 below matches the calls, not the limit of 1.
  model_.script({{testing::calls_reply({{"get_context", nullptr}, {"no_such_tool", nullptr}})}});
  const auto limited = nlohmann::json::parse(post("/ollama/chat", chat_body("loop", 1)).body);
  EXPECT_EQ(limited["content"], "");
  EXPECT_EQ(limited["iterations"], 2);
  EXPECT_EQ(limited["tool_calls_made"][1]["result"], "Tool error: Unknown tool: no_such_tool");

  // Failures on the model's side answer 500 here and carry its status and body in the message,
  // whereas the models route uses 502. A refused URL likewise gives 500 here and 403 there.
  model_.script({ScriptedTurn::failure(404, R"({"error":"model 'x' not found"})")});
  const auto missing = post("/ollama/chat", chat_body("hi"));
  EXPECT_EQ(missing.status, 500);
  EXPECT_EQ(nlohmann::json::parse(missing.body)["error"],
            R"(Ollama HTTP 404 Not Found: {"error":"model 'x' not found"})");

  nlohmann::json remote = chat_body("hi");
  remote["ollama_url"] = "http://10.1.2.3:11434";
  const auto refused = post("/ollama/chat", remote);
  EXPECT_EQ(refused.status, 500);
  EXPECT_NE(nlohmann::json::parse(refused.body)["error"].get<std::string>().find("is not local"), std::string::npos);

  EXPECT_EQ(post("/ollama/chat", {{"model", "m"}}).status, 422);
}

TEST_F(AssistantRoutesTest, TheStreamTellsEachTurnInOrder) {
  // Only the first reply carries token counts, so only one turn_stats event is expected. Its call
  // has no arguments at all, which the tool_start event reports as null.
  model_.script({
      {{{"message", {{"content", "Looking."}, {"tool_calls", {{{"function", {{"name", "list_sessions"}}}}}}}},
        {"prompt_eval_count", 100},
        {"eval_count", 120},
        {"total_duration", 2'400'000'000}}},
      {testing::calls_reply({{"run_search", {{"node_id", "root"}}}})},
      {testing::text_reply("Done.")},
  });
  nlohmann::json body = chat_body("Find the errors");
  body["session_id"] = session_id_;
  const Stream got = stream(body);
  EXPECT_NE(got.head.find("text/event-stream"), std::string::npos);
  std::vector<std::string> types;
  for (const auto& event : got.events) types.push_back(event["type"]);
  // changes_summary follows only the turn that ran a search; list_sessions changes nothing and
  // gets none.
  EXPECT_EQ(types,
            (std::vector<std::string>{"thinking", "turn_stats", "text_delta", "tool_start", "tool_done", "thinking",
                                      "tool_start", "tool_done", "changes_summary", "thinking", "text_delta", "done"}));
  // The duration is in nanoseconds: 2'400'000'000 becomes 2400 ms, 120 output tokens over 2.4 s
  // give 50 per second, and 100 + 120 gives the total of 220.
  EXPECT_EQ(got.events[1], nlohmann::json::parse(R"({"elapsed_ms":2400,"output_tokens":120,"prompt_tokens":100,
                                                     "tok_per_sec":50,"total_tokens":220,"type":"turn_stats"})"));
  EXPECT_EQ(got.events[2]["content"], "Looking.");
  EXPECT_EQ(got.events[3]["args"], nullptr);
  ASSERT_EQ(got.events.size(), 12u);
  const auto& change = got.events[8]["changes"][0];
  EXPECT_EQ(change["action"], "ran");
  EXPECT_EQ(change["icon"], "\u25B6");
  EXPECT_EQ(change["path"], nlohmann::json::array({"app.log"}));
  EXPECT_EQ(history_lines().back(), "[assistant] Done.");
}

TEST_F(AssistantRoutesTest, ASlowModelGetsKeepAlivesAndARefusedUrlOneError) {
  model_.script({{testing::text_reply("late"), 1200ms}});
  const Stream slow = stream(chat_body("hi"));
  // 1200 ms at one comment per 200 ms allows about six; asking for three leaves room for a slow
  // machine.
  EXPECT_GE(slow.keep_alives, 3);
  ASSERT_EQ(slow.events.size(), 3u);
  EXPECT_EQ(slow.events[2]["type"], "done");

  nlohmann::json remote = chat_body("hi");
  remote["ollama_url"] = "http://10.1.2.3:11434";
  const Stream refused = stream(remote);
  ASSERT_EQ(refused.events.size(), 1u);
  EXPECT_EQ(refused.events[0]["type"], "error");

  const Stream none = stream(chat_body("hi", 0));
  EXPECT_TRUE(none.events.empty());
  // The one request belongs to the slow stream, so the stream with a limit of zero made none.
  EXPECT_EQ(model_.chat_count(), 1);
}

TEST_F(AssistantRoutesTest, AClientThatLeavesStopsFurtherModelRequests) {
  // The delay keeps the first reply pending while the client disconnects. The further turns are
  // scripted so that a conversation that wrongly went on would find replies and raise the request
  // count.
  model_.script({{testing::calls_reply({{"get_context", nullptr}}), 1500ms},
                 {testing::calls_reply({{"get_context", nullptr}})},
                 {testing::text_reply("never")}});
  nlohmann::json body = chat_body("hi");
  body["session_id"] = session_id_;
  {
    RawConnection connection(state_.port());
    send_post(connection, "/ollama/stream", body);
    EXPECT_NE(connection.read_until("thinking").find("thinking"), std::string::npos);
    // Leaving before the model has been asked would test nothing, so the connection is held until
    // the first request has arrived.
    ASSERT_EVENTUALLY(model_.chat_count() == 1, 5s);
  }
  // The conversation ends with its connection; only then is the count of model requests final.
  ASSERT_EVENTUALLY(server_->open_connections() == 0, 10s);
  EXPECT_EQ(model_.chat_count(), 1);
  const auto lines = history_lines();
  EXPECT_NE(std::find(lines.begin(), lines.end(), "[user] hi"), lines.end());
  // The user's message was recorded, but the tool call in the late reply was never run.
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& l) { return l.rfind("[tool:get_context]", 0) == 0; }),
            0);
}

// This route answers with one JSON body and no earlier events, so the test can only watch the
// model's request count to know when to leave.
TEST_F(AssistantRoutesTest, AChatClientThatLeavesStopsFurtherModelRequests) {
  model_.script({{testing::calls_reply({{"get_context", nullptr}}), 1500ms},
                 {testing::calls_reply({{"get_context", nullptr}})},
                 {testing::text_reply("never")}});
  nlohmann::json body = chat_body("hi");
  body["session_id"] = session_id_;
  {
    RawConnection connection(state_.port());
    send_post(connection, "/ollama/chat", body);
    ASSERT_EVENTUALLY(model_.chat_count() == 1, 5s);
  }
  // The conversation ends with its connection; only then is the count of model requests final.
  ASSERT_EVENTUALLY(server_->open_connections() == 0, 10s);
  EXPECT_EQ(model_.chat_count(), 1);
  const auto lines = history_lines();
  EXPECT_NE(std::find(lines.begin(), lines.end(), "[user] hi"), lines.end());
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& l) { return l.rfind("[tool:get_context]", 0) == 0; }),
            0);
}

}  // namespace
}  // namespace qv::mcp
