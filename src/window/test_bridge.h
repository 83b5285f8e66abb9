#pragma once
// The automation bridge of test mode: JSON-RPC 2.0 ("initialize", "tools/list", "tools/call") over
// HTTP at POST /mcp on 127.0.0.1:<port>, and the same messages as WebSocket text frames on
// <port>+1. It runs scripts in the page and calls commands, so every request must carry
// "Authorization: Bearer <token>" and no foreign Origin. Every window call runs on the main loop
// with a time-out.
#include "base/result.h"

#include <cstdint>
#include <memory>
#include <string>

namespace qv::window {

class WindowHost;

// $QV_TEST_TOKEN when set and not blank, else a fresh random token (printed by the caller).
struct BridgeToken {
  std::string value;
  bool generated = false;
};
BridgeToken test_bridge_token();

// Constant-time comparison of a presented token with the expected one.
bool tokens_match(const std::string& presented, const std::string& expected);

class TestBridge {
 public:
  // Binds both listeners; the bridge serves until it is destroyed.
  static Result<std::shared_ptr<TestBridge>> start(WindowHost& host, uint16_t port, std::string token);
  ~TestBridge();

  struct Impl;

 private:
  explicit TestBridge(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace qv::window
