#pragma once
// The queue between the tasks that answer one event-stream client and the stream that writes to
// it. Queuing never waits; the stream ends once every sending end is gone, or once its client
// fell so far behind that the queue reached its limit (its replies are then dropped).
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>

namespace qv::mcp {

// One item for one client: the message address announced first, or one JSON-RPC message text.
struct SsePayload {
  struct Endpoint {
    std::string address;
  };
  struct Message {
    std::string json;
  };
  std::variant<Endpoint, Message> item;
};

namespace detail {
struct SseChannel;
struct SseSenderToken;
}  // namespace detail

// A sending end; copies share one token, and the channel closes when the last copy goes.
class SseSender {
 public:
  void send(SsePayload payload) const;

 private:
  friend struct SseReceiver;
  friend std::pair<SseSender, struct SseReceiver> make_sse_queue(size_t limit);
  std::shared_ptr<detail::SseSenderToken> token_;
};

struct SseReceiver {
  enum class Outcome { Item, TimedOut, Closed, Overflowed };
  // Waits up to `timeout` for the next item; `Closed` once all senders are gone and the queue
  // is empty, `Overflowed` once a send found the queue at its limit.
  Outcome receive(std::chrono::milliseconds timeout, SsePayload& out);
  ~SseReceiver();
  SseReceiver(SseReceiver&&) = default;
  SseReceiver& operator=(SseReceiver&&) = default;

 private:
  friend std::pair<SseSender, SseReceiver> make_sse_queue(size_t limit);
  explicit SseReceiver(std::shared_ptr<detail::SseChannel> channel) : channel_(std::move(channel)) {}
  std::shared_ptr<detail::SseChannel> channel_;
};

// `limit` items may wait at once.
std::pair<SseSender, SseReceiver> make_sse_queue(size_t limit);

}  // namespace qv::mcp
