#pragma once
// The real tool server on a loopback port, with one analysis session, the window's event sink
// recorded, and tool calls made through its REST route.
#include "mcp/lifecycle.h"
#include "raw_http.h"
#include "recording_sink.h"
#include "runtime/async_runtime.h"
#include "support/eventually.h"
#include "support/memory_prefs.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <string>
#include <thread>

namespace qv::mcp::testing {

class ToolServerFixture : public ::testing::Test {
 protected:
  static constexpr const char* kToken = "tool-test-token";
  static constexpr const char* kFileId = "file_1";

  struct Reply {
    int status = 0;
    nlohmann::json body;
    // The error text of a refused call, or "" for a success.
    std::string error() const { return status == 400 ? body.value("error", "") : ""; }
  };

  void SetUp() override {
    port_ = free_port();
    ASSERT_TRUE(start(port_, sessions_, files_, run_control_, std::make_shared<qv::testing::MemoryPrefsProvider>(),
                      runtime_, sink_, kToken, false)
                    .ok());
    // The call history would add its own node to the tree the tests look at.
    set_llm_history_enabled(false);
    ASSERT_EVENTUALLY(RawConnection(port_).connected(), std::chrono::seconds(5));
    session_id_ = (*sessions_->lock())->create_session(kFileId);
  }
  void TearDown() override { (void)stop(); }

  // POST /tools/<tool>; the fixture's session unless the arguments name one.
  Reply call(const std::string& tool, nlohmann::json args = nlohmann::json::object()) {
    if (args.is_object() && !args.contains("session_id")) args["session_id"] = session_id_;
    const std::string body = args.dump();
    RawConnection connection(port_);
    connection.send(fmt::format(
        "POST /tools/{} HTTP/1.1\r\nAuthorization: Bearer {}\r\nContent-Type: application/json\r\nContent-Length: "
        "{}\r\n\r\n{}",
        tool, kToken, body.size(), body));
    const RawResponse response = connection.read_response();
    return {response.status, nlohmann::json::parse(response.body, nullptr, false)};
  }

  template <typename Read>
  auto tree_of(const std::string& session_id, Read read) {
    auto sessions = sessions_->lock();
    return read((*sessions)->get_session_mut(session_id)->tree);
  }
  template <typename Read>
  auto tree(Read read) {
    return tree_of(session_id_, read);
  }

  // The id of a new search of the fixture's session.
  std::string add_search(const std::string& parent, const std::string& pattern) {
    const Reply added = call("add_search", {{"parent_id", parent}, {"pattern", pattern}});
    EXPECT_EQ(added.status, 200) << added.body;
    return added.body.value("node_id", "");
  }

  // get_run_status until the run has ended (or ten seconds passed).
  nlohmann::json wait_for_run(const std::string& run_id) {
    nlohmann::json status;
    qv::testing::eventually([&] {
      status = call("get_run_status", {{"run_id", run_id}}).body;
      return status.value("status", "") != "running";
    });
    return status;
  }

  // run_search with the arguments, and the run's status once it has ended.
  nlohmann::json run_to_end(const nlohmann::json& args) {
    const Reply started = call("run_search", args);
    EXPECT_EQ(started.status, 200) << started.body;
    return wait_for_run(started.body.value("run_id", ""));
  }

  // Declared first so it outlives the server: its destructor waits for runs still going.
  runtime::AsyncRuntime runtime_{runtime::AsyncRuntime::Options{1, 2}};
  std::shared_ptr<RecordingSink> sink_ = std::make_shared<RecordingSink>();
  SharedSessions sessions_ = std::make_shared<regex_analysis::SessionRegistry>();
  qv::file_model::SessionHandle files_ = qv::file_model::make_session();
  SharedRunControl run_control_ = std::make_shared<Guarded<regex_analysis::run_control::RunControlState>>();
  uint16_t port_ = 0;
  std::string session_id_;
};

}  // namespace qv::mcp::testing
