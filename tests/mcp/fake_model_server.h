#pragma once
// A model server of our own on 127.0.0.1 that speaks the model-list and chat routes of the
// Ollama HTTP API from scripted turns, and records every chat request it receives.
#include "support/eventually.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace qv::mcp::testing {

struct ScriptedTurn {
  ScriptedTurn() = default;
  ScriptedTurn(nlohmann::json answer, std::chrono::milliseconds wait = {}) : reply(std::move(answer)), delay(wait) {}
  // An answer with another status and a body as given.
  static ScriptedTurn failure(int status, std::string body) {
    ScriptedTurn turn;
    turn.status = status;
    turn.raw_body = std::move(body);
    return turn;
  }

  nlohmann::json reply;  // the whole answer body
  std::chrono::milliseconds delay{0};
  int status = 200;
  std::string raw_body;  // sent instead of `reply` when not empty
};

// A reply carrying tool calls, in the native function-calling form.
inline nlohmann::json calls_reply(const std::vector<std::pair<std::string, nlohmann::json>>& calls,
                                  const std::string& content = "") {
  nlohmann::json list = nlohmann::json::array();
  for (const auto& [name, arguments] : calls)
    list.push_back({{"function", {{"name", name}, {"arguments", arguments}}}});
  return {{"message", {{"role", "assistant"}, {"content", content}, {"tool_calls", list}}}, {"done", true}};
}

inline nlohmann::json text_reply(const std::string& content) {
  return {{"message", {{"role", "assistant"}, {"content", content}}}, {"done", true}};
}

class FakeModelServer {
 public:
  FakeModelServer() {
    server_.Get("/api/tags", [this](const httplib::Request&, httplib::Response& response) {
      std::lock_guard lock(mutex_);
      response.set_content(tags_, "application/json");
    });
    server_.Post(R"(/+api/chat)", [this](const httplib::Request& request, httplib::Response& response) {
      ScriptedTurn turn;
      {
        std::lock_guard lock(mutex_);
        requests_.push_back(nlohmann::json::parse(request.body, nullptr, false));
        paths_.push_back(request.path);
        if (turns_.empty()) {
          turn.reply = text_reply("(no more scripted turns)");
        } else {
          turn = std::move(turns_.front());
          turns_.pop_front();
        }
      }
      ++chat_count_;
      // A model that is slow to answer, as the turn scripts it.
      std::this_thread::sleep_for(turn.delay);
      response.status = turn.status;
      response.set_content(turn.raw_body.empty() ? turn.reply.dump() : turn.raw_body, "application/json");
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    EXPECT_TRUE(qv::testing::eventually([this] { return server_.is_running(); }, std::chrono::seconds(5),
                                        std::chrono::milliseconds(1)));
  }
  ~FakeModelServer() {
    server_.stop();
    thread_.join();
  }

  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  int port() const { return port_; }
  void script(std::vector<ScriptedTurn> turns) {
    std::lock_guard lock(mutex_);
    for (auto& turn : turns) turns_.push_back(std::move(turn));
  }
  void set_tags(const std::string& body) {
    std::lock_guard lock(mutex_);
    tags_ = body;
  }
  int chat_count() const { return chat_count_.load(); }
  std::vector<nlohmann::json> requests() {
    std::lock_guard lock(mutex_);
    return requests_;
  }
  std::vector<std::string> paths() {
    std::lock_guard lock(mutex_);
    return paths_;
  }

 private:
  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
  std::mutex mutex_;
  std::deque<ScriptedTurn> turns_;
  std::vector<nlohmann::json> requests_;
  std::vector<std::string> paths_;
  std::string tags_ = R"({"models":[{"name":"qwen2.5:7b"},{"name":"llama3.2:3b"}]})";
  std::atomic<int> chat_count_{0};
};

}  // namespace qv::mcp::testing
