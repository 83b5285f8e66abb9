/*
 * Carries payloads from sending threads to one receiver through a bounded queue that both ends
 * share. Each end marks its going with a flag in the shared channel, so neither needs the other to
 * be alive. A sender never waits for room: a full queue overflows, and stays overflowed for good.
 */
#include "mcp/sse_queue.h"

namespace qv::mcp {
namespace detail {

struct SseChannel {
  explicit SseChannel(size_t most) : limit(most) {}
  const size_t limit;
  std::mutex mutex;
  std::condition_variable ready;
  std::deque<SsePayload> items;
  bool senders_gone = false;
  bool receiver_gone = false;
  bool overflowed = false;
};

struct SseSenderToken {
  explicit SseSenderToken(std::shared_ptr<SseChannel> owner) : channel(std::move(owner)) {}
  // A copy's destructor would mark the senders gone while the first token was still in use.
  SseSenderToken(const SseSenderToken&) = delete;
  SseSenderToken& operator=(const SseSenderToken&) = delete;
  std::shared_ptr<SseChannel> channel;
  ~SseSenderToken() {
    {
      // Without the lock, a receiver could test its condition, miss this change and sleep out its
      // timeout.
      std::lock_guard lock(channel->mutex);
      channel->senders_gone = true;
    }
    channel->ready.notify_all();
  }
};

}  // namespace detail

void SseSender::send(SsePayload payload) const {
  if (!token_) return;
  auto& channel = *token_->channel;
  {
    std::lock_guard lock(channel.mutex);
    if (channel.receiver_gone || channel.overflowed) return;
    if (channel.items.size() >= channel.limit) {
      // With a limit of 2, a third unread payload is dropped together with the two waiting, and
      // receive reports Overflowed from then on.
      channel.overflowed = true;
      channel.items.clear();
    } else {
      channel.items.push_back(std::move(payload));
    }
  }
  channel.ready.notify_one();
}

SseReceiver::Outcome SseReceiver::receive(std::chrono::milliseconds timeout, SsePayload& out) {
  std::unique_lock lock(channel_->mutex);
  const bool woke = channel_->ready.wait_for(
      lock, timeout, [&] { return !channel_->items.empty() || channel_->senders_gone || channel_->overflowed; });
  if (channel_->overflowed) return Outcome::Overflowed;
  // Items come before Closed, so payloads queued before the last sender went are still delivered.
  if (!channel_->items.empty()) {
    out = std::move(channel_->items.front());
    channel_->items.pop_front();
    return Outcome::Item;
  }
  return woke ? Outcome::Closed : Outcome::TimedOut;
}

SseReceiver::~SseReceiver() {
  // A receiver that was moved from holds no channel.
  if (!channel_) return;
  std::lock_guard lock(channel_->mutex);
  channel_->receiver_gone = true;
  channel_->items.clear();
}

std::pair<SseSender, SseReceiver> make_sse_queue(size_t limit) {
  auto channel = std::make_shared<detail::SseChannel>(limit);
  SseSender sender;
  sender.token_ = std::make_shared<detail::SseSenderToken>(channel);
  return {std::move(sender), SseReceiver(std::move(channel))};
}

}  // namespace qv::mcp
