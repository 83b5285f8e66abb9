/*
 * Runs each accepted connection on a thread of its own, from admission to close. A socket is first
 * admitted to a locked list of limited length, then served request by request through a buffered
 * stream, and finally forgotten and closed by its own thread. Handlers influence the connection
 * they run on through thread-local variables, so the static calls work only on the thread that is
 * handling the request. Each request has a deadline for its head and, once head_read is called, a
 * new one for its body; reads take their waiting time from whichever is set.
 */
#include "mcp/http_connection.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>
#include <string_view>
#include <thread>

namespace qv::mcp::server {
namespace {

// Limits one wait for data, not a whole request; a client that keeps sending is bounded by the
// deadlines instead.
constexpr int kReadTimeoutMs = 5000;
constexpr int kWriteTimeoutMs = 5000;
constexpr int kKeepAliveMs = 5000;
constexpr int kStopCheckMs = 100;
constexpr size_t kRequestsPerConnection = 1000;
constexpr int kListenBacklog = 128;

// A thread serves one connection and one request at a time, so these variables describe the
// current request without a connection being passed to the handlers.
thread_local bool t_close_after_response = false;
// With -1, poll ignores the entry, so a check made outside a connection reports no hang-up.
thread_local int t_connection_socket = -1;
// While a request is being read: when its head, and then its body, must have arrived.
thread_local std::optional<std::chrono::steady_clock::time_point> t_read_deadline;
// Tells a read that ran out of its deadline from one that merely saw no data for the read
// time-out.
thread_local bool t_read_deadline_passed = false;

// The wait allowed for the next read: the read time-out, cut to what is left of the deadline.
int read_wait_ms() {
  // No deadline is set between requests, so the plain time-out applies there.
  if (!t_read_deadline) return kReadTimeoutMs;
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(*t_read_deadline - std::chrono::steady_clock::now());
  // With 1200 ms left the wait is 1200, with 30 s left it is 5000, and once the deadline is past
  // it is 0 rather than a negative value, which poll would take as waiting for ever.
  return static_cast<int>(std::clamp<int64_t>(left.count(), 0, kReadTimeoutMs));
}

// A complete answer with an empty body, sent before anything of the request is read.
constexpr std::string_view kBusyAnswer =
    "HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";

// True when poll reports any event, which includes a hang-up or an error that was not asked for;
// callers that care must look at `revents`. After an interrupting signal the wait starts again
// with the full time-out.
bool poll_socket(int sock, short events, int timeout_ms, short* revents = nullptr) {
  pollfd entry{sock, events, 0};
  int ready;
  do {
    ready = ::poll(&entry, 1, timeout_ms);
  } while (ready < 0 && errno == EINTR);
  if (revents) *revents = entry.revents;
  return ready > 0;
}

// Leaves `ip` and `port` untouched when the system call fails; for an address that is neither IPv4
// nor IPv6, `ip` becomes empty and `port` stays.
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

  // Bytes held here no longer show up in a poll of the socket, so every wait for input must ask
  // this first.
  bool has_buffered() const { return begin_ < end_; }

  bool is_readable() const override { return has_buffered() || poll_socket(sock_, POLLIN, read_wait_ms()); }

  // Writable and not hung up: a client that went away is noticed before the next write.
  bool is_writable() const override {
    short revents = 0;
    // POLLRDHUP is reported only when asked for, unlike POLLHUP and POLLERR.
    if (!poll_socket(sock_, POLLOUT | POLLRDHUP, kWriteTimeoutMs, &revents)) return false;
    return (revents & (POLLRDHUP | POLLHUP | POLLERR)) == 0 && (revents & POLLOUT);
  }

  ssize_t read(char* ptr, size_t size) override {
    if (!has_buffered()) {
      const int wait_ms = read_wait_ms();
      // A wait of 0 fails without polling even if bytes are ready; otherwise a client sending a
      // byte at a time could go on past the deadline.
      if (wait_ms == 0 || !poll_socket(sock_, POLLIN, wait_ms)) {
        // The time left is measured again after the poll, since the deadline may have run out
        // during it.
        t_read_deadline_passed = t_read_deadline && read_wait_ms() == 0;
        return -1;
      }
      // A large read skips the copy through the buffer. The buffer is empty at this point, so the
      // byte order is kept.
      if (size >= sizeof buffer_) return receive(ptr, size);
      const ssize_t got = receive(buffer_, sizeof buffer_);
      // 0 is the end of the stream and a negative value an error; both go to the caller with the
      // buffer still empty.
      if (got <= 0) return got;
      begin_ = 0;
      end_ = static_cast<size_t>(got);
    }
    // May give less than asked for: with 10 bytes buffered, a read of 4 returns 4 and leaves 6,
    // and a following read of 20 returns those 6.
    const size_t count = std::min(size, end_ - begin_);
    std::memcpy(ptr, buffer_ + begin_, count);
    begin_ += count;
    return static_cast<ssize_t>(count);
  }

  ssize_t write(const char* ptr, size_t size) override {
    size_t sent = 0;
    while (sent < size) {
      // The kernel may take only part of the data, hence the loop. MSG_NOSIGNAL turns a write to a
      // closed connection into an error instead of a SIGPIPE that would end the process.
      const ssize_t n = ::send(sock_, ptr + sent, size - sent, MSG_NOSIGNAL);
      if (n > 0) {
        sent += static_cast<size_t>(n);
      } else if (n < 0 && errno == EINTR) {
        continue;
      } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        // The time-out starts afresh at each full send buffer, so a slow client that keeps reading
        // is not cut off.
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

std::optional<std::string_view> first_header_value(const httplib::Request& request, const std::string& name) {
  const auto found = request.headers.lower_bound(name);
  // lower_bound gives the first key not less than `name`; if `name` is still less than that key,
  // the header is absent. The view returned points into the request and must not outlive it.
  if (found == request.headers.end() || request.headers.key_comp()(name, found->first)) return std::nullopt;
  return found->second;
}

bool is_json_content_type(const httplib::Request& request) {
  std::string_view type = first_header_value(request, "Content-Type").value_or("");
  // "application/json; charset=utf-8" becomes "application/json"; without a semicolon the whole
  // value is kept.
  type = type.substr(0, type.find(';'));
  while (!type.empty() && (type.back() == ' ' || type.back() == '\t')) type.remove_suffix(1);
  const auto same_letters = [](std::string_view text, std::string_view lower) {
    return text.size() == lower.size() && std::equal(text.begin(), text.end(), lower.begin(), [](char a, char b) {
             return (a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a) == b;
           });
  };
  if (same_letters(type, "application/json")) return true;
  // 17 is the 12 letters of the prefix plus the 5 of the suffix, so the two cannot overlap and the
  // subtraction cannot wrap. "application/ld+json" has 19 and passes.
  return type.size() >= 17 && same_letters(type.substr(0, 12), "application/") &&
         same_letters(type.substr(type.size() - 5), "+json");
}

void ThreadPerConnection::enqueue(std::function<void()> task) {
  {
    // Counted before the thread exists, so shutdown cannot see zero while a task is about to
    // start.
    std::lock_guard lock(mutex_);
    ++running_;
  }
  std::thread([this, task = std::move(task)] {
    task();
    std::lock_guard lock(mutex_);
    // Notified with the mutex held, so shutdown cannot return, and the queue be destroyed, while
    // idle_ is still in use.
    if (--running_ == 0) idle_.notify_all();
  }).detach();
}

void ThreadPerConnection::shutdown() {
  std::unique_lock lock(mutex_);
  idle_.wait(lock, [this] { return running_ == 0; });
}

ToolHttpServer::ToolHttpServer(size_t connection_limit, std::chrono::milliseconds head_deadline,
                               std::chrono::milliseconds body_deadline)
    : connection_limit_(connection_limit), head_deadline_(head_deadline), body_deadline_(body_deadline) {
  // httplib takes ownership of the queue returned here.
  new_task_queue = [] { return new ThreadPerConnection(); };
  // Loopback only and never shared: a second instance must fail to bind rather than split the
  // port with us. SO_REUSEADDR only lets a restart bind while old connections linger.
  set_socket_options([](socket_t sock) {
    const int yes = 1;
    ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
}

bool ToolHttpServer::bind_loopback(uint16_t port) {
  // bind_to_port already listens; on Linux, listening again on the same socket changes its
  // backlog.
  if (!bind_to_port("127.0.0.1", port)) return false;
  ::listen(svr_sock_, kListenBacklog);
  return true;
}

void ToolHttpServer::close_after_response() { t_close_after_response = true; }
bool ToolHttpServer::closing_after_response() { return t_close_after_response; }

std::function<bool()> ToolHttpServer::client_gone_check() {
  // The socket is captured by value because another thread calling the check would see its own
  // thread-local variable.
  return [sock = t_connection_socket] {
    short revents = 0;
    poll_socket(sock, POLLRDHUP, 0, &revents);
    return (revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL)) != 0;
  };
}

bool ToolHttpServer::read_deadline_passed() { return t_read_deadline_passed; }

void ToolHttpServer::head_read(bool authenticated) {
  // Replaces the head's deadline, so time saved on the head is not added to the body's.
  t_read_deadline = std::chrono::steady_clock::now() + body_deadline_;
  if (!authenticated) return;
  std::lock_guard lock(connections_mutex_);
  for (OpenConnection& open : connections_) {
    // Never set back: a later request without a token on the same connection keeps the mark.
    if (open.sock == t_connection_socket) open.authenticated = true;
  }
}

size_t ToolHttpServer::open_connections() {
  std::lock_guard lock(connections_mutex_);
  return connections_.size();
}

bool ToolHttpServer::admit(socket_t sock) {
  std::lock_guard lock(connections_mutex_);
  if (connections_.size() >= connection_limit_) {
    // New connections go to the back, so the first match is the oldest. With a limit of 2 and A
    // authenticated, B not, a new C sheds B and leaves A and C.
    const auto shed = std::find_if(connections_.begin(), connections_.end(),
                                   [](const OpenConnection& open) { return !open.authenticated; });
    if (shed == connections_.end()) return false;
    // Its own thread notices the shut-down socket at once and closes it.
    ::shutdown(shed->sock, SHUT_RDWR);
    // Removed here, not when its thread ends, so the count makes room for the newcomer at once.
    connections_.erase(shed);
  }
  connections_.push_back({sock, false});
  return true;
}

void ToolHttpServer::forget(socket_t sock) {
  std::lock_guard lock(connections_mutex_);
  // Finds nothing when admit has already shed this connection.
  std::erase_if(connections_, [sock](const OpenConnection& open) { return open.sock == sock; });
}

bool ToolHttpServer::process_and_close_socket(socket_t sock) {
  if (!admit(sock)) {
    (void)::send(sock, kBusyAnswer.data(), kBusyAnswer.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    ::close(sock);
    return true;
  }
  const int yes = 1;
  ::setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
  ConnectionStream stream(sock);
  t_connection_socket = sock;
  // `left` runs from 1000 down to 1, and the request served at 1 is told to close the connection.
  for (size_t left = kRequestsPerConnection; left > 0 && !stopping(); --left) {
    // Wait for the next request in short slices so that a stop is noticed at once.
    bool request_waiting = stream.has_buffered();
    // At most 50 slices of 100 ms; the wait before the first request is limited in the same way.
    for (int waited = 0; !request_waiting && waited < kKeepAliveMs && !stopping(); waited += kStopCheckMs) {
      short revents = 0;
      if (poll_socket(sock, POLLIN, kStopCheckMs, &revents)) {
        // Also how an idle connection notices that admit shut its socket down.
        if (revents & (POLLHUP | POLLERR | POLLNVAL)) break;
        request_waiting = true;
      }
    }
    if (!request_waiting || stopping()) break;
    t_close_after_response = false;
    t_read_deadline_passed = false;
    // The head's time starts when its first bytes are there, so idle keep-alive time does not
    // count against it.
    t_read_deadline = std::chrono::steady_clock::now() + head_deadline_;
    bool connection_closed = false;
    const bool processed = process_request(stream, left == 1, connection_closed, nullptr);
    t_read_deadline.reset();
    if (!processed || connection_closed || t_close_after_response) break;
  }
  // Must come before the close: a listed socket is then still open, and admit cannot shut down a
  // descriptor number that the system has since given to another connection.
  forget(sock);
  ::shutdown(sock, SHUT_RDWR);
  ::close(sock);
  return true;
}

}  // namespace qv::mcp::server
