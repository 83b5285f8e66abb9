#pragma once
// The HTTP side of one running tool server on 127.0.0.1: the event stream, the message route,
// the REST tool route and the OpenAPI document, behind the token check and the cross-origin rules.
// Every connection has a thread of its own; httplib stays inside server.cpp.
#include "mcp/state.h"

#include <memory>

namespace qv::mcp::server {

class RunningServer {
 public:
  // Binds the loopback port, then serves on a thread of its own. A port that cannot be bound is
  // the error, naming the port and the reason.
  static Result<std::unique_ptr<RunningServer>> launch(McpState state);
  // Ends every event stream, stops accepting, lets open requests finish and waits for every
  // connection to close. Idempotent.
  void stop();
  // The connections accepted and not yet closed, the message workers answering a message, and
  // the messages waiting for a worker.
  size_t open_connections() const;
  size_t busy_workers() const;
  size_t waiting_messages() const;
  ~RunningServer();

  struct Impl;

 private:
  explicit RunningServer(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace qv::mcp::server
