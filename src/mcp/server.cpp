#include "mcp/server.h"

#include "base/uuid.h"
#include "json/write.h"
#include "mcp/access.h"
#include "mcp/call_pool.h"
#include "mcp/call_stop.h"
#include "mcp/calls_in_flight.h"
#include "mcp/event_stream.h"
#include "mcp/http_connection.h"
#include "mcp/ollama/routes.h"
#include "mcp/openapi.h"
#include "mcp/rpc.h"
#include "mcp/tools/dispatcher.h"
#include "runtime/thread_budget.h"
#include "text/utf8.h"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

namespace qv::mcp::server {
namespace {

using httplib::Request;
using httplib::Response;
using Handled = httplib::Server::HandlerResponse;

constexpr size_t kBodyLimit = 2 * 1024 * 1024;

struct Route {
  const char* method;
  std::string_view path;  // a trailing "/" takes one more path segment: "/tools/<name>"
};

// Every route of the router, for the 404 and 405 answers that sit behind the token check.
constexpr Route kRoutes[] = {
    {"GET", "/sse"},           {"POST", "/message"},     {"GET", "/openapi.json"},   {"POST", "/tools/"},
    {"GET", "/ollama/models"}, {"POST", "/ollama/chat"}, {"POST", "/ollama/stream"},
};

bool path_matches(std::string_view path, std::string_view route) {
  if (route.back() != '/') return path == route;
  if (path.substr(0, route.size()) != route) return false;
  const std::string_view segment = path.substr(route.size());
  return !segment.empty() && segment.find('/') == std::string_view::npos;
}

std::optional<std::string_view> query_of(const Request& request) {
  const size_t mark = request.target.find('?');
  if (mark == std::string::npos) return std::nullopt;
  return std::string_view(request.target).substr(mark + 1);
}

bool has_body(const Request& request) {
  const auto length = first_header_value(request, "Content-Length");
  return (length && *length != "0") || request.has_header("Transfer-Encoding");
}

bool token_accepted(const McpState& state, const Request& request) {
  return token_matches(presented_token(first_header_value(request, "Authorization"), query_of(request)), state.token());
}

void set_text(Response& response, int status, const std::string& text) {
  response.status = status;
  response.set_content(text + "\n", "text/plain; charset=utf-8");
}

// An answer given without reading the request's body: the body must not be read as the next request.
void refuse(const Request& request, Response& response, int status, const std::string& text) {
  set_text(response, status, text);
  if (has_body(request)) ToolHttpServer::close_after_response();
}

// 401 that tells a client (and the person reading its log) how to present the token. The text
// avoids the word "Unauthorized": a proxy that finds it in an error's text starts a browser sign-in
// and waits for ever instead of showing the text.
void refuse_unauthorised(const Request& request, Response& response) {
  response.set_header("WWW-Authenticate", "Bearer realm=\"quorvane\"");
  refuse(request, response, 401,
         "Access token missing or wrong: send this server's token as the header `Authorization: Bearer <token>` or "
         "in the address as `?token=<token>`. The start banner and Preferences → MCP Server show it.");
}

// Why a request may come from a page that is not ours (a DNS-rebinding page names our port under
// its own host name), or nothing when it may not.
std::optional<std::string> foreign_caller(const McpState& state, const Request& request) {
  if (const auto origin = first_header_value(request, "Origin"); origin && !is_allowed_origin(*origin)) {
    return fmt::format(
        "Forbidden: pages from {} may not call this server; only the application's window and plain-HTTP pages on "
        "localhost or 127.0.0.1 may.",
        *origin);
  }
  if (const auto host = first_header_value(request, "Host"); host && !is_loopback_host(*host, state.port())) {
    return fmt::format("Forbidden: Host {} is not this server; address it as localhost:{} or 127.0.0.1:{}.", *host,
                       state.port(), state.port());
  }
  return std::nullopt;
}

// OAuth discovery finds nothing here, token or not; clients also look for it below the stream's
// path ("/sse/.well-known/openid-configuration").
bool is_oauth_discovery(std::string_view path) { return path.find("/.well-known/") != std::string_view::npos; }

// The methods a listed path takes, as an Allow value; empty for a path outside the route table.
std::string allowed_methods(std::string_view path) {
  std::string methods;
  for (const Route& route : kRoutes) {
    if (!path_matches(path, route.path)) continue;
    if (!methods.empty()) methods += ", ";
    methods += route.method;
  }
  return methods;
}

Handled route_or_refuse(const McpState& state, ToolHttpServer& http, const Request& request, Response& response) {
  const bool accepted = token_accepted(state, request);
  http.head_read(accepted);
  if (request.method == "OPTIONS") {
    response.status = 200;
    response.set_header("access-control-allow-methods", "GET,POST,OPTIONS");
    response.set_header("access-control-allow-headers", "content-type,authorization");
    return Handled::Handled;
  }
  if (const auto foreign = foreign_caller(state, request)) {
    refuse(request, response, 403, *foreign);
    return Handled::Handled;
  }
  if (is_oauth_discovery(request.path)) {
    refuse(request, response, 404,
           "Not Found: this server does not use OAuth; send its access token as `Authorization: Bearer <token>` or "
           "`?token=<token>`.");
    return Handled::Handled;
  }
  if (!accepted) {
    refuse_unauthorised(request, response);
    return Handled::Handled;
  }
  for (const Route& route : kRoutes) {
    if (path_matches(request.path, route.path) && request.method == route.method) return Handled::Unhandled;
  }
  const std::string allow = allowed_methods(request.path);
  if (allow.empty()) {
    refuse(request, response, 404, fmt::format("Not Found: {}", request.path));
  } else {
    response.set_header("Allow", allow);
    // Clients that try the newer streamable HTTP transport first POST to the stream's address.
    refuse(request, response, 405,
           request.path == "/sse"
               ? "Method Not Allowed: open the event stream with GET /sse (the HTTP+SSE transport of MCP 2024-11-05); "
                 "this server does not offer the streamable HTTP transport."
               : fmt::format("Method Not Allowed: {} takes {}", request.path, allow));
  }
  return Handled::Handled;
}

void add_cross_origin_headers(const Request& request, Response& response) {
  if (const auto origin = first_header_value(request, "Origin"); origin && is_allowed_origin(*origin)) {
    response.set_header("access-control-allow-origin", std::string(*origin));
  }
  response.set_header("vary", "origin, access-control-request-method, access-control-request-headers");
  // The framework's own refusals (an unreadable request line, a head that missed its deadline, an
  // over-long body) may leave bytes of the request unread, which would be read as the next request.
  const bool framework_refusal = response.status == 400 && response.body.empty();
  if (request.method.empty() || framework_refusal || response.status == 413) ToolHttpServer::close_after_response();
  if (ToolHttpServer::closing_after_response()) {
    response.headers.erase("Keep-Alive");
    response.headers.erase("Connection");
    response.set_header("Connection", "close");
  }
}

// Reads the whole body into `body`; false after answering a body that is too long, ends early or
// misses its deadline. The framework refuses a declared length over the limit itself (status 413)
// without reading it. A request that declares neither a length nor chunks has an empty body: the
// framework would read it until the client closes.
bool read_body(const ServerLimits& limits, const Request& request, const httplib::ContentReader& reader,
               Response& response, std::string& body) {
  if (!has_body(request)) return true;
  const bool ok = reader([&body](const char* data, size_t length) {
    body.append(data, length);
    return body.size() <= kBodyLimit;
  });
  if (ok && body.size() <= kBodyLimit) return true;
  ToolHttpServer::close_after_response();
  if (body.size() > kBodyLimit || response.status == 413) {
    response.status = 413;
    response.set_content("Failed to buffer the request body: length limit exceeded", "text/plain; charset=utf-8");
  } else {
    response.status = 400;
    response.set_content(ToolHttpServer::read_deadline_passed()
                             ? fmt::format("Failed to buffer the request body: it did not arrive within {} ms",
                                           limits.request_body.count())
                             : std::string("Failed to buffer the request body: the connection ended early"),
                         "text/plain; charset=utf-8");
  }
  return false;
}

std::string compact_or_empty(const nlohmann::json& value) {
  try {
    return json::dump_compact(value);
  } catch (const std::exception&) {
    return {};
  }
}

std::string reply_or_empty(const nlohmann::json& reply, const std::optional<protocol::RequestId>& id) {
  try {
    return protocol::write_reply(reply, id);
  } catch (const std::exception&) {
    return {};
  }
}

// A client that holds the token only in its stream's address posts to the address the stream
// gives it, so that address carries the token as well; a client that sent the header keeps
// sending it.
std::string message_address(const McpState& state, const Request& request, const std::string& client_id) {
  const auto query = query_of(request);
  if (!query || !query_has_token(*query)) return fmt::format("/message?sessionId={}", client_id);
  return fmt::format("/message?sessionId={}&token={}", client_id, percent_encode(state.token()));
}

// GET /sse: registers the client, announces its message address, then writes each queued
// payload as one event.
void sse_handler(const McpState& state, const Request& request, Response& response) {
  const std::string client_id = random_uuid_v4();
  auto [sender, receiver] = make_sse_queue(state.limits().stream_queue);
  state.register_client(client_id, sender);
  sender.send(SsePayload{SsePayload::Endpoint{message_address(state, request, client_id)}});
  fmt::print(stderr, "[MCP] client connected: {}\n", client_id);
  state.emit_status();

  serve_event_stream(response, state, std::move(receiver), [state, client_id = client_id] {
    state.remove_client(client_id);
    fmt::print(stderr, "[MCP] client disconnected: {}\n", client_id);
    if (!state.shutting_down()) state.emit_status();
  });
}

std::string client_id_of(const Request& request) {
  std::string client_id;
  if (const auto query = query_of(request)) {
    for (auto& [key, value] : url_form_decoded(*query)) {
      if (key == "sessionId") client_id = std::move(value);
    }
  }
  return client_id;
}

// A stop for a call of the server: asked when its client cancels it or the server stops.
CallStop call_stop(const McpState& state) {
  return CallStop([state] { return state.shutting_down(); });
}

// POST /message: 202 at once and the reply on the client's stream, or 200 and a parse error there;
// 404 when no stream of that id is open (the server was restarted, or the stream ended), since a
// reply would have nowhere to go.
void message_handler(const McpState& state, CallPool& calls, CallsInFlight& in_flight, const Request& request,
                     Response& response, const httplib::ContentReader& reader) {
  std::string body;
  if (!read_body(state.limits(), request, reader, response, body)) return;
  if (!text::is_valid_utf8(body)) {
    response.status = 400;
    response.set_content("Request body didn't contain valid UTF-8: invalid byte sequence", "text/plain; charset=utf-8");
    return;
  }
  const std::string client_id = client_id_of(request);
  if (!state.has_client(client_id)) {
    set_text(response, 404, "no open event stream for this sessionId: open GET /sse again");
    return;
  }
  const auto send = [&state, &client_id](std::string reply) {
    state.send_to(client_id, SsePayload{SsePayload::Message{std::move(reply)}});
  };
  if (std::vector<std::string> refusals = protocol::batch_refusal(body); !refusals.empty()) {
    for (std::string& refusal : refusals) send(std::move(refusal));
    response.status = 200;
    return;
  }
  Result<protocol::JsonRpcRequest> message = protocol::read_request(body);
  if (!message.ok()) {
    send(compact_or_empty(protocol::parse_error_reply(message.error())));
    response.status = 200;
    return;
  }
  // Handled here, not queued: it must reach a call that may be waiting in the queue itself.
  if (const auto cancelled = protocol::cancelled_request_id(*message)) {
    in_flight.cancel(client_id, *cancelled);
    response.status = 202;
    return;
  }
  const CallStop stop = call_stop(state);
  // A call with a null id cannot be named by a cancel.
  std::optional<nlohmann::json> id;
  if (message->id && !message->id->value.is_null()) id = message->id->value;
  if (id) in_flight.add(client_id, *id, stop);
  const bool queued = calls.try_post([state, client_id, stop, id, &in_flight, message = std::move(message).value()] {
    // A cancelled call gets no reply (its client has forgotten the id), whether it ran or not.
    nlohmann::json reply = stop.cancelled() ? nlohmann::json() : tools::dispatch(state, message, stop);
    if (id) in_flight.remove(client_id, *id);
    if (!reply.is_null() && !stop.cancelled()) {
      state.send_to(client_id, SsePayload{SsePayload::Message{reply_or_empty(reply, message.id)}});
    }
  });
  if (!queued) {
    if (id) in_flight.remove(client_id, *id);
    response.status = 503;
    response.set_header("Retry-After", "1");
    response.set_content(fmt::format("Too many messages are waiting for an answer ({}): send this one again shortly.",
                                     calls.queue_limit()),
                         "text/plain; charset=utf-8");
    return;
  }
  response.status = 202;
}

bool is_blank(std::string_view text) { return text.find_first_not_of(" \t\r\n") == std::string_view::npos; }

// POST /tools/<name>: runs the tool within the request; the body, when there is one, is its
// arguments as JSON.
void rest_tool_handler(const McpState& state, const Request& request, Response& response,
                       const httplib::ContentReader& reader) {
  const std::string name = request.matches[1];
  std::string body;
  if (!read_body(state.limits(), request, reader, response, body)) return;
  const auto answer = [&response](int status, const nlohmann::json& value) {
    response.status = status;
    response.set_content(compact_or_empty(value), "application/json");
  };
  if (!text::is_valid_utf8(name)) {
    response.status = 400;
    response.set_content("Invalid URL: the tool name is not valid UTF-8", "text/plain; charset=utf-8");
    return;
  }
  nlohmann::json arguments = nullptr;
  if (!is_blank(body)) {
    arguments = nlohmann::json::parse(body, nullptr, false);
    if (arguments.is_discarded()) return answer(400, {{"error", "body is not JSON"}});
  }
  // The call gives up when its client has gone or the server stops.
  const CallStop stop([state, gone = ToolHttpServer::client_gone_check()] { return state.shutting_down() || gone(); });
  const auto [status, value] = openapi::unwrap_result(tools::call_tool_by_name(state, name, arguments, stop));
  answer(status, value);
}

size_t message_workers(const ServerLimits& limits) {
  if (limits.message_workers > 0) return limits.message_workers;
  return std::max<size_t>(2, runtime::thread_budget::count());
}

}  // namespace

struct RunningServer::Impl {
  McpState state;
  // Before the pool, whose queued calls refer to it.
  CallsInFlight in_flight;
  CallPool calls{message_workers(state.limits()), state.limits().waiting_messages};
  ToolHttpServer http{state.limits().connections, state.limits().request_head, state.limits().request_body};
  std::thread serve;
  std::atomic<bool> ended{false};
  bool stopped = false;

  explicit Impl(McpState shared) : state(std::move(shared)) {
    http.set_payload_max_length(kBodyLimit);
    http.set_keep_alive_max_count(1000);
    http.set_tcp_nodelay(true);
    http.set_pre_routing_handler(
        [this](const Request& request, Response& response) { return route_or_refuse(state, http, request, response); });
    http.set_expect_100_continue_handler([this](const Request& request, Response& response) {
      const bool accepted = token_accepted(state, request);
      http.head_read(accepted);
      if (const auto foreign = foreign_caller(state, request)) {
        refuse(request, response, 403, *foreign);
        return 403;
      }
      if (accepted) return 100;
      refuse_unauthorised(request, response);
      return 401;
    });
    http.set_post_routing_handler(&add_cross_origin_headers);
    http.Get("/sse", [this](const Request& request, Response& response) { sse_handler(state, request, response); });
    http.Post("/message", [this](const Request& request, Response& response, const httplib::ContentReader& reader) {
      message_handler(state, calls, in_flight, request, response, reader);
    });
    http.Get("/openapi.json", [this](const Request&, Response& response) {
      response.set_content(json::dump_compact(openapi::generate(state.port())), "application/json");
    });
    http.Post("/tools/([^/]+)",
              [this](const Request& request, Response& response, const httplib::ContentReader& reader) {
                rest_tool_handler(state, request, response, reader);
              });
    ollama::mount_routes(http, state);
  }
};

RunningServer::RunningServer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

Result<std::unique_ptr<RunningServer>> RunningServer::launch(McpState state) {
  auto impl = std::make_unique<Impl>(std::move(state));
  const uint16_t port = impl->state.port();
  // Bound before the start answers, so a port held by another program (a second Quorvane among
  // them) fails the start instead of showing a server that is not there.
  if (!impl->http.bind_loopback(port)) {
    return errorf(
        "cannot listen on 127.0.0.1:{}: {}. Another program (perhaps another Quorvane window) holds this port; "
        "stop it or choose another port.",
        port, std::strerror(errno));
  }
  Impl* server = impl.get();
  server->serve = std::thread([server] {
    server->http.listen_after_bind();
    fmt::print(stderr, "[MCP] server stopped.\n");
    server->ended = true;
  });
  return std::unique_ptr<RunningServer>(new RunningServer(std::move(impl)));
}

size_t RunningServer::open_connections() const { return impl_->http.open_connections(); }
size_t RunningServer::busy_workers() const { return impl_->calls.busy(); }
size_t RunningServer::waiting_messages() const { return impl_->calls.waiting(); }

void RunningServer::stop() {
  if (impl_->stopped) return;
  impl_->stopped = true;
  impl_->state.begin_shutdown();
  // Open event streams end when their queues close, so the stop never waits on an agent.
  impl_->state.close_all_clients();
  // Calls that have not started are dropped with their streams; started ones see the stop.
  impl_->calls.close();
  while (!impl_->ended && !impl_->http.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  if (!impl_->ended) impl_->http.stop();
  impl_->serve.join();
}

RunningServer::~RunningServer() { stop(); }

}  // namespace qv::mcp::server
