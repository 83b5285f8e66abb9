/*
 * Turns queued payloads into event text and feeds them to a chunked httplib response. The provider
 * callback is called again and again, and each call handles at most one payload or one short wait.
 * The receiver and the time of the last write carry over between calls.
 */
#include "mcp/event_stream.h"

#include <fmt/format.h>

#include <chrono>
#include <memory>

namespace qv::mcp::server {
namespace {

using Clock = std::chrono::steady_clock;
// Longest single wait on the queue, so a shutdown or a departed client is noticed even while
// nothing is queued.
constexpr auto kStreamSlice = std::chrono::milliseconds(250);

}  // namespace

std::string event_text(const SsePayload& payload) {
  if (const auto* endpoint = std::get_if<SsePayload::Endpoint>(&payload.item)) {
    return fmt::format("event: endpoint\ndata: {}\n\n", endpoint->address);
  }
  std::string out;
  std::string_view text = std::get<SsePayload::Message>(payload.item).json;
  // Runs at least once, so an empty message still gives one data line. "a\nb" gives "data: a" and
  // "data: b"; a final newline adds no further line.
  do {
    const size_t end = text.find('\n');
    out += "data: ";
    out += text.substr(0, end);
    out += '\n';
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
  } while (!text.empty());
  out += '\n';
  return out;
}

void serve_event_stream(httplib::Response& response, const McpState& state, SseReceiver receiver,
                        std::function<void()> on_end) {
  struct Stream {
    SseReceiver receiver;
    Clock::time_point last_write = Clock::now();
  };
  // Shared because std::function may copy the provider, and its copies must use one receiver.
  auto stream = std::make_shared<Stream>(Stream{std::move(receiver)});
  const auto keep_alive = state.stream_keep_alive();
  response.set_header("Cache-Control", "no-cache");
  response.set_chunked_content_provider(
      "text/event-stream",
      [stream, state, keep_alive](size_t, httplib::DataSink& sink) {
        if (state.shutting_down()) return false;
        SsePayload payload;
        switch (stream->receiver.receive(std::min<std::chrono::milliseconds>(kStreamSlice, keep_alive), payload)) {
          case SseReceiver::Outcome::Item: {
            const std::string text = event_text(payload);
            if (!sink.write(text.data(), text.size())) return false;
            stream->last_write = Clock::now();
            return true;
          }
          case SseReceiver::Outcome::Closed: sink.done(); return true;
          case SseReceiver::Outcome::Overflowed:
            fmt::print(stderr, "[MCP] client fell behind: its stream ended with {} replies unread\n",
                       state.limits().stream_queue);
            return false;
          case SseReceiver::Outcome::TimedOut:
            if (!sink.is_writable()) return false;
            // Silence counts from the last write of either kind, so real events postpone the
            // comment.
            if (Clock::now() - stream->last_write >= keep_alive) {
              if (!sink.write(":\n\n", 3)) return false;
              stream->last_write = Clock::now();
            }
            return true;
        }
        return false;
      },
      [on_end = std::move(on_end)](bool) { on_end(); });
}

}  // namespace qv::mcp::server
