/*
 * Lets an outside client drive the running window: a request is checked for origin and token,
 * parsed as JSON-RPC, sent to a tool by name and answered as JSON text. The HTTP and WebSocket
 * listeners share one Impl, and both feed their text to the same handler. Requests are served on
 * listener threads while the window belongs to the main loop, so the tools post their window work
 * there and block until an answer or a time-out. The listener threads hold plain references to the
 * Impl, so they must have ended before it is freed.
 */
#include "window/test_bridge.h"

#include "base/base64.h"
#include "json/outside.h"
#include "window/main_loop.h"
#include "window/page_args.h"
#include "window/web_socket_server.h"
#include "window/window_host.h"

#include <httplib.h>
#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace qv::window {
namespace {

using json = nlohmann::json;
using namespace std::chrono_literals;

// Limit for one trip to the main loop; a tool may make several trips.
constexpr auto kWindowTimeout = 30s;

// Runs `start` on the main loop and waits for the answer it hands to its callback.
template <typename T>
Result<T> on_main_loop(std::function<void(std::function<void(Result<T>)>)> start, std::chrono::milliseconds timeout) {
  struct Shared {
    std::mutex mutex;
    std::condition_variable ready;
    std::optional<Result<T>> answer;
  };
  // Shared ownership lets an answer that comes after the time-out still find a living mutex and
  // slot; it is stored and then dropped with the last pointer.
  auto shared = std::make_shared<Shared>();
  post_to_main_loop([start = std::move(start), shared] {
    start([shared](Result<T> answer) {
      std::lock_guard lock(shared->mutex);
      // The first answer wins; a second call of the callback changes nothing.
      if (!shared->answer) shared->answer.emplace(std::move(answer));
      shared->ready.notify_all();
    });
  });
  std::unique_lock lock(shared->mutex);
  // The predicate covers an answer that arrived before the wait began as well as spurious
  // wake-ups.
  if (!shared->ready.wait_for(lock, timeout, [&] { return shared->answer.has_value(); })) {
    return errorf("timed out after {} ms waiting for the window", timeout.count());
  }
  return std::move(*shared->answer);
}

// In nlohmann's brace syntax a list of pairs that start with a text becomes an object and another
// list an array, so {"script"} as `required` is ["script"]. An empty list has to be spelled
// json::array(), because {} would be null.
json tool(const char* name, const char* description, json properties, json required) {
  return {
      {"name", name},
      {"description", description},
      {"inputSchema", {{"type", "object"}, {"properties", std::move(properties)}, {"required", std::move(required)}}}};
}

json tool_catalogue() {
  const json text = {{"type", "string"}};
  return json::array({
      tool("eval", "Runs an async function body in the page and answers its JSON result", {{"script", text}},
           {"script"}),
      tool("screenshot", "PNG of the window's view (or of the element a selector names), base64", {{"selector", text}},
           json::array()),
      tool("invoke", "Calls a named command with its arguments", {{"command", text}, {"args", {{"type", "object"}}}},
           {"command"}),
      tool("controls_list", "The page's registered test controls", json::object(), json::array()),
      tool("control_invoke", "Invokes a registered test control", {{"id", text}, {"args", json::object()}}, {"id"}),
      tool("wait_for", "Evaluates a script until it answers a truthy value",
           {{"script", text}, {"timeoutMs", {{"type", "integer"}}}}, {"script", "timeoutMs"}),
      tool("errors", "Page errors and console errors since the page started", json::object(), json::array()),
      tool("dialog_answer", "Queues the answer for the next native dialog",
           {{"paths", {{"type", "array"}, {"items", text}}}, {"cancel", {{"type", "boolean"}}}}, json::array()),
  });
}

// Follows JavaScript's idea of truth for JSON values: null, false, 0 and "" are false, while empty
// lists and objects are true.
bool truthy(const json& value) {
  if (value.is_null()) return false;
  if (value.is_boolean()) return value.get<bool>();
  if (value.is_number()) return value.get<double>() != 0;
  if (value.is_string()) return !value.get<std::string>().empty();
  return true;
}

}  // namespace

// State shared by both listeners. The host is held by reference and must outlive the bridge;
// requests may run here at the same time on several threads, which is why the tools keep their
// working data in locals.
struct TestBridge::Impl {
  WindowHost& host;
  uint16_t port;
  std::string token;
  httplib::Server http;
  std::thread http_thread;
  std::unique_ptr<WebSocketServer> web_socket;

  Impl(WindowHost& h, uint16_t p, std::string t) : host(h), port(p), token(std::move(t)) {}

  Result<std::string> evaluate(const std::string& script, std::chrono::milliseconds timeout = kWindowTimeout) {
    return on_main_loop<std::string>([this, script](auto done) { host.evaluate(script, std::move(done)); }, timeout);
  }

  // For tools that need the page's answer as a value rather than as text to pass on. The error
  // quotes at most the first 200 bytes of the answer.
  Result<json> evaluate_json(const std::string& script) {
    QV_TRY_ASSIGN(std::string text, evaluate(script));
    Result<json> value = qv::json::parse_outside(text);
    if (!value) return errorf("the page answered text that is not JSON ({}): {}", value.error(), text.substr(0, 200));
    return value;
  }

  Result<std::string> screenshot(const json& args) {
    std::optional<ClipRect> clip;
    if (const std::string selector = string_or(args, "selector", ""); !selector.empty()) {
      // json_text turns the selector into a quoted script literal, so quotes or backslashes in it
      // cannot break the script. The page measures in CSS pixels and the clip is scaled to device
      // pixels: x = 10.4 at a ratio of 2 gives 20.8, rounded to 21.
      QV_TRY_ASSIGN(json rect, evaluate_json("const el = document.querySelector(" + json_text(selector) +
                                             "); if (!el) return null; const r = el.getBoundingClientRect();"
                                             "const s = window.devicePixelRatio || 1;"
                                             "return {x: Math.round(r.x * s), y: Math.round(r.y * s),"
                                             " width: Math.round(r.width * s), height: Math.round(r.height * s)};"));
      if (rect.is_null()) return errorf("no element matches the selector {}", selector);
      clip = ClipRect{rect["x"].get<int>(), rect["y"].get<int>(), rect["width"].get<int>(), rect["height"].get<int>()};
    }
    // Without a selector the clip stays empty and the snapshot is of the whole view.
    QV_TRY_ASSIGN(
        Snapshot shot,
        on_main_loop<Snapshot>([this, clip](auto done) { host.snapshot(clip, std::move(done)); }, kWindowTimeout));
    return json_text({{"png", base64_encode(shot.png)}, {"width", shot.width}, {"height", shot.height}});
  }

  Result<std::string> invoke(const json& args) {
    QV_TRY_ASSIGN(std::string command, required_string(args, "command", "invoke"));
    // Absent and null arguments both reach the command as an empty object.
    const json command_args = args.contains("args") && !args["args"].is_null() ? args["args"] : json::object();
    CommandCall call{command, json_text(command_args)};
    // A time-out ends the waiting, not the command: it may still finish, and its late answer is
    // dropped.
    return on_main_loop<std::string>(
        [this, call](auto done) { host.call_command(call, CommandCompletion(call.name, std::move(done))); },
        kWindowTimeout);
  }

  // Polls the page from the listener's thread, one evaluation after another with a pause between
  // them, so the main loop is free during the pauses.
  Result<std::string> wait_for(const json& args) {
    QV_TRY_ASSIGN(std::string script, required_string(args, "script", "wait_for"));
    if (!args.contains("timeoutMs") || !args["timeoutMs"].is_number())
      return error("wait_for: `timeoutMs` must be a number");
    // Fractions of a millisecond are cut off: 1500.7 becomes 1500.
    const auto timeout = std::chrono::milliseconds(static_cast<int64_t>(args["timeoutMs"].get<double>()));
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::string last_error;
    // The script runs at least once, even with a time-out of 0. The deadline is looked at between
    // tries, not during one.
    do {
      Result<json> value = evaluate_json(script);
      if (value.ok() && truthy(*value)) return std::string("true");
      // Keeps the error of the latest try alone: a script that failed at first and then answered
      // false times out without an error text.
      last_error = value.ok() ? "" : value.error();
      std::this_thread::sleep_for(50ms);
    } while (std::chrono::steady_clock::now() < deadline);
    return errorf("wait_for timed out after {} ms{}", timeout.count(), last_error.empty() ? "" : ": " + last_error);
  }

  Result<std::string> dialog_answer(const json& args) {
    DialogAnswer answer;
    answer.cancel = flag_or(args, "cancel", false);
    if (args.contains("paths") && args["paths"].is_array()) {
      for (const json& path : args["paths"]) {
        // A wrong entry is refused before anything is queued, so no partial answer is left for a
        // dialog.
        if (!path.is_string()) return error("dialog_answer: `paths` must be a list of texts");
        answer.paths.push_back(path.get<std::string>());
      }
    }
    return on_main_loop<std::string>(
        [this, answer](auto done) {
          // The queue is touched on the main loop. The tool answers "null" once the answer is
          // queued and does not wait for a dialog to use it.
          host.queue_dialog_answer(answer);
          done(std::string("null"));
        },
        kWindowTimeout);
  }

  // Chooses the tool by name; the names must match those in tool_catalogue, which is what clients
  // are told. Errors returned here become tool results with isError set, not JSON-RPC errors.
  Result<std::string> run_tool(const std::string& name, const json& args) {
    if (name == "eval") {
      QV_TRY_ASSIGN(std::string script, required_string(args, "script", "eval"));
      return evaluate(script);
    }
    if (name == "screenshot") return screenshot(args);
    if (name == "invoke") return invoke(args);
    // Both control tools share the check for the page's test hooks and differ in the call added
    // after it.
    if (name == "controls_list" || name == "control_invoke") {
      std::string call = "return api.controls.list();";
      if (name == "control_invoke") {
        QV_TRY_ASSIGN(std::string id, required_string(args, "id", name));
        const json value = args.contains("args") ? args["args"] : json(nullptr);
        call = "return api.controls.invoke(" + json_text(id) + ", " + json_text(value) + ") ?? null;";
      }
      return evaluate(
          "const api = window.__quorvaneTest__;"
          "if (!api) throw new Error('the page has not installed its test hooks');" +
          call);
    }
    if (name == "wait_for") return wait_for(args);
    if (name == "errors") {
      // Joins the host's collected errors with the page's own list, in that order; a list that
      // does not exist counts as empty.
      return evaluate(
          "const internals = window.__QV_INTERNALS__;"
          "return [...(internals && internals.pageErrors || []), ...(window.__quorvaneErrors || [])];");
    }
    if (name == "dialog_answer") return dialog_answer(args);
    return errorf("unknown tool {}", name);
  }

  // One JSON-RPC message; nothing for a notification.
  std::optional<json> handle_rpc(const json& request) {
    // A batch, being an array, is answered as an invalid request too.
    if (!request.is_object() || !request.contains("method") || !request["method"].is_string()) {
      return json{{"jsonrpc", "2.0"}, {"id", nullptr}, {"error", {{"code", -32600}, {"message", "Invalid Request"}}}};
    }
    // A message without an id is a notification: it is dropped here, before its method is looked
    // at, so a tools/call without an id runs nothing.
    if (!request.contains("id")) return std::nullopt;
    const std::string method = request["method"].get<std::string>();
    const json params =
        request.contains("params") && request["params"].is_object() ? request["params"] : json::object();
    json response = {{"jsonrpc", "2.0"}, {"id", request["id"]}};
    if (method == "initialize") {
      // The client's own protocol version is echoed back; the fixed one is used when it sends
      // none.
      response["result"] = {{"protocolVersion", string_or(params, "protocolVersion", "2025-03-26")},
                            {"capabilities", {{"tools", json::object()}}},
                            {"serverInfo", {{"name", "quorvane-test-bridge"}, {"version", "1"}}}};
    } else if (method == "ping") {
      response["result"] = json::object();
    } else if (method == "tools/list") {
      response["result"] = {{"tools", tool_catalogue()}};
    } else if (method == "tools/call") {
      const std::string name = string_or(params, "name", "");
      const json args =
          params.contains("arguments") && params["arguments"].is_object() ? params["arguments"] : json::object();
      // A failed tool still gives a JSON-RPC result, with the error text as content and isError
      // true; the `error` member is kept for problems with the message itself.
      Result<std::string> outcome = run_tool(name, args);
      const bool failed = !outcome.ok();
      response["result"] = {
          {"content", json::array({{{"type", "text"}, {"text", failed ? outcome.error() : *outcome}}})},
          {"isError", failed}};
    } else {
      response["error"] = {{"code", -32601}, {"message", "Method not found: " + method}};
    }
    return response;
  }

  // Entry point of both listeners. An empty return means there is nothing to send: HTTP answers it
  // with 202 and the WebSocket side stays silent.
  std::string handle_text(const std::string& body) {
    Result<json> request = qv::json::parse_outside(body);
    if (!request) {
      return json_text({{"jsonrpc", "2.0"},
                        {"id", nullptr},
                        {"error", {{"code", -32700}, {"message", "Parse error: " + request.error()}}}});
    }
    std::optional<json> response = handle_rpc(*request);
    return response ? json_text(*response) : std::string();
  }

  // Refusal text for a request's Origin and Authorization headers, or nothing when it may pass.
  std::optional<std::string> refusal(const std::string& origin, const std::string& authorization,
                                     uint16_t own_port) const {
    // Clients that are not browsers usually send no Origin, so an empty one passes on to the token
    // check. `own_port` is the port of the listener that was asked: with the bridge on 9000, a
    // WebSocket request may name 9001 but not 9000.
    if (!origin.empty() && origin != "http://127.0.0.1:" + std::to_string(own_port) &&
        origin != "http://localhost:" + std::to_string(own_port)) {
      // Both listeners choose 403 or 401 by whether this text starts with "foreign", so the
      // wording is part of their contract.
      return "foreign origin refused";
    }
    static constexpr std::string_view kBearer = "Bearer ";
    if (!authorization.starts_with(kBearer) || !tokens_match(authorization.substr(kBearer.size()), token)) {
      return "missing or wrong bearer token";
    }
    return std::nullopt;
  }
};

BridgeToken test_bridge_token() {
  if (const char* configured = std::getenv("QV_TEST_TOKEN")) {
    std::string value = configured;
    // A configured value is used exactly as it stands, surrounding blanks included; a blank one
    // counts as unset.
    if (value.find_first_not_of(" \t\r\n") != std::string::npos) return {value, false};
  }
  // 24 random bytes become 48 hex digits, two for each byte, so 10 gives "0a". Without random
  // bytes the process aborts rather than run with a predictable token.
  unsigned char bytes[24];
  if (RAND_bytes(bytes, sizeof bytes) != 1) std::abort();
  std::string value;
  for (unsigned char byte : bytes) value += fmt::format("{:02x}", byte);
  return {value, true};
}

bool tokens_match(const std::string& presented, const std::string& expected) {
  // CRYPTO_memcmp reads the same number of bytes from both sides, so the lengths must agree first.
  // An empty expected token matches nothing, not even an empty one.
  if (presented.size() != expected.size() || expected.empty()) return false;
  return CRYPTO_memcmp(presented.data(), expected.data(), expected.size()) == 0;
}

TestBridge::TestBridge(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

TestBridge::~TestBridge() {
  // HTTP is stopped and its thread joined, then the WebSocket server ends its own threads. The
  // Impl they refer to is freed after this body.
  impl_->http.stop();
  if (impl_->http_thread.joinable()) impl_->http_thread.join();
  impl_->web_socket.reset();
}

Result<std::shared_ptr<TestBridge>> TestBridge::start(WindowHost& host, uint16_t port, std::string token) {
  auto impl = std::make_unique<Impl>(host, port, std::move(token));
  // The Impl stays at the same heap address when its unique_ptr is moved into the TestBridge
  // below, so the handlers may keep this reference.
  Impl& bridge = *impl;
  // Handlers block while they wait for the window, so up to eight requests are served side by
  // side. The server takes ownership of the pool.
  bridge.http.new_task_queue = [] { return new httplib::ThreadPool(8); };
  // Runs before routing, so a refused request reaches no handler, whatever its path.
  bridge.http.set_pre_routing_handler([&bridge](const httplib::Request& request, httplib::Response& response) {
    if (auto refused = bridge.refusal(request.get_header_value("Origin"), request.get_header_value("Authorization"),
                                      bridge.port)) {
      response.status = refused->starts_with("foreign") ? 403 : 401;
      response.set_content(*refused, "text/plain");
      return httplib::Server::HandlerResponse::Handled;
    }
    return httplib::Server::HandlerResponse::Unhandled;
  });
  bridge.http.Post("/mcp", [&bridge](const httplib::Request& request, httplib::Response& response) {
    const std::string answer = bridge.handle_text(request.body);
    if (answer.empty()) {
      response.status = 202;
      return;
    }
    response.set_content(answer, "application/json");
  });
  // Binding happens on the caller's thread so that a taken port can be returned as an error; the
  // serving loop, which blocks, then gets a thread of its own.
  if (!bridge.http.bind_to_port("127.0.0.1", port)) {
    return errorf("the automation bridge could not listen on 127.0.0.1:{} (port in use?)", port);
  }
  bridge.http_thread = std::thread([&bridge] { bridge.http.listen_after_bind(); });

  const uint16_t ws_port = static_cast<uint16_t>(port + 1);
  Result<std::unique_ptr<WebSocketServer>> web_socket = WebSocketServer::start(
      ws_port,
      [&bridge, ws_port](const std::string& origin, const std::string& authorization) {
        return bridge.refusal(origin, authorization, ws_port);
      },
      [&bridge](const std::string& text) { return bridge.handle_text(text); });
  // Wrapped before the WebSocket result is checked: on the error return its destructor stops and
  // joins the HTTP thread, while destroying a std::thread that is still joinable would terminate
  // the program.
  auto result = std::shared_ptr<TestBridge>(new TestBridge(std::move(impl)));
  if (!web_socket.ok()) return std::move(web_socket).take_error();
  result->impl_->web_socket = std::move(web_socket).value();
  return result;
}

}  // namespace qv::window
