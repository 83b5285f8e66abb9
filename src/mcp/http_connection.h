#pragma once
// The connection handling under the tool server's routes: a thread per connection, requests
// written without Nagle delay, keep-alive waits that notice a stop within a tenth of a second,
// and a connection closed after any answer that leaves a request body unread. Included only by
// the server's own sources (it pulls in httplib).
#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <list>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace qv::mcp::server {

// One thread per connection, so that an event stream or a slow client holds up nobody else.
class ThreadPerConnection final : public httplib::TaskQueue {
 public:
  void enqueue(std::function<void()> task) override;
  // Waits until every connection thread has finished.
  void shutdown() override;

 private:
  std::mutex mutex_;
  std::condition_variable idle_;
  size_t running_ = 0;
};

// The first value of a request header, found by one case-insensitive look-up.
std::optional<std::string_view> first_header_value(const httplib::Request& request, const std::string& name);
// application/json, or an application/…+json type, parameters ignored.
bool is_json_content_type(const httplib::Request& request);

class ToolHttpServer final : public httplib::Server {
 public:
  // At most `connection_limit` connections at once: a new one past it sheds the oldest
  // connection that has not yet presented a valid token, or is closed itself when every open one
  // has. A request's line and headers must arrive within `head_deadline`, then its body within
  // `body_deadline`.
  ToolHttpServer(size_t connection_limit, std::chrono::milliseconds head_deadline,
                 std::chrono::milliseconds body_deadline);
  // Binds 127.0.0.1:`port` with a backlog that takes a burst of agents connecting at once (the
  // framework's own is 5, so a sixth simultaneous connect waits for a SYN retry).
  bool bind_loopback(uint16_t port);
  // Marks the request now being handled on this thread: its connection closes after the answer.
  static void close_after_response();
  static bool closing_after_response();
  // For the request being handled on this thread: whether its client has gone (closed the
  // connection or shut down its sending side). Any thread may ask until the answer is written.
  static std::function<bool()> client_gone_check();
  // For the request being handled on this thread: its head has been read, and its body's
  // deadline starts; when it carried a valid token, its connection is no longer the first to be
  // shed.
  void head_read(bool authenticated);
  // For the request being handled on this thread: whether a read failed for its deadline.
  static bool read_deadline_passed();
  size_t open_connections();

 private:
  struct OpenConnection {
    socket_t sock;
    bool authenticated;
  };

  bool process_and_close_socket(socket_t sock) override;
  bool stopping() const { return svr_sock_ == INVALID_SOCKET; }
  bool admit(socket_t sock);
  void forget(socket_t sock);

  const size_t connection_limit_;
  const std::chrono::milliseconds head_deadline_;
  const std::chrono::milliseconds body_deadline_;
  std::mutex connections_mutex_;
  std::list<OpenConnection> connections_;  // oldest first
};

}  // namespace qv::mcp::server
