/*
 * Keeps the process's one tool server in a locked slot and passes requests from the rest of the
 * program to its state. start fills the slot and stop empties it; the other calls look into it
 * under the lock and either do nothing, give a default or return an error when it is empty.
 */
#include "mcp/lifecycle.h"

#include "mcp/server.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <optional>

namespace qv::mcp {
namespace {

struct McpServerHandle {
  McpState state;
  std::unique_ptr<server::RunningServer> server;
  uint16_t port = 0;
};

// Created on first use, which the language makes safe when several threads arrive together.
Guarded<std::optional<McpServerHandle>>& server_slot() {
  static Guarded<std::optional<McpServerHandle>> slot;
  return slot;
}

std::string base_address(uint16_t port) { return fmt::format("http://127.0.0.1:{}", port); }

// Runs `action` on the running server's state while the slot is held; nothing when none runs.
template <typename Action>
void with_running_state(Action action) {
  // Held until the action returns, so stop cannot empty the slot under it.
  auto slot = server_slot().lock_ignoring_poison();
  if (*slot) action((*slot)->state);
}

}  // namespace

Result<std::string> start(uint16_t port, SharedSessions sessions, file_model::SessionHandle file_state,
                          SharedRunControl run_control, SharedPreferences preferences, runtime::AsyncRuntime& runtime,
                          std::shared_ptr<runtime::EventSink> app, std::string token, bool allow_non_local_ollama) {
  // Held through the launch, so of two simultaneous starts the second waits and then finds the
  // slot filled.
  auto slot = server_slot().lock();
  if (!slot.ok()) return errorf("lock: {}", slot.error());
  if (**slot) return error("MCP server already running");
  McpState state =
      McpState::create(std::move(sessions), std::move(file_state), std::move(run_control), std::move(preferences),
                       runtime, std::move(app), port, token, allow_non_local_ollama);
  // A failed launch returns here, before the slot is touched, so a later start can try again.
  QV_TRY_ASSIGN(std::unique_ptr<server::RunningServer> running, server::RunningServer::launch(state));
  **slot = McpServerHandle{state, std::move(running), port};
  // Sent only once the slot is filled, so whoever reacts by asking for the status finds the server
  // there.
  state.emit_status();
  return fmt::format("{}/sse?token={}", base_address(port), token);
}

Status stop() {
  // Both are taken out of the slot so that the wait below runs without its lock; otherwise status
  // and the update calls would block until the server had wound down.
  std::unique_ptr<server::RunningServer> running;
  std::optional<McpState> state;
  {
    auto slot = server_slot().lock();
    if (!slot.ok()) return errorf("lock: {}", slot.error());
    if (!**slot) return error("MCP server is not running");
    running = std::move((**slot)->server);
    // Kept because the slot's own state is gone by the time the last status is sent.
    state = (**slot)->state;
    (*slot)->reset();
  }
  // The slot is already empty, so a second stop meanwhile gets the error instead of stopping the
  // server twice.
  running->stop();
  state->emit_status(true);
  return success();
}

void stop_without_waiting() {
  // The slot stays filled, since nothing here waits for the server to finish.
  with_running_state([](const McpState& state) {
    state.begin_shutdown();
    state.close_all_clients();
  });
}

nlohmann::json status() {
  auto slot = server_slot().lock_ignoring_poison();
  if (!*slot) return nlohmann::json({{"running", false}});
  return (*slot)->state.status();
}

size_t calls_in_flight() {
  auto slot = server_slot().lock_ignoring_poison();
  // The slot's lock is held only to read the count, which may change as soon as it is returned.
  return *slot ? (*slot)->state.calls_in_flight() : 0;
}

void update_selected_node(const std::string& session_id, const std::string& node_id) {
  // The context's lock is taken inside the slot's, the order that all these calls must keep.
  with_running_state(
      [&](const McpState& state) { state.context().lock_ignoring_poison()->set_selected_node(session_id, node_id); });
}

void update_selected_capture(const std::string& capture_ref) {
  with_running_state(
      [&](const McpState& state) { state.context().lock_ignoring_poison()->selected_capture_ref = capture_ref; });
}

void set_llm_history_enabled(bool enabled) {
  with_running_state([&](const McpState& state) { state.set_llm_history_enabled(enabled); });
}

void set_allow_non_local_ollama(bool allow) {
  with_running_state([&](const McpState& state) { state.set_allow_non_local_ollama(allow); });
}

Status clear_llm_history(const std::string& session_id) {
  auto slot = server_slot().lock_ignoring_poison();
  // Unlike the setters above, which silently do nothing, this tells the caller that there was no
  // server to act on.
  if (!*slot) return error("MCP server is not running");
  (*slot)->state.clear_llm_history(session_id);
  return success();
}

Status set_batch(McpBatch batch) {
  auto slot = server_slot().lock_ignoring_poison();
  // Without a server the batch is dropped, not kept for the next start.
  if (!*slot) return error("MCP server is not running");
  *(*slot)->state.batch().lock_ignoring_poison() = std::move(batch);
  return success();
}

}  // namespace qv::mcp
