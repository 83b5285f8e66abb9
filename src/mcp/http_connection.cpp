#include "mcp/http_connection.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

namespace qv::mcp::server {
namespace {

constexpr int kReadTimeoutMs = 5000;
constexpr int kWriteTimeoutMs = 5000;
constexpr int kKeepAliveMs = 5000;
constexpr int kStopCheckMs = 100;
constexpr size_t kRequestsPerConnection = 1000;
constexpr int kListenBacklog = 128;

thread_local bool t_close_after_response = false;
thread_local int t_connection_socket = -1;

bool poll_socket(int sock, short events, int timeout_ms, short* revents = nullptr) {
  pollfd entry{sock, events, 0};
  int ready;
  do {
    ready = ::poll(&entry, 1, timeout_ms);
  } while (ready < 0 && errno == EINTR);
  if (revents) *revents = entry.revents;
  return ready > 0;
}

void address_of(int sock, bool peer, std::string& ip, int& port) {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  const int got = peer ? ::getpeername(sock, reinterpret_cast<sockaddr*>(&address), &length)
                       : ::getsockname(sock, reinterpret_cast<sockaddr*>(&address), &length);
  if (got != 0) return;
  char text[INET6_ADDRSTRLEN] = {};
  if (address.ss_family == AF_INET) {
    const auto* v4 = reinterpret_cast<const sockaddr_in*>(&address);
    ::inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text);
    port = ntohs(v4->sin_port);
  } else if (address.ss_family == AF_INET6) {
    const auto* v6 = reinterpret_cast<const sockaddr_in6*>(&address);
    ::inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof text);
    port = ntohs(v6->sin6_port);
  }
  ip = text;
}

// A buffered socket stream: request lines are read from the buffer, not a byte per system call.
class ConnectionStream final : public httplib::Stream {
 public:
  explicit ConnectionStream(int sock) : sock_(sock) {}

  bool has_buffered() const { return begin_ < end_; }

  bool is_readable() const override { return has_buffered() || poll_socket(sock_, POLLIN, kReadTimeoutMs); }

  // Writable and not hung up: a client that went away is noticed before the next write.
  bool is_writable() const override {
    short revents = 0;
    if (!poll_socket(sock_, POLLOUT | POLLRDHUP, kWriteTimeoutMs, &revents)) return false;
    return (revents & (POLLRDHUP | POLLHUP | POLLERR)) == 0 && (revents & POLLOUT);
  }

  ssize_t read(char* ptr, size_t size) override {
    if (!has_buffered()) {
      if (!poll_socket(sock_, POLLIN, kReadTimeoutMs)) return -1;
      if (size >= sizeof buffer_) return receive(ptr, size);
      const ssize_t got = receive(buffer_, sizeof buffer_);
      if (got <= 0) return got;
      begin_ = 0;
      end_ = static_cast<size_t>(got);
    }
    const size_t count = std::min(size, end_ - begin_);
    std::memcpy(ptr, buffer_ + begin_, count);
    begin_ += count;
    return static_cast<ssize_t>(count);
  }

  ssize_t write(const char* ptr, size_t size) override {
    size_t sent = 0;
    while (sent < size) {
      const ssize_t n = ::send(sock_, ptr + sent, size - sent, MSG_NOSIGNAL);
      if (n > 0) {
        sent += static_cast<size_t>(n);
      } else if (n < 0 && errno == EINTR) {
        continue;
      } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        if (!poll_socket(sock_, POLLOUT, kWriteTimeoutMs)) return -1;
      } else {
        return -1;
      }
    }
    return static_cast<ssize_t>(sent);
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override { address_of(sock_, true, ip, port); }
  void get_local_ip_and_port(std::string& ip, int& port) const override { address_of(sock_, false, ip, port); }
  socket_t socket() const override { return sock_; }

 private:
  ssize_t receive(char* into, size_t size) {
    ssize_t got;
    do {
      got = ::recv(sock_, into, size, 0);
    } while (got < 0 && errno == EINTR);
    return got;
  }

  int sock_;
  char buffer_[4096];
  size_t begin_ = 0;
  size_t end_ = 0;
};

}  // namespace

bool is_json_content_type(const httplib::Request& request) {
  std::string type = request.get_header_value("Content-Type");
  type = type.substr(0, type.find(';'));
  while (!type.empty() && (type.back() == ' ' || type.back() == '\t')) type.pop_back();
  for (char& c : type) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (type == "application/json") return true;
  return type.rfind("application/", 0) == 0 && type.size() > 5 && type.compare(type.size() - 5, 5, "+json") == 0;
}

void ThreadPerConnection::enqueue(std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    ++running_;
  }
  std::thread([this, task = std::move(task)] {
    task();
    std::lock_guard lock(mutex_);
    if (--running_ == 0) idle_.notify_all();
  }).detach();
}

void ThreadPerConnection::shutdown() {
  std::unique_lock lock(mutex_);
  idle_.wait(lock, [this] { return running_ == 0; });
}

ToolHttpServer::ToolHttpServer() {
  new_task_queue = [] { return new ThreadPerConnection(); };
  // Loopback only and never shared: a second instance must fail to bind rather than split the
  // port with us. SO_REUSEADDR only lets a restart bind while old connections linger.
  set_socket_options([](socket_t sock) {
    const int yes = 1;
    ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
}

bool ToolHttpServer::bind_loopback(uint16_t port) {
  if (!bind_to_port("127.0.0.1", port)) return false;
  ::listen(svr_sock_, kListenBacklog);
  return true;
}

void ToolHttpServer::close_after_response() { t_close_after_response = true; }
bool ToolHttpServer::closing_after_response() { return t_close_after_response; }

std::function<bool()> ToolHttpServer::client_gone_check() {
  return [sock = t_connection_socket] {
    short revents = 0;
    poll_socket(sock, POLLRDHUP, 0, &revents);
    return (revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL)) != 0;
  };
}

bool ToolHttpServer::process_and_close_socket(socket_t sock) {
  const int yes = 1;
  ::setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
  ConnectionStream stream(sock);
  t_connection_socket = sock;
  for (size_t left = kRequestsPerConnection; left > 0 && !stopping(); --left) {
    // Wait for the next request in short slices so that a stop is noticed at once.
    bool request_waiting = stream.has_buffered();
    for (int waited = 0; !request_waiting && waited < kKeepAliveMs && !stopping(); waited += kStopCheckMs) {
      short revents = 0;
      if (poll_socket(sock, POLLIN, kStopCheckMs, &revents)) {
        if (revents & (POLLHUP | POLLERR | POLLNVAL)) break;
        request_waiting = true;
      }
    }
    if (!request_waiting || stopping()) break;
    t_close_after_response = false;
    bool connection_closed = false;
    if (!process_request(stream, left == 1, connection_closed, nullptr)) break;
    if (connection_closed || t_close_after_response) break;
  }
  ::shutdown(sock, SHUT_RDWR);
  ::close(sock);
  return true;
}

}  // namespace qv::mcp::server
