#pragma once
// A small WebSocket endpoint (RFC 6455) on 127.0.0.1: text messages in, text answers out, one
// thread per connection. The handshake's Origin and Authorization headers go to `refuse`, which
// answers a refusal text or nothing.
#include "base/result.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace qv::window {

class WebSocketServer {
 public:
  using Refuse = std::function<std::optional<std::string>(const std::string& origin, const std::string& authorization)>;
  // The answer to one text message; an empty answer sends nothing.
  using OnText = std::function<std::string(const std::string& text)>;

  static Result<std::unique_ptr<WebSocketServer>> start(uint16_t port, Refuse refuse, OnText on_text);
  ~WebSocketServer();

  struct Impl;

 private:
  explicit WebSocketServer(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// The handshake's Sec-WebSocket-Accept value for a client key.
std::string web_socket_accept_key(const std::string& client_key);

}  // namespace qv::window
