// What the tool server allows at once, each bound tried with small limits: the connections
// (the oldest without a valid token go first), the deadline of a request head, the messages
// waiting for a worker, and an agent that behaves still answered meanwhile.
#include "mcp/server.h"
#include "raw_http.h"
#include "support/eventually.h"
#include "support/memory_prefs.h"
#include "test_runtime.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <thread>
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

  // An event stream opened with the token; the endpoint event read.
  std::unique_ptr<RawConnection> open_stream() {
    auto stream = std::make_unique<RawConnection>(state_.port());
    stream->send(fmt::format("GET /sse?token={} HTTP/1.1\r\n\r\n", kToken));
    EXPECT_NE(stream->read_until("\n\n").find("sessionId="), std::string::npos);
    return stream;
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

  McpState state_ = McpState::create(std::make_shared<Guarded<regex_analysis::session::RegexAnalysisSessions>>(),
                                     qv::file_model::make_session(),
                                     std::make_shared<Guarded<regex_analysis::run_control::RunControlState>>(),
                                     std::make_shared<qv::testing::MemoryPrefsProvider>(), testing::test_runtime(),
                                     nullptr, testing::free_port(), kToken, false);
  std::unique_ptr<server::RunningServer> server_;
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
  RawConnection slow(state_.port());
  const auto began = Clock::now();
  bool closed = false;
  for (int i = 0; i < 30 && !closed; ++i) {
    slow.send("X");  // one byte every 100 ms, never a whole head
    closed = slow.closed_by_server(100ms);
  }
  EXPECT_TRUE(closed);
  EXPECT_LT(Clock::now() - began, 1500ms);
  EXPECT_LT(timed_rest_call(), 200ms);
}

TEST_F(ServerLimitsTest, MessagesPastTheWaitingLimitGet503AndTheOthersAreAnswered) {
  launch(ServerLimits{.message_workers = 1, .waiting_messages = 1});
  // A run in flight keeps wait_until_idle waiting, which holds the one worker.
  state_.runs().lock_ignoring_poison()->emplace("run_1", McpRun{"ra_1", "node_1", Clock::now(), std::nullopt});
  auto stream = open_stream();
  const std::string wait =
      R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"wait_until_idle","arguments":{"session_id":"ra_1","timeout_ms":5000}}})";
  EXPECT_EQ(post("/message", wait), 202);
  ASSERT_EVENTUALLY(server_->busy_workers() == 1, 5s);  // the one worker holds the first
  EXPECT_EQ(post("/message", wait), 202);               // waits in the queue
  EXPECT_EQ(server_->waiting_messages(), 1u);
  EXPECT_EQ(post("/message", wait), 503);
  EXPECT_LT(timed_rest_call(), 200ms);  // the REST route runs on its own connection

  state_.runs().lock_ignoring_poison()->clear();
  ASSERT_EVENTUALLY(server_->busy_workers() == 0 && server_->waiting_messages() == 0, 5s);
  EXPECT_EQ(post("/message", R"({"jsonrpc":"2.0","id":2,"method":"tools/list"})"), 202);
}

}  // namespace
}  // namespace qv::mcp
