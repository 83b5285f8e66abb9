/*
 * Gives tests a socket client and two sources of loopback ports, one free and one occupied.
 * Received bytes gather in one buffer; readers take from its front and leave the surplus, so
 * several responses on one connection can be read in turn. Each wait for input is bounded by a
 * poll, so a silent server ends a read instead of hanging the test. Timeouts and closed
 * connections show up as short or default results, while the port helpers throw.
 */
#pragma once
// A minimal HTTP/1.1 client over a raw loopback socket, so that tests see exactly the bytes the
// server writes and whether it closes the connection.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>

namespace qv::mcp::testing {

struct RawResponse {
  // Stays 0 when no complete status line arrived.
  int status = 0;
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;
  bool has(const std::string& name) const { return headers.count(name) != 0; }
  // An absent header and an empty one both give an empty string; `has` tells them apart. Lookups
  // need the lower-case name.
  std::string header(const std::string& name) const { return has(name) ? headers.at(name) : std::string(); }
};

class RawConnection {
 public:
  // A refused connection does not throw; `connected` reports it, so a test can expect the refusal.
  explicit RawConnection(uint16_t port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  }
  ~RawConnection() { ::close(fd_); }
  RawConnection(const RawConnection&) = delete;
  RawConnection& operator=(const RawConnection&) = delete;

  bool connected() const { return connected_; }

  // Without MSG_NOSIGNAL, writing to a connection the server has closed would raise SIGPIPE and
  // end the whole test process.
  void send(const std::string& bytes) { (void)::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL); }

  // Reads until `marker` appears in what was received, or the time runs out; the text so far.
  std::string read_until(const std::string& marker, std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
    // The deadline is fixed once, so a server that trickles bytes cannot stretch the wait.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (pending_.find(marker) == std::string::npos) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0 || !fill(static_cast<int>(left.count()))) break;
    }
    const size_t at = pending_.find(marker);
    // The marker itself is handed out too. If it never came, the whole buffer is drained.
    const size_t end = at == std::string::npos ? pending_.size() : at + marker.size();
    std::string out = pending_.substr(0, end);
    pending_.erase(0, end);
    return out;
  }

  // One whole response with a Content-Length body.
  RawResponse read_response() {
    const std::string head = read_until("\r\n\r\n");
    RawResponse response;
    // Twelve characters reach just past the code: in "HTTP/1.1 404" the digits start at offset 9.
    if (head.size() < 12) return response;
    response.status = std::stoi(head.substr(9, 3));
    size_t line = head.find("\r\n") + 2;
    while (line < head.size()) {
      const size_t end = head.find("\r\n", line);
      // A line end found right at the start of a line is the blank line that closes the head.
      if (end == line || end == std::string::npos) break;
      const std::string text = head.substr(line, end - line);
      const size_t colon = text.find(':');
      std::string name = text.substr(0, colon);
      for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      // A repeated header keeps its last value.
      response.headers[name] = text.substr(text.find_first_not_of(' ', colon + 1));
      line = end + 2;
    }
    // Without a Content-Length the body is taken as empty. The five seconds below apply to each
    // wait for more bytes, not to the body as a whole.
    const size_t length = response.has("content-length") ? std::stoul(response.header("content-length")) : 0;
    while (pending_.size() < length && fill(5000)) {
    }
    response.body = pending_.substr(0, length);
    pending_.erase(0, length);
    return response;
  }

  // Whether the server closed the connection (end of stream) within the time.
  bool closed_by_server(std::chrono::milliseconds timeout = std::chrono::seconds(3)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
      pollfd entry{fd_, POLLIN, 0};
      // Short slices of 50 ms let the loop look at the deadline again.
      if (::poll(&entry, 1, 50) <= 0) continue;
      char byte;
      const ssize_t got = ::recv(fd_, &byte, 1, 0);
      // Zero is an orderly close; a negative result, such as a reset, counts as closed too.
      if (got <= 0) return true;
      // Data that arrives first does not mean closure, and is kept for a later read.
      pending_ += byte;
    }
    return false;
  }

 private:
  // Does one receive of at most 8192 bytes, so callers loop. Timeout, end of stream and error all
  // give false.
  bool fill(int timeout_ms) {
    pollfd entry{fd_, POLLIN, 0};
    if (::poll(&entry, 1, timeout_ms) <= 0) return false;
    char buffer[8192];
    const ssize_t got = ::recv(fd_, buffer, sizeof buffer, 0);
    if (got <= 0) return false;
    pending_.append(buffer, static_cast<size_t>(got));
    return true;
  }

  int fd_ = -1;
  bool connected_ = false;
  // Bytes received but not yet handed to a caller.
  std::string pending_;
};

// A port nothing listens on now (the kernel's choice, released again).
inline uint16_t free_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  // The zeroed port makes bind pick one, and getsockname writes the choice back into `address`.
  const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                     ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0;
  ::close(fd);
  // Tested after the close, so the descriptor is released on either outcome.
  if (!bound) throw std::runtime_error("no free port on 127.0.0.1");
  return ntohs(address.sin_port);
}

// A loopback port that a listener holds while this lives, as another program holding it would.
class HeldPort {
 public:
  // `port_` is declared before `fd_`, so the probing socket is already closed when this one is
  // made.
  HeldPort() : port_(free_port()), fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port_);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // A destructor does not run for a constructor that throws, so the failure branch closes the
    // socket itself.
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd_, 1) != 0) {
      ::close(fd_);
      throw std::runtime_error("cannot hold a port on 127.0.0.1");
    }
  }
  ~HeldPort() { ::close(fd_); }
  HeldPort(const HeldPort&) = delete;
  HeldPort& operator=(const HeldPort&) = delete;

  uint16_t port() const { return port_; }

 private:
  uint16_t port_;
  int fd_;
};

}  // namespace qv::mcp::testing
