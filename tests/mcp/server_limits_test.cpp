// What the tool server allows at once, each bound tried with small limits: the connections
// (the oldest without a valid token go first), the deadline of a request head, the messages
// waiting for a worker, and an agent that behaves still answered meanwhile; and how soon a
// cancelled call or a stop lets go of the workers.
#include "file_model/buffer_manager.h"
#include "mcp/server.h"
#include "raw_http.h"
#include "support/eventually.h"
#include "support/memory_prefs.h"
#include "support/scoped.h"
#include "test_runtime.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace qv::mcp {
namespace {

using namespace std::chrono_literals;
using testing::RawConnection;
using Clock = std::chrono::steady_clock;

constexpr const char* kToken = "limits-token";

class ServerLimitsTest : public ::testing::Test {
 protected:
  void launch(const ServerLimits& limits) {
    state_.set_limits(limits);
    auto launched = server::RunningServer::launch(state_);
    ASSERT_TRUE(launched.ok()) << launched.error();
    server_ = std::move(launched).value();
    ASSERT_EVENTUALLY(RawConnection(state_.port()).connected(), 5s);
    ASSERT_EVENTUALLY(server_->open_connections() == 0, 5s);  // the probes have gone
  }
  // Waits until the server holds `count` open connections.
  void wait_for_connections(size_t count) {
    ASSERT_EVENTUALLY(server_->open_connections() == count, 5s) << server_->open_connections() << " open";
  }
  void TearDown() override {
    if (server_) server_->stop();
  }

  // An event stream opened with the token; the endpoint event read, its message address kept.
  std::unique_ptr<RawConnection> open_stream() {
    auto stream = std::make_unique<RawConnection>(state_.port());
    stream->send(fmt::format("GET /sse?token={} HTTP/1.1\r\n\r\n", kToken));
    const std::string endpoint = stream->read_until("\n\n");
    const size_t at = endpoint.find("/message?sessionId=");
    EXPECT_NE(at, std::string::npos);
    if (at != std::string::npos) message_address_ = endpoint.substr(at, endpoint.find('\n', at) - at);
    return stream;
  }
  // POSTs each message to the last stream's address on one connection; the statuses.
  std::vector<int> post_all(const std::vector<std::string>& bodies) {
    RawConnection connection(state_.port());
    std::vector<int> statuses;
    for (const std::string& body : bodies) {
      connection.send(
          fmt::format("POST {} HTTP/1.1\r\nContent-Length: {}\r\n\r\n{}", message_address_, body.size(), body));
      statuses.push_back(connection.read_response().status);
    }
    return statuses;
  }
  // A run in flight for the session keeps wait_until_idle waiting.
  void hold_a_run() {
    state_.runs().lock_ignoring_poison()->emplace("run_1", McpRun{"ra_1", "node_1", Clock::now(), std::nullopt});
  }
  int post(const std::string& target, const std::string& body) {
    RawConnection connection(state_.port());
    connection.send(
        fmt::format("POST {} HTTP/1.1\r\nAuthorization: Bearer {}\r\nConnection: close\r\nContent-Length: {}\r\n\r\n{}",
                    target, kToken, body.size(), body));
    const int status = connection.read_response().status;
    // The server lets the connection go just after its answer, and has stopped counting it once
    // it closes it.
    EXPECT_TRUE(connection.closed_by_server(5s));
    return status;
  }
  // A quick REST call, as an agent that behaves makes it.
  Clock::duration timed_rest_call() {
    const auto began = Clock::now();
    EXPECT_EQ(post("/tools/list_sessions", ""), 200);
    return Clock::now() - began;
  }

  SharedSessions sessions_ = std::make_shared<regex_analysis::SessionRegistry>();
  qv::file_model::SessionHandle files_ = qv::file_model::make_session();
  McpState state_ =
      McpState::create(sessions_, files_, std::make_shared<Guarded<regex_analysis::run_control::RunControlState>>(),
                       std::make_shared<qv::testing::MemoryPrefsProvider>(), testing::test_runtime(), nullptr,
                       testing::free_port(), kToken, false);
  std::unique_ptr<server::RunningServer> server_;
  std::string message_address_;
};

TEST_F(ServerLimitsTest, PastTheConnectionCapTheOldestWithoutATokenGoFirst) {
  launch(ServerLimits{.connections = 4});
  std::vector<std::unique_ptr<RawConnection>> silent;
  for (int i = 0; i < 3; ++i) {
    silent.push_back(std::make_unique<RawConnection>(state_.port()));
    silent.back()->send("GET /sse HTTP/1.1\r\n");  // a head that never ends, and no token
    wait_for_connections(silent.size());           // accepted in this order, oldest first
  }
  std::vector<bool> closed(silent.size(), false);
  // How many silent connections the server has closed by now.
  const auto closed_count = [&] {
    for (size_t i = 0; i < silent.size(); ++i) closed[i] = closed[i] || silent[i]->closed_by_server(300ms);
    return std::count(closed.begin(), closed.end(), true);
  };
  auto first_stream = open_stream();
  // The fifth connection sheds a silent one, the sixth the next.
  auto second_stream = open_stream();
  EXPECT_EQ(closed_count(), 1);
  EXPECT_LT(timed_rest_call(), 200ms);
  EXPECT_EQ(closed_count(), 2);

  // With every place held by an agent that showed its token, a newcomer is turned away.
  auto third_stream = open_stream();
  auto fourth_stream = open_stream();
  RawConnection turned_away(state_.port());
  turned_away.send(fmt::format("GET /sse?token={} HTTP/1.1\r\n\r\n", kToken));
  EXPECT_EQ(turned_away.read_response().status, 503);
  EXPECT_EQ(post("/message?sessionId=x", "{}"), 503);  // refused before a word is read
  second_stream.reset();
  wait_for_connections(3);  // the stream's end is noticed within its quarter-second slice
  EXPECT_LT(timed_rest_call(), 200ms);
}

TEST_F(ServerLimitsTest, ARequestHeadThatTricklesInIsCutOffAtItsDeadline) {
  launch(ServerLimits{.request_head = 300ms});
  // One byte at a time, and whole header lines at a time: neither ever ends the head.
  for (const std::string first : {"X", "GET /sse HTTP/1.1\r\n"}) {
    RawConnection slow(state_.port());
    const auto began = Clock::now();
    slow.send(first);
    bool closed = false;
    for (int i = 0; i < 30 && !closed; ++i) {
      slow.send(first.size() == 1 ? "X" : fmt::format("X-Line-{}: y\r\n", i));
      closed = slow.closed_by_server(100ms);
    }
    EXPECT_TRUE(closed) << first;
    EXPECT_LT(Clock::now() - began, 1500ms) << first;
  }
  // The heads cut off left the server serving; with nothing left in its way the time says nothing.
  EXPECT_EQ(post("/tools/list_sessions", ""), 200);
}

TEST_F(ServerLimitsTest, ARequestBodyThatTricklesInIsCutOffAtItsDeadline) {
  launch(ServerLimits{.request_body = 300ms});
  RawConnection slow(state_.port());
  const auto began = Clock::now();
  slow.send(fmt::format(
      "POST /tools/list_sessions HTTP/1.1\r\nAuthorization: Bearer {}\r\nContent-Length: 100\r\n\r\n{{", kToken));
  bool answered = false;
  for (int i = 0; i < 30 && !answered; ++i) {
    slow.send(" ");
    answered = slow.closed_by_server(100ms);
  }
  EXPECT_TRUE(answered);
  EXPECT_LT(Clock::now() - began, 1500ms);
  const testing::RawResponse answer = slow.read_response();
  EXPECT_EQ(answer.status, 400);
  EXPECT_EQ(answer.body, "Failed to buffer the request body: it did not arrive within 300 ms");
  // A body that keeps to the deadline is served.
  EXPECT_EQ(post("/tools/list_sessions", "{}"), 200);
}

TEST_F(ServerLimitsTest, MessagesPastTheWaitingLimitGet503AndTheOthersAreAnswered) {
  launch(ServerLimits{.message_workers = 1, .waiting_messages = 1});
  // A run in flight keeps wait_until_idle waiting, which holds the one worker.
  state_.runs().lock_ignoring_poison()->emplace("run_1", McpRun{"ra_1", "node_1", Clock::now(), std::nullopt});
  auto stream = open_stream();
  const std::string wait =
      R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"wait_until_idle","arguments":{"session_id":"ra_1","timeout_ms":5000}}})";
  EXPECT_EQ(post(message_address_, wait), 202);
  ASSERT_EVENTUALLY(server_->busy_workers() == 1, 5s);  // the one worker holds the first
  EXPECT_EQ(post(message_address_, wait), 202);         // waits in the queue
  EXPECT_EQ(server_->waiting_messages(), 1u);
  EXPECT_EQ(post(message_address_, wait), 503);
  EXPECT_LT(timed_rest_call(), 200ms);  // the REST route runs on its own connection

  state_.runs().lock_ignoring_poison()->clear();
  ASSERT_EVENTUALLY(server_->busy_workers() == 0 && server_->waiting_messages() == 0, 5s);
  EXPECT_EQ(post(message_address_, R"({"jsonrpc":"2.0","id":2,"method":"tools/list"})"), 202);
}

TEST_F(ServerLimitsTest, ACancelledCallEndsWithoutAReplyAndFreesItsWorker) {
  launch(ServerLimits{.message_workers = 1});
  hold_a_run();
  auto stream = open_stream();
  const std::string wait =
      R"({"jsonrpc":"2.0","id":11,"method":"tools/call","params":{"name":"wait_until_idle","arguments":{"session_id":"ra_1","timeout_ms":5000}}})";
  EXPECT_EQ(post_all({wait}), std::vector<int>{202});
  ASSERT_EVENTUALLY(server_->busy_workers() == 1, 5s);  // the call runs
  const auto began = Clock::now();
  EXPECT_EQ(post_all({
                R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":99}})",
                R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":11,"reason":"x"}})",
                R"({"jsonrpc":"2.0","id":12,"method":"ping"})",
            }),
            (std::vector<int>{202, 202, 202}));
  // The one worker is free again at once, and the first thing on the stream is the ping's answer.
  const std::string first = stream->read_until("\n\n", 2s);
  EXPECT_NE(first.find("data: {\"id\":12,\"jsonrpc\":\"2.0\",\"result\":{}}\n\n"), std::string::npos) << first;
  EXPECT_LT(Clock::now() - began, 1s);
  // Nor does the cancelled call answer later: the next thing on the stream is a later ping's answer.
  EXPECT_EQ(post_all({R"({"jsonrpc":"2.0","id":13,"method":"ping"})"}), std::vector<int>{202});
  const std::string next = stream->read_until("\n\n", 2s);
  EXPECT_NE(next.find("data: {\"id\":13,\"jsonrpc\":\"2.0\",\"result\":{}}\n\n"), std::string::npos) << next;
}

TEST_F(ServerLimitsTest, AStopDropsTheQueuedCallsAndStopsTheStartedOnes) {
  qv::testing::ScopedTempDir dir;
  const qv::testing::ScopedEnv tmp{"TMPDIR", dir.path().string()};  // where the calls' history goes
  std::string log;
  for (int i = 0; i < 400'000; ++i) log += fmt::format("req id={} status=200 took={}ms\n", i, i % 977);
  qv::testing::write_file(dir.path() / "app.log", log);
  (*files_->lock())->insert("file_1", qv::file_model::BufferManager::open("file_1", dir.path() / "app.log").value());
  const std::string session_id = (*sessions_->lock())->create_session("file_1");
  launch(ServerLimits{.message_workers = 2, .waiting_messages = 300});
  auto stream = open_stream();
  // Each a scan of the whole log for a term on every line.
  const std::string sample = fmt::format(
      R"({{"jsonrpc":"2.0","id":1,"method":"tools/call","params":{{"name":"sample_results","arguments":{{"session_id":"{}","node_id":"root","contains":["req"]}}}}}})",
      session_id);
  EXPECT_EQ(post_all(std::vector<std::string>(302, sample)), std::vector<int>(302, 202));
  const auto began = Clock::now();
  server_.reset();  // the stop, and the server let go of
  EXPECT_LT(Clock::now() - began, 2s);
}

}  // namespace
}  // namespace qv::mcp
