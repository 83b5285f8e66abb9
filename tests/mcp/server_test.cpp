/*
 * Talks to a tool server over raw sockets and checks what crosses the wire: status codes,
 * cross-origin headers, token checks and the event stream that carries replies. start, stop and
 * status act on one server for the whole process, so a test that left it running would make the
 * next start fail. A client opens GET /sse, learns its message address from the first event and
 * posts there; the reply to a message comes as an event on that stream, so the tests read events
 * in step with their posts.
 */
#include "mcp/history.h"
#include "mcp/lifecycle.h"
#include "raw_http.h"
#include "support/eventually.h"
#include "support/memory_prefs.h"
#include "support/scoped.h"
#include "test_runtime.h"
#include "tool_server_fixture.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <optional>
#include <thread>

namespace qv::mcp {
namespace {

using testing::RawConnection;
using testing::RawResponse;
using Clock = std::chrono::steady_clock;

constexpr const char* kToken = "s3cret-token";
constexpr const char* kVary = "origin, access-control-request-method, access-control-request-headers";

class ToolServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    port_ = testing::free_port();
    auto started =
        start(port_, sessions_, qv::file_model::make_session(),
              std::make_shared<Guarded<regex_analysis::run_control::RunControlState>>(),
              std::make_shared<qv::testing::MemoryPrefsProvider>(), testing::test_runtime(), nullptr, kToken, false);
    ASSERT_TRUE(started.ok());
    EXPECT_EQ(*started, fmt::format("http://127.0.0.1:{}/sse?token={}", port_, kToken));
    // Polls until a connection is accepted. The probe opens no event stream, so it does not show
    // in the clients count.
    ASSERT_EVENTUALLY(RawConnection(port_).connected(), std::chrono::seconds(5));
  }
  // Some tests have stopped the server already; stop then returns an error, which does not matter
  // at this point.
  void TearDown() override { (void)stop(); }

  static std::string bearer() { return std::string("Authorization: Bearer ") + kToken + "\r\n"; }
  // Opens an event stream on `connection`; its client id.
  static std::string open_stream(RawConnection& connection) {
    connection.send(std::string("GET /sse?token=") + kToken + " HTTP/1.1\r\n\r\n");
    // The response head ends in \r\n\r\n, which does not contain \n\n, so the read goes on to the
    // blank line after the first event and takes in the address.
    const std::string head = connection.read_until("\n\n");
    const size_t at = head.find("data: /message?sessionId=");
    // 25 is the length of the text searched for, 36 that of a UUID with its hyphens. An empty id
    // means that no address came.
    return at == std::string::npos ? std::string() : head.substr(at + 25, 36);
  }

  // head must end with the \r\n of its last header line, because Content-Length and the blank line
  // are appended to it. The connection lasts for one request.
  RawResponse request(const std::string& head, const std::string& body = "") {
    RawConnection connection(port_);
    connection.send(head + fmt::format("Content-Length: {}\r\n\r\n", body.size()) + body);
    return connection.read_response();
  }

  SharedSessions sessions_ = std::make_shared<regex_analysis::SessionRegistry>();
  uint16_t port_ = 0;
};

TEST_F(ToolServerTest, RouterAnswersEachCaseWithTheRightStatusAndCrossOriginHeaders) {
  const std::string bearer = std::string("Authorization: Bearer ") + kToken + "\r\n";
  const std::string port = std::to_string(port_);
  struct Case {
    std::string name;
    std::string head;
    int status;
    // Without a value, the answer must not carry the header at all.
    std::optional<std::string> allow_origin;
  };
  // The rows also fix the order of the checks. A refused origin or host gives 403 even with the
  // token, OAuth discovery gives 404 without one, and an unknown path gives 401 until the token is
  // shown. A Bearer header, right or wrong, decides over the query; with the scheme in lower case
  // the query decides. Escapes in the query are undone before the comparison: %74 is t and %2D is
  // a hyphen.
  const std::vector<Case> cases = {
      {"OPTIONS needs no token", "OPTIONS /tools/list_sessions HTTP/1.1\r\nOrigin: null\r\n", 200, "null"},
      {"OPTIONS on an unlisted path", "OPTIONS /nowhere HTTP/1.1\r\n", 200, std::nullopt},
      {"upper-case NULL origin is not echoed", "OPTIONS /sse HTTP/1.1\r\nOrigin: NULL\r\n", 200, std::nullopt},
      {"loopback with a port is echoed", "OPTIONS /sse HTTP/1.1\r\nOrigin: http://localhost:5173\r\n", 200,
       "http://localhost:5173"},
      {"loopback without a port is not", "OPTIONS /sse HTTP/1.1\r\nOrigin: http://localhost\r\n", 200, std::nullopt},
      {"https loopback is not", "OPTIONS /sse HTTP/1.1\r\nOrigin: https://127.0.0.1:3000\r\n", 200, std::nullopt},
      {"no token", "GET /openapi.json HTTP/1.1\r\n", 401, std::nullopt},
      {"header token", "GET /openapi.json HTTP/1.1\r\n" + bearer, 200, std::nullopt},
      {"a refused origin is forbidden even with the token",
       "GET /openapi.json HTTP/1.1\r\nOrigin: http://evil.invalid\r\n" + bearer, 403, std::nullopt},
      {"a foreign host name is forbidden even with the token",
       "GET /openapi.json HTTP/1.1\r\nHost: evil.invalid:" + port + "\r\n" + bearer, 403, std::nullopt},
      {"a loopback host of another port is forbidden", "GET /openapi.json HTTP/1.1\r\nHost: localhost:1\r\n" + bearer,
       403, std::nullopt},
      {"the loopback names with the port are served",
       "GET /openapi.json HTTP/1.1\r\nHost: LocalHost:" + port + "\r\nOrigin: http://localhost:5173\r\n" + bearer, 200,
       "http://localhost:5173"},
      {"OAuth discovery finds nothing, without a token", "GET /.well-known/oauth-authorization-server HTTP/1.1\r\n",
       404, std::nullopt},
      {"OAuth discovery finds nothing, with the token",
       "GET /.well-known/oauth-protected-resource/sse HTTP/1.1\r\n" + bearer, 404, std::nullopt},
      {"query token", std::string("GET /openapi.json?token=") + kToken + " HTTP/1.1\r\n", 200, std::nullopt},
      {"header beats a wrong query", "GET /openapi.json?token=wrong HTTP/1.1\r\n" + bearer, 200, std::nullopt},
      {"a wrong header is not rescued by the query",
       std::string("GET /openapi.json?token=") + kToken + " HTTP/1.1\r\nAuthorization: Bearer s3cret-tokex\r\n", 401,
       std::nullopt},
      {"lower-case scheme counts as no header",
       std::string("GET /openapi.json?token=") + kToken + " HTTP/1.1\r\nAuthorization: bearer wrong\r\n", 200,
       std::nullopt},
      {"wrong length", "GET /openapi.json HTTP/1.1\r\nAuthorization: Bearer s3cret-token1\r\n", 401, std::nullopt},
      {"percent-escaped key and plus", "GET /openapi.json?%74oken=s3cret%2Dtoken HTTP/1.1\r\n", 200, std::nullopt},
      {"401 readable from an accepted origin", "GET /sse HTTP/1.1\r\nOrigin: http://127.0.0.1:9\r\n", 401,
       "http://127.0.0.1:9"},
      {"unknown path", "GET /nowhere HTTP/1.1\r\n" + bearer, 404, std::nullopt},
      {"unknown path without token", "GET /nowhere HTTP/1.1\r\n", 401, std::nullopt},
      {"POST on the stream path", "POST /sse HTTP/1.1\r\n" + bearer, 405, std::nullopt},
      {"GET on the REST path", "GET /tools/get_context HTTP/1.1\r\n" + bearer, 405, std::nullopt},
  };
  for (const Case& c : cases) {
    const RawResponse response = request(c.head);
    EXPECT_EQ(response.status, c.status) << c.name;
    EXPECT_EQ(response.header("vary"), kVary) << c.name;
    if (c.allow_origin) {
      EXPECT_EQ(response.header("access-control-allow-origin"), *c.allow_origin) << c.name;
    } else {
      EXPECT_FALSE(response.has("access-control-allow-origin")) << c.name;
    }
    if (c.status == 401) {
      EXPECT_EQ(response.header("www-authenticate"), "Bearer realm=\"quorvane\"") << c.name;
      EXPECT_NE(response.body.find("`Authorization: Bearer <token>`"), std::string::npos) << c.name;
      EXPECT_NE(response.body.find("`?token=<token>`"), std::string::npos) << c.name;
    }
    if (c.status == 405) {
      // The spaces make /sse match as the whole request target. Two rows expect 405, so the one
      // that is not the stream path is the REST path.
      const bool stream = c.head.find(" /sse ") != std::string::npos;
      EXPECT_EQ(response.header("allow"), stream ? "GET" : "POST") << c.name;
      EXPECT_NE(response.body.find(stream ? "GET /sse" : "/tools/get_context takes POST"), std::string::npos) << c.name;
    }
    if (c.status == 403) {
      EXPECT_EQ(response.body.rfind("Forbidden: ", 0), 0u) << c.name << ": " << response.body;
    }
    if (c.head.rfind("OPTIONS", 0) == 0) {
      EXPECT_EQ(response.header("access-control-allow-methods"), "GET,POST,OPTIONS") << c.name;
      EXPECT_EQ(response.header("access-control-allow-headers"), "content-type,authorization") << c.name;
    }
    EXPECT_FALSE(response.has("access-control-allow-credentials")) << c.name;
  }
}

TEST_F(ToolServerTest, AnUnauthorisedBodyIsNeverReadAndItsConnectionCloses) {
  // Held by the test itself, since request() drops its connection before the close could be seen.
  // On a connection kept open, the ten unread body bytes would be taken for the start of the next
  // request.
  RawConnection connection(port_);
  connection.send("POST /message?sessionId=x HTTP/1.1\r\nContent-Length: 10\r\n\r\n0123456789");
  EXPECT_EQ(connection.read_response().status, 401);
  EXPECT_TRUE(connection.closed_by_server());
}

TEST_F(ToolServerTest, OverLongMessagesAre413AndRestCallsRunTheDispatcher) {
  const std::string bearer = std::string("Authorization: Bearer ") + kToken + "\r\n";
  // 2 MiB and one byte, 2,097,153 in all. The token is sent along, so the refusal is about the
  // size and not a 401.
  const RawResponse too_long = request("POST /message HTTP/1.1\r\n" + bearer, std::string(2 * 1024 * 1024 + 1, ' '));
  EXPECT_EQ(too_long.status, 413);
  EXPECT_EQ(too_long.header("vary"), kVary);
  EXPECT_EQ(too_long.body, "Failed to buffer the request body: length limit exceeded");

  const RawResponse unknown = request("POST /tools/frobnicate HTTP/1.1\r\n" + bearer, "{}");
  EXPECT_EQ(unknown.status, 400);
  EXPECT_EQ(unknown.body, R"({"error":"Unknown tool: frobnicate"})");
  // Neither a length nor chunks, as `curl -X POST` sends it: an empty body, twice on one connection.
  RawConnection bodiless(port_);
  // The second round shows that the first left the connection usable. The head is written by hand
  // because request() would add a Content-Length line.
  for (int i = 0; i < 2; ++i) {
    bodiless.send("POST /tools/get_context HTTP/1.1\r\n" + bearer + "\r\n");
    const RawResponse answer = bodiless.read_response();
    EXPECT_EQ(answer.status, 200) << answer.body;
    EXPECT_EQ(nlohmann::json::parse(answer.body, nullptr, false)["active_session"], nullptr) << answer.body;
  }
  const RawResponse not_json =
      request("POST /tools/get_tree HTTP/1.1\r\nContent-Type: application/json\r\n" + bearer, "{not json");
  EXPECT_EQ(not_json.status, 400);
  EXPECT_EQ(not_json.body, R"({"error":"body is not JSON"})");
  // White space alone counts as an empty body, not as broken JSON.
  const RawResponse context = request("POST /tools/get_context HTTP/1.1\r\n" + bearer, " \r\n");
  EXPECT_EQ(context.status, 200);
  EXPECT_EQ(context.header("content-type"), "application/json");
  EXPECT_EQ(nlohmann::json::parse(context.body)["active_session"], nullptr);
  // A tool's own refusal has the same status and JSON shape as an unreadable body.
  const RawResponse refused = request("POST /tools/get_tree HTTP/1.1\r\nContent-Type: application/json\r\n" + bearer,
                                      R"({"session_id":"ra_1"})");
  EXPECT_EQ(refused.status, 400);
  EXPECT_EQ(refused.body, R"({"error":"Session 'ra_1' not found"})");
}

TEST_F(ToolServerTest, EventStreamAnnouncesItsAddressAndCarriesReplies) {
  RawConnection stream(port_);
  stream.send(std::string("GET /sse?token=") + kToken + " HTTP/1.1\r\n\r\n");
  const std::string head = stream.read_until("\n\n");
  ASSERT_NE(head.find("text/event-stream"), std::string::npos) << head;
  const size_t at = head.find("event: endpoint\ndata: /message?sessionId=");
  ASSERT_NE(at, std::string::npos) << head;
  // 41 is 16 for the event line with its newline plus 25 for the data text before the id.
  const std::string client_id = head.substr(at + 41, 36);
  // Position 14 opens the third group of a UUID and holds its version; 4 marks a random one.
  EXPECT_EQ(client_id[14], '4');
  EXPECT_EQ(status()["clients"], 1);

  const std::string bearer = std::string("Authorization: Bearer ") + kToken + "\r\n";
  const RawResponse accepted = request("POST /message?sessionId=" + client_id + " HTTP/1.1\r\n" + bearer,
                                       R"({"jsonrpc":"2.0","id":1,"method":"initialize"})");
  // 202 says that the message was taken; the body is empty because the reply goes to the stream.
  EXPECT_EQ(accepted.status, 202);
  EXPECT_EQ(accepted.body, "");
  const std::string event = stream.read_until("\n\n");
  EXPECT_NE(event.find(R"(data: {"id":1,"jsonrpc":"2.0","result":{"capabilities")"), std::string::npos) << event;

  // An empty body is not JSON. The POST gets 200 where a readable message got 202, and the parse
  // error, code -32700, arrives on the stream.
  const RawResponse broken = request("POST /message?sessionId=" + client_id + " HTTP/1.1\r\n" + bearer, "");
  EXPECT_EQ(broken.status, 200);
  const std::string error = stream.read_until("\n\n");
  EXPECT_NE(error.find(R"(data: {"error":{"code":-32700,"message":"Parse error: )"), std::string::npos) << error;
}

// A message for no open stream (none named, a made-up id, a stream that has ended) has nowhere to
// send its reply: 404 naming the way back, and nothing runs.
TEST_F(ToolServerTest, MessagesForNoOpenStreamAre404AndRunNothing) {
  const std::string session_id = (*sessions_->lock())->create_session("file_1");
  // Counts the session's nodes under the lock. The message sent below is an add_search because
  // running it would leave one node more.
  const auto search_count = [&] { return (*sessions_->lock())->get_session_mut(session_id)->tree.nodes.size(); };
  const size_t nodes_before = search_count();
  std::string ended;
  {
    RawConnection stream(port_);
    ended = open_stream(stream);
  }
  // The server notices the closed stream a little later. Before that its id could still count as
  // open, and the message would be accepted and run.
  ASSERT_EVENTUALLY(status()["clients"] == 0, std::chrono::seconds(5));
  const std::string add = fmt::format(
      R"({{"jsonrpc":"2.0","id":1,"method":"tools/call","params":{{"name":"add_search","arguments":{{"session_id":"{}","parent_id":"root","pattern":"x"}}}}}})",
      session_id);
  for (const std::string& query :
       std::vector<std::string>{"", "?sessionId=0d1a5f3e-0000-4000-8000-000000000000", "?sessionId=" + ended}) {
    const RawResponse refused = request("POST /message" + query + " HTTP/1.1\r\n" + bearer(), add);
    EXPECT_EQ(refused.status, 404) << query;
    EXPECT_EQ(refused.body, "no open event stream for this sessionId: open GET /sse again\n") << query;
  }
  EXPECT_EQ(search_count(), nodes_before);
}

// Ids come back as they were sent: a number's digits, also past 64 bits, and a text; a request
// whose id is null is answered without one.
TEST_F(ToolServerTest, RepliesEchoTheIdAsItWasSent) {
  RawConnection stream(port_);
  const std::string client_id = open_stream(stream);
  // 18446744073709551617 is 2^64 + 1, which neither a 64-bit integer nor a double holds exactly,
  // so the digits themselves must be kept; the same goes for the last zero of 1.50. 1e400 lies
  // past the largest double, about 1.8e308, and makes the message a parse error.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"18446744073709551617", R"(data: {"id":18446744073709551617,"jsonrpc":"2.0","result":{}})"},
      {"-12345678901234567890123", R"(data: {"id":-12345678901234567890123,"jsonrpc":"2.0","result":{}})"},
      {"1.50", R"(data: {"id":1.50,"jsonrpc":"2.0","result":{}})"},
      {"1e400", R"(data: {"error":{"code":-32700,"message":"Parse error: number out of range)"},
      {R"("été")", "data: {\"id\":\"\xC3\xA9t\xC3\xA9\",\"jsonrpc\":\"2.0\",\"result\":{}}"},
      {"null", R"(data: {"jsonrpc":"2.0","result":{}})"},
  };
  for (const auto& [id, reply] : cases) {
    const RawResponse posted = request("POST /message?sessionId=" + client_id + " HTTP/1.1\r\n" + bearer(),
                                       R"({"jsonrpc":"2.0","id":)" + id + R"(,"method":"ping"})");
    // Compares the first digit alone, since a message that cannot be parsed gets 200 and not 202.
    EXPECT_EQ(posted.status / 100, 2) << id;
    const std::string event = stream.read_until("\n\n");
    EXPECT_NE(event.find(reply), std::string::npos) << id << ": " << event;
  }
}

// With history on, a call of a tool that does not exist is kept in the session's history, on
// either road: the call, then its failure.
TEST_F(ToolServerTest, AnUnknownToolIsKeptInTheHistoryOnBothRoads) {
  qv::testing::ScopedTempDir dir;
  // Set before the first call, so that both roads write their history under the temporary
  // directory.
  const qv::testing::ScopedEnv tmp{"TMPDIR", dir.path().string()};
  const std::string session_id = (*sessions_->lock())->create_session("file_1");
  const RawResponse rest = request("POST /tools/frobnicate HTTP/1.1\r\nContent-Type: application/json\r\n" + bearer(),
                                   R"({"session_id":")" + session_id + R"("})");
  EXPECT_EQ(rest.status, 400);
  EXPECT_EQ(rest.body, R"({"error":"Unknown tool: frobnicate"})");
  RawConnection stream(port_);
  const std::string client_id = open_stream(stream);
  EXPECT_EQ(
      request("POST /message?sessionId=" + client_id + " HTTP/1.1\r\n" + bearer(),
              R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"grok","arguments":{"session_id":")" +
                  session_id + R"("}}})")
          .status,
      202);
  // Waiting for the reply comes before reading the file: the 202 says that the call was taken, not
  // that it has run.
  EXPECT_NE(stream.read_until("\n\n").find(R"({"error":{"code":-32602,"message":"Unknown tool: grok"},"id":2)"),
            std::string::npos);
  std::ifstream file(history::llm_history_fallback_dir() / (session_id + ".llmhistory.jsonl"));
  std::vector<std::string> texts;
  for (std::string line; std::getline(file, line);) texts.push_back(nlohmann::json::parse(line)["originalText"]);
  ASSERT_EQ(texts.size(), 4u);
  // Entries come in pairs, a call and then its failure: 0 and 1 from the REST call, 2 and 3 from
  // the stream.
  for (size_t i = 0; i < 4; i += 2) {
    const std::string name = i == 0 ? "frobnicate" : "grok";
    EXPECT_EQ(texts[i].rfind(fmt::format("[tool:{}] ", name), 0), 0u) << texts[i];
    EXPECT_EQ(texts[i + 1], fmt::format("[tool:FAILED:{}] error: Unknown tool: {}", name, name));
  }
}

// A client that holds the token only in the stream's address posts to the address it is given,
// without a header; the bare session id is no credential.
TEST_F(ToolServerTest, AStreamOpenedWithTheQueryTokenAnnouncesAnAddressThatCarriesIt) {
  RawConnection stream(port_);
  stream.send(std::string("GET /sse?token=") + kToken + " HTTP/1.1\r\n\r\n");
  const std::string head = stream.read_until("\n\n");
  const size_t at = head.find("data: /message?sessionId=");
  ASSERT_NE(at, std::string::npos) << head;
  // at + 6 skips "data: " and the length runs to the end of that line. Within the address the id
  // starts at 19, the length of "/message?sessionId=".
  const std::string address = head.substr(at + 6, head.find('\n', at) - at - 6);
  const std::string client_id = address.substr(19, 36);
  EXPECT_EQ(address, "/message?sessionId=" + client_id + "&token=" + kToken);

  const RawResponse accepted =
      request("POST " + address + " HTTP/1.1\r\n", R"({"jsonrpc":"2.0","id":3,"method":"tools/list"})");
  EXPECT_EQ(accepted.status, 202);
  EXPECT_NE(stream.read_until("\n\n").find(R"(data: {"id":3,"jsonrpc":"2.0","result":{"tools":[)"), std::string::npos);
  EXPECT_EQ(request("POST /message?sessionId=" + client_id + " HTTP/1.1\r\n", "{}").status, 401);
  EXPECT_EQ(request("POST /message?sessionId=" + client_id + "&token=x" + kToken + " HTTP/1.1\r\n", "{}").status, 401);

  // A client that sent the header can send it again, so its address leaves the token out.
  RawConnection with_header(port_);
  with_header.send(std::string("GET /sse HTTP/1.1\r\nAuthorization: Bearer ") + kToken + "\r\n\r\n");
  const std::string other = with_header.read_until("\n\n");
  ASSERT_NE(other.find("data: /message?sessionId="), std::string::npos) << other;
  EXPECT_EQ(other.find("token="), std::string::npos) << other;
}

TEST_F(ToolServerTest, StopEndsOpenStreamsAtOnce) {
  std::vector<std::unique_ptr<RawConnection>> streams;
  for (int i = 0; i < 50; ++i) {
    streams.push_back(std::make_unique<RawConnection>(port_));
    streams.back()->send(std::string("GET /sse?token=") + kToken + " HTTP/1.1\r\n\r\n");
  }
  // Reading each stream up to its address makes sure that the server knows all 50 before they are
  // counted.
  for (auto& stream : streams) ASSERT_NE(stream->read_until("sessionId=").find("sessionId="), std::string::npos);
  EXPECT_EQ(status()["clients"], 50);
  const auto began = Clock::now();
  ASSERT_TRUE(stop().ok());
  // The two seconds are for all 50 streams together, so a wait for each in turn would soon use
  // them up.
  EXPECT_LT(Clock::now() - began, std::chrono::seconds(2));
  EXPECT_EQ(status(), nlohmann::json({{"running", false}}));
  EXPECT_EQ(stop().error(), "MCP server is not running");
}

TEST_F(ToolServerTest, StatusAndTheSecondStart) {
  const nlohmann::json answer = status();
  EXPECT_EQ(answer["clients"], 0);
  EXPECT_EQ(answer["runs"], 0);
  EXPECT_EQ(answer["port"], port_);
  EXPECT_EQ(answer["token"], kToken);
  EXPECT_EQ(answer["url_without_token"], fmt::format("http://127.0.0.1:{}/sse", port_));
  EXPECT_EQ(answer["openapi_url"], fmt::format("http://127.0.0.1:{}/openapi.json?token={}", port_, kToken));
  // The port is the one already in use, yet the answer speaks of the running server and not of a
  // failure to listen: that check comes first.
  EXPECT_EQ(start(port_, sessions_, qv::file_model::make_session(), nullptr,
                  std::make_shared<qv::testing::MemoryPrefsProvider>(), testing::test_runtime(), nullptr, "x", false)
                .error(),
            "MCP server already running");
  EXPECT_EQ(clear_llm_history("ra_404").ok(), true);
}

// Builds on the shared fixture for its sink, which records the events sent to the window.
class ToolServerStatusEventsTest : public testing::ToolServerFixture {
 protected:
  std::vector<nlohmann::json> statuses() {
    std::vector<nlohmann::json> seen;
    for (const auto& [name, payload] : sink_->events()) {
      if (name == "mcp://status") seen.push_back(nlohmann::json::parse(payload));
    }
    return seen;
  }
  // Until `count` statuses were sent (or two seconds passed).
  std::vector<nlohmann::json> statuses_once(size_t count) {
    // The result is not looked at: if too few statuses came in time, at() in the caller throws and
    // the test fails there.
    qv::testing::eventually([&] { return statuses().size() >= count; }, std::chrono::seconds(2));
    return statuses();
  }
};

// The window shows one status wherever it shows one; the server tells it of every change.
TEST_F(ToolServerStatusEventsTest, TheWindowHearsTheStatusAtStartForEachStreamAndAtStop) {
  ASSERT_EQ(statuses().size(), 1u);
  EXPECT_EQ(statuses()[0], status());
  {
    RawConnection stream(port_);
    stream.send(std::string("GET /sse?token=") + kToken + " HTTP/1.1\r\n\r\n");
    ASSERT_NE(stream.read_until("sessionId=").find("sessionId="), std::string::npos);
    // Statuses stand in the order they were sent: 0 from the start, 1 from the stream's opening, 2
    // from its end.
    EXPECT_EQ(statuses_once(2).at(1)["clients"], 1);
  }
  EXPECT_EQ(statuses_once(3).at(2)["clients"], 0);
  ASSERT_TRUE(stop().ok());
  // Read without waiting, so the last status must have been sent by the time stop returns.
  EXPECT_EQ(statuses().back(), nlohmann::json({{"running", false}}));
}

// A port another program holds (a second Quorvane among them) fails the start: no server is shown
// as running on it, and a start on a free port then goes ahead.
TEST(ToolServerPortTest, APortInUseFailsTheStartAndLeavesNoServer) {
  const auto start_on = [](uint16_t on) {
    return start(on, std::make_shared<regex_analysis::SessionRegistry>(), qv::file_model::make_session(), nullptr,
                 std::make_shared<qv::testing::MemoryPrefsProvider>(), testing::test_runtime(), nullptr, "t", false);
  };
  // An optional lets the test free the port midway with reset(). The number is copied out first,
  // since it is needed again after the holder is gone.
  std::optional<testing::HeldPort> holder(std::in_place);
  const uint16_t port = holder->port();
  const Result<std::string> refused = start_on(port);
  ASSERT_FALSE(refused.ok());
  EXPECT_NE(refused.error().find(fmt::format("cannot listen on 127.0.0.1:{}: ", port)), std::string::npos)
      << refused.error();
  EXPECT_NE(refused.error().find("choose another port"), std::string::npos) << refused.error();
  // A failed start must leave nothing behind, so status and stop answer as they do when no server
  // was started.
  EXPECT_EQ(status(), nlohmann::json({{"running", false}}));
  EXPECT_EQ(stop().error(), "MCP server is not running");
  holder.reset();
  ASSERT_TRUE(start_on(port).ok());
  EXPECT_EQ(status()["running"], true);
  // A plain TEST has no TearDown, so the stop has to be made here for the next test's start to
  // succeed.
  EXPECT_TRUE(stop().ok());
}

}  // namespace
}  // namespace qv::mcp
