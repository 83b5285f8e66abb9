#pragma once
// The HTTP client of the assistant towards a model server. One client serves every request of a
// chat and reuses its connection.
//
// What it never does, whatever the URL: speak another protocol than http or https, follow a
// redirect, send the tool server's token, or go through a proxy to a local server. A local URL is
// checked again on the client's own parse of it, and its name is pinned to the loopback address,
// so the server contacted is the one the check saw. A request ends when the caller asks it to stop
// (within about a second), when nothing arrives for kStallLimit, or when the reply grows past
// kMaxReplyBytes.
#include "base/result.h"

#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace qv::mcp::ollama {

inline constexpr size_t kMaxReplyBytes = 32ull * 1024 * 1024;
inline constexpr std::chrono::seconds kStallLimit{600};
inline constexpr std::chrono::seconds kConnectLimit{10};

struct HttpReply {
  long status = 0;
  std::string body;
  bool success() const { return status >= 200 && status <= 299; }
  // "404 Not Found".
  std::string status_text() const;
};

class ModelClient {
 public:
  // `should_stop` is asked while a request waits; once it answers true the request is abandoned.
  ModelClient(bool allow_non_local, std::function<bool()> should_stop);
  ~ModelClient();
  ModelClient(const ModelClient&) = delete;
  ModelClient& operator=(const ModelClient&) = delete;
  ModelClient(ModelClient&&) noexcept;
  ModelClient& operator=(ModelClient&&) noexcept;

  // The failure is the client's own text: the URL cannot be used, no connection, a stop, a stall.
  Result<HttpReply> get(const std::string& url);
  Result<HttpReply> post_json(const std::string& url, const std::string& body);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The standard reason phrase of an HTTP status ("Not Found"), empty for an unknown one.
std::string_view reason_phrase(long status);

}  // namespace qv::mcp::ollama
