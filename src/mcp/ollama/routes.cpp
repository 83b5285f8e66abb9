/*
 * Serves the assistant's HTTP routes: the model list, a chat answered as one JSON value, and a
 * chat answered as an event stream. Both chat routes read their body through `read_request`, which
 * writes the refusal itself, so a handler that gets nothing back just returns. The plain chat runs
 * on the thread of its request, while the stream hands the conversation to a second thread and
 * joins the two by a queue and a shared stop flag.
 */
#include "mcp/ollama/routes.h"

#include "json/parse.h"
#include "json/read.h"
#include "json/write.h"
#include "mcp/event_stream.h"
#include "mcp/ollama/agent_loop.h"
#include "mcp/ollama/model_client.h"
#include "mcp/ollama/stream_chat.h"
#include "mcp/ollama/url_check.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <memory>
#include <thread>

namespace qv::mcp::ollama {
namespace {

using httplib::Request;
using httplib::Response;

void answer_json(Response& response, int status, const nlohmann::json& value) {
  response.status = status;
  // The replace handler keeps invalid UTF-8 in a model's or tool's text from making the dump
  // throw.
  response.set_content(value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace), "application/json");
}

void answer_error(Response& response, int status, const std::string& text) {
  answer_json(response, status, {{"error", text}});
}

// Used for bodies that cannot be read as a chat request; these answers are plain text, whereas
// `answer_error` sends a JSON object.
void refuse(Response& response, int status, const std::string& text) {
  response.status = status;
  response.set_content(text, "text/plain; charset=utf-8");
}

// The body as a ChatRequest, or the client-error answer already written.
std::optional<ChatRequest> read_request(const Request& request, Response& response) {
  // The status tells how far the body got: 415 for the wrong content type, 400 for text that is
  // not JSON, 422 for JSON that does not fit a ChatRequest.
  if (!server::is_json_content_type(request)) {
    refuse(response, 415, "Expected request with `Content-Type: application/json`");
    return std::nullopt;
  }
  const Result<json::Value> body = json::parse(request.body);
  if (!body.ok()) {
    refuse(response, 400, fmt::format("Failed to parse the request body as JSON: {}", body.error()));
    return std::nullopt;
  }
  Result<ChatRequest> chat = read_chat_request(*body);
  if (!chat.ok()) {
    refuse(response, 422, fmt::format("Failed to deserialize the JSON body into the target type: {}", chat.error()));
    return std::nullopt;
  }
  return std::move(chat).value();
}

void models_handler(const McpState& state, const Request& request, Response& response) {
  const std::string url =
      request.has_param("url") ? request.get_param_value("url") : std::string(kDefaultModelServerUrl);
  // The URL comes from the query, so it is checked before any request goes out; a refusal is 403,
  // while a failed request or an unreadable answer is 502.
  if (const Status allowed = validate_ollama_url(state.allow_non_local_ollama(), url); !allowed.ok()) {
    return answer_error(response, 403, allowed.error());
  }
  // Only a server shutdown stops this request early; the client going away is not watched here.
  ModelClient client(state.allow_non_local_ollama(), [state] { return state.shutting_down(); });
  const Result<HttpReply> reply = client.get(fmt::format("{}/api/tags", url));
  if (!reply.ok()) return answer_error(response, 502, fmt::format("Cannot reach Ollama at {}: {}", url, reply.error()));
  const Result<json::Value> models = json::parse(reply->body);
  if (!models.ok()) return answer_error(response, 502, fmt::format("Ollama response error: {}", models.error()));
  answer_json(response, 200, json::to_plain(*models));
}

void chat_handler(const McpState& state, const Request& request, Response& response) {
  const auto chat = read_request(request, response);
  if (!chat) return;
  // The check passed here lets the loop stop once the client has gone.
  const Result<nlohmann::json> answer = run_agent_loop(state, *chat, server::ToolHttpServer::client_gone_check());
  if (!answer.ok()) return answer_error(response, 500, answer.error());
  answer_json(response, 200, *answer);
}

// The conversation runs on a thread of its own and queues its events; the response writes them
// as they come. When the client goes away the stream's end raises the stop flag, which abandons
// the model request under way and ends the conversation.
void stream_chat_handler(const McpState& state, const Request& request, Response& response) {
  auto chat = read_request(request, response);
  if (!chat) return;
  auto [sender, receiver] = make_sse_queue(state.limits().stream_queue);
  // Shared by the conversation thread and the response, since either may finish first.
  auto stop = std::make_shared<std::atomic<bool>>(false);
  // The thread is detached and may outlive this call, so it owns its copy of the state, the
  // request and the sender. Capturing `request` or `response` by reference would leave it with
  // dangling references.
  std::thread([state, chat = std::move(*chat), sender = std::move(sender), stop] {
    run_stream_chat(
        state, chat,
        [&sender](const nlohmann::json& event) {
          sender.send(
              SsePayload{SsePayload::Message{event.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)}});
        },
        [&stop] { return stop->load(); });
  }).detach();
  // Set before the conversation has produced a result, so a later failure in it cannot change the
  // status.
  response.status = 200;
  server::serve_event_stream(response, state, std::move(receiver), [stop] { stop->store(true); });
}

}  // namespace

// The handlers run long after this returns, so each lambda keeps its own copy of the state.
void mount_routes(server::ToolHttpServer& http, const McpState& state) {
  http.Get("/ollama/models",
           [state](const Request& request, Response& response) { models_handler(state, request, response); });
  http.Post("/ollama/chat",
            [state](const Request& request, Response& response) { chat_handler(state, request, response); });
  http.Post("/ollama/stream",
            [state](const Request& request, Response& response) { stream_chat_handler(state, request, response); });
}

}  // namespace qv::mcp::ollama
