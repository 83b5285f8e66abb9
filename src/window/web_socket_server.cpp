/*
 * A small WebSocket server for the loopback address, with one thread that accepts and one for each
 * connection. A connection does the HTTP upgrade, asks the refusal callback, then reads a message,
 * passes it to the text callback and writes the answer before it reads the next. The mutex guards
 * the stop flag and the list of open descriptors, through which the destructor wakes blocked
 * threads. The callbacks run on connection threads, possibly several at once, and must stay usable
 * until the server is destroyed.
 */
#include "window/web_socket_server.h"

#include "base/base64.h"
#include "base/system_error.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/sha.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <mutex>
#include <thread>
#include <vector>

namespace qv::window {
namespace {

constexpr size_t kMaxMessage = 64 * 1024 * 1024;
constexpr size_t kMaxHandshake = 16 * 1024;

// recv may deliver less than was asked for, so it loops until the size is reached. False covers
// both an error and a peer that closed midway.
bool read_exact(int fd, void* out, size_t size) {
  auto* bytes = static_cast<unsigned char*>(out);
  while (size > 0) {
    const ssize_t got = ::recv(fd, bytes, size, 0);
    if (got <= 0) return false;
    bytes += got;
    size -= static_cast<size_t>(got);
  }
  return true;
}

bool write_all(int fd, const std::string& bytes) {
  size_t sent = 0;
  while (sent < bytes.size()) {
    // MSG_NOSIGNAL makes a write to a closed connection return an error instead of raising
    // SIGPIPE, which by default ends the process.
    const ssize_t put = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (put <= 0) return false;
    sent += static_cast<size_t>(put);
  }
  return true;
}

// Builds one unmasked, unfragmented frame; 0x80 marks it as final. The length takes the shortest
// of three forms: 5 bytes give the single byte 5, 200 give 126, 0, 200, and 70000 give 127 and
// eight bytes ending in 01 11 70, high byte first.
std::string frame(unsigned char opcode, const std::string& payload) {
  std::string out(1, static_cast<char>(0x80 | opcode));
  if (payload.size() < 126) {
    out += static_cast<char>(payload.size());
  } else if (payload.size() <= 0xFFFF) {
    out += static_cast<char>(126);
    out += static_cast<char>(payload.size() >> 8);
    out += static_cast<char>(payload.size() & 0xFF);
  } else {
    out += static_cast<char>(127);
    for (int shift = 56; shift >= 0; shift -= 8) out += static_cast<char>((payload.size() >> shift) & 0xFF);
  }
  return out + payload;
}

std::string lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

struct Handshake {
  std::string request_line;
  std::vector<std::pair<std::string, std::string>> headers;  // names lower-cased

  std::string header(const std::string& name) const {
    // The name must be passed in lower case. The first of repeated headers counts, and a missing
    // one reads as empty.
    for (const auto& [key, value] : headers) {
      if (key == name) return value;
    }
    return {};
  }
};

std::optional<Handshake> read_handshake(int fd) {
  std::string text;
  char c;
  // Reads byte by byte so that nothing after the blank line is taken: frames sent right behind the
  // handshake must stay in the socket for read_message.
  while (text.size() < kMaxHandshake && !text.ends_with("\r\n\r\n")) {
    if (::recv(fd, &c, 1, 0) != 1) return std::nullopt;
    text += c;
  }
  if (!text.ends_with("\r\n\r\n")) return std::nullopt;
  Handshake out;
  size_t start = 0;
  // The blank line ends the loop, since there `end` equals `start`. The first line is the request
  // line; a later line without a colon is skipped.
  for (size_t end; (end = text.find("\r\n", start)) != std::string::npos && end > start; start = end + 2) {
    const std::string line = text.substr(start, end - start);
    if (out.request_line.empty()) {
      out.request_line = line;
      continue;
    }
    const auto colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string value = line.substr(colon + 1);
    // For a value of blanks alone the search gives npos, and erase then clears it all.
    value.erase(0, value.find_first_not_of(" \t"));
    out.headers.emplace_back(lower(line.substr(0, colon)), value);
  }
  return out;
}

// Reads one whole message (joining fragments); answers control frames on the way.
std::optional<std::string> read_message(int fd) {
  std::string message;
  while (true) {
    unsigned char head[2];
    if (!read_exact(fd, head, 2)) return std::nullopt;
    const bool fin = head[0] & 0x80;
    const unsigned opcode = head[0] & 0x0F;
    if (!(head[1] & 0x80)) return std::nullopt;  // clients must mask
    uint64_t length = head[1] & 0x7F;
    // 126 and 127 are markers: the real length follows in 2 or 8 bytes, high byte first, so 126,
    // 1, 0 means 256.
    if (length == 126 || length == 127) {
      unsigned char extended[8];
      const size_t bytes = length == 126 ? 2 : 8;
      if (!read_exact(fd, extended, bytes)) return std::nullopt;
      length = 0;
      for (size_t i = 0; i < bytes; ++i) length = (length << 8) | extended[i];
    }
    // The length is checked alone first: a 64-bit length near the maximum could wrap the sum and
    // pass. Both checks come before the payload is allocated.
    if (length > kMaxMessage || message.size() + length > kMaxMessage) return std::nullopt;
    unsigned char mask[4];
    if (!read_exact(fd, mask, 4)) return std::nullopt;
    std::string payload(length, '\0');
    if (length && !read_exact(fd, payload.data(), length)) return std::nullopt;
    // Masking is an XOR with four repeating bytes, so applying the mask again restores the text.
    for (size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<char>(payload[i] ^ mask[i % 4]);
    // Answers a close frame with its status code, the first two payload bytes, and ends the
    // connection.
    if (opcode == 0x8) {
      write_all(fd, frame(0x8, payload.substr(0, 2)));
      return std::nullopt;
    }
    // A ping may come between the fragments of a message. It is answered with its own payload, and
    // the part collected so far is kept.
    if (opcode == 0x9) {
      if (!write_all(fd, frame(0xA, payload))) return std::nullopt;
      continue;
    }
    if (opcode == 0xA) continue;
    message += payload;
    if (fin) return message;
  }
}

}  // namespace

// Proves to the client that its handshake was understood: the key joined with the protocol's fixed
// GUID, hashed with SHA-1 and sent back as base64 of the raw digest, not of its hex form.
std::string web_socket_accept_key(const std::string& client_key) {
  const std::string input = client_key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
  unsigned char digest[SHA_DIGEST_LENGTH];
  SHA1(reinterpret_cast<const unsigned char*>(input.data()), input.size(), digest);
  return base64_encode(std::string_view(reinterpret_cast<const char*>(digest), sizeof digest));
}

struct WebSocketServer::Impl {
  int listener = -1;
  Refuse refuse;
  OnText on_text;
  std::thread acceptor;
  std::mutex mutex;
  std::vector<int> connections;
  std::vector<std::thread> workers;
  bool stopping = false;

  void serve(int fd) {
    if (std::optional<Handshake> handshake = read_handshake(fd)) {
      const std::string key = handshake->header("sec-websocket-key");
      const bool upgrade = handshake->request_line.starts_with("GET ") &&
                           lower(handshake->header("upgrade")) == "websocket" && !key.empty();
      const std::optional<std::string> refused =
          upgrade ? refuse(handshake->header("origin"), handshake->header("authorization")) : "not a WebSocket upgrade";
      if (refused) {
        const bool foreign = refused->starts_with("foreign");
        write_all(fd, std::string("HTTP/1.1 ") +
                          (!upgrade  ? "400 Bad Request"
                           : foreign ? "403 Forbidden"
                                     : "401 Unauthorized") +
                          "\r\nContent-Length: " + std::to_string(refused->size()) + "\r\nConnection: close\r\n\r\n" +
                          *refused);
      } else if (write_all(fd,
                           "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                           "Sec-WebSocket-Accept: " +
                               web_socket_accept_key(key) + "\r\n\r\n")) {
        while (std::optional<std::string> message = read_message(fd)) {
          const std::string answer = on_text(*message);
          // An empty answer sends nothing, as after a notification. A failed write ends the
          // connection.
          if (!answer.empty() && !write_all(fd, frame(0x1, answer))) break;
        }
      }
    }
    // The descriptor leaves the list and is closed under one lock. Otherwise the destructor could
    // shut down a number that the system has already given to another file.
    std::lock_guard lock(mutex);
    connections.erase(std::remove(connections.begin(), connections.end(), fd), connections.end());
    ::close(fd);
  }

  void accept_loop() {
    while (true) {
      const int fd = ::accept(listener, nullptr, nullptr);
      // The flag is tested under the same lock that adds a connection, so a connection is either
      // listed before the destructor walks the list or closed here without a worker.
      std::lock_guard lock(mutex);
      if (stopping) {
        if (fd >= 0) ::close(fd);
        return;
      }
      if (fd < 0) continue;
      connections.push_back(fd);
      workers.emplace_back([this, fd] { serve(fd); });
    }
  }
};

WebSocketServer::WebSocketServer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

WebSocketServer::~WebSocketServer() {
  {
    // The lock is released before the joins because the workers need it to finish. Shutting the
    // sockets down wakes threads blocked in recv, and doing so on the listener wakes accept.
    std::lock_guard lock(impl_->mutex);
    impl_->stopping = true;
    for (int fd : impl_->connections) ::shutdown(fd, SHUT_RDWR);
  }
  ::shutdown(impl_->listener, SHUT_RDWR);
  // The acceptor is joined first: after that no worker can be added, and the list can be walked
  // without the lock.
  if (impl_->acceptor.joinable()) impl_->acceptor.join();
  for (std::thread& worker : impl_->workers) worker.join();
  ::close(impl_->listener);
}

Result<std::unique_ptr<WebSocketServer>> WebSocketServer::start(uint16_t port, Refuse refuse, OnText on_text) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return errorf("WebSocket listener: {}", qv::last_system_error());
  const int yes = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 16) != 0) {
    // The error text is taken before close, which may change errno.
    std::string failure = qv::last_system_error();
    ::close(fd);
    return errorf("the automation bridge could not listen on 127.0.0.1:{} for WebSocket: {}", port, failure);
  }
  auto impl = std::make_unique<Impl>();
  impl->listener = fd;
  impl->refuse = std::move(refuse);
  impl->on_text = std::move(on_text);
  // The thread refers to the Impl itself, whose heap address stays the same when the pointer moves
  // into the server object.
  Impl& server = *impl;
  server.acceptor = std::thread([&server] { server.accept_loop(); });
  return std::unique_ptr<WebSocketServer>(new WebSocketServer(std::move(impl)));
}

}  // namespace qv::window
