#pragma once
// Server-sent events written from a queue: each payload as one event as soon as it is queued, a
// keep-alive comment after the state's keep-alive interval of silence, and the end when every
// sending end is gone, the client leaves or the server stops. Included only by the server's own
// sources (it pulls in httplib).
#include "mcp/http_connection.h"
#include "mcp/sse_queue.h"
#include "mcp/state.h"

#include <functional>
#include <string>

namespace qv::mcp::server {

// "event: endpoint" for the address, else one "data: " line per line of the message.
std::string event_text(const SsePayload& payload);

// `on_end` runs once, when the stream has ended for whatever reason.
void serve_event_stream(httplib::Response& response, const McpState& state, SseReceiver receiver,
                        std::function<void()> on_end);

}  // namespace qv::mcp::server
