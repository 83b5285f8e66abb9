/*
 * Implements the registries that all copies of one server state share, and the events that tell
 * the application about changes. Lookups take the lock of the one registry they need and hand back
 * copies, so nothing points into a map once its lock is released. Events run one way: an emit
 * method builds compact JSON and passes it to `emit`, which hands it to the sink if there is one.
 * `clear_llm_history` ties these parts together: it looks up the registered path, empties the
 * file, resets the entry counter, clears the rows in the session and then announces the change.
 */
#include "mcp/state.h"

#include "json/write.h"
#include "runtime/async_runtime.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <unistd.h>

#include <algorithm>

namespace qv::mcp {

namespace {
// The threshold must stay above the target: `prune_active_runs` subtracts the target from a size
// that has reached the threshold. The gap of 16 means that after a full prune the map has to grow
// by 16 records before the next pass does any work.
constexpr size_t kPruneThreshold = 256;
constexpr size_t kPruneTarget = 240;
}  // namespace

void McpContext::set_selected_node(const std::string& session_id, const std::string& node_id) {
  selected_session_id = session_id;
  selected_node_id = node_id;
  active_session = session_id;
}

// The switch has no default, so a compiler can warn when a new status lacks a text. The return
// after it serves only a value outside the enumerators.
const char* run_status_text(McpRunStatus status) {
  switch (status) {
    case McpRunStatus::Pending: return "pending";
    case McpRunStatus::Running: return "running";
    case McpRunStatus::Done: return "done";
    case McpRunStatus::Failed: return "failed";
    case McpRunStatus::Cancelled: return "cancelled";
  }
  return "failed";
}

// `prune_active_runs` removes only what this accepts, so a status added here makes its records
// removable.
bool is_finished(McpRunStatus status) {
  return status == McpRunStatus::Done || status == McpRunStatus::Failed || status == McpRunStatus::Cancelled;
}

// Works from 256 records on. With 256 records of which 20 are finished, 256 - 240 = 16 go; with
// only 5 finished, those 5 go and 251 stay, so the target can be missed.
void prune_active_runs(McpRuns& runs) {
  if (runs.size() < kPruneThreshold) return;
  // The ids are copied out first, because erasing from the map while the loop walks it would
  // invalidate the iterator in use.
  std::vector<std::pair<std::chrono::steady_clock::time_point, std::string>> finished;
  for (const auto& [id, run] : runs) {
    if (is_finished(run.status)) finished.emplace_back(run.started_at, id);
  }
  std::stable_sort(finished.begin(), finished.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  const size_t remove = std::min(runs.size() - kPruneTarget, finished.size());
  for (size_t i = 0; i < remove; ++i) runs.erase(finished[i].second);
}

McpState McpState::create(SharedSessions sessions, file_model::SessionHandle file_state, SharedRunControl run_control,
                          SharedPreferences preferences, runtime::AsyncRuntime& runtime,
                          std::shared_ptr<runtime::EventSink> app, uint16_t port, std::string token,
                          bool allow_non_local_ollama) {
  auto shared = std::make_shared<Shared>();
  shared->sessions = std::move(sessions);
  shared->file_state = std::move(file_state);
  shared->run_control = std::move(run_control);
  shared->preferences = std::move(preferences);
  // Only the address is kept, so the runtime is neither owned nor kept alive by this state.
  shared->runtime = &runtime;
  shared->app = std::move(app);
  shared->port = port;
  shared->token = std::move(token);
  shared->allow_non_local_ollama.store(allow_non_local_ollama, std::memory_order_relaxed);
  return McpState(std::move(shared));
}

void McpState::post_blocking(std::function<void()> task) const { shared_->runtime->post_blocking(std::move(task)); }

bool McpState::llm_history_enabled() const { return *shared_->llm_history_enabled.lock_ignoring_poison(); }

void McpState::set_llm_history_enabled(bool enabled) const {
  *shared_->llm_history_enabled.lock_ignoring_poison() = enabled;
}

// Answers a copy, since a reference into the map could be changed or erased by another thread
// after the lock is released.
std::optional<std::string> McpState::get_file_path(const std::string& session_id) const {
  auto paths = shared_->file_paths.lock_ignoring_poison();
  auto found = paths->find(session_id);
  if (found == paths->end()) return std::nullopt;
  return found->second;
}

std::optional<std::filesystem::path> McpState::history_path_for_session(const std::string& session_id) const {
  auto paths = shared_->history_paths.lock_ignoring_poison();
  auto found = paths->find(session_id);
  if (found == paths->end()) return std::nullopt;
  return found->second;
}

void McpState::register_history_path(const std::string& session_id, std::filesystem::path path) const {
  (*shared_->history_paths.lock_ignoring_poison())[session_id] = std::move(path);
}

uint64_t McpState::next_history_line(const std::string& session_id) const {
  auto lines = shared_->history_lines.lock_ignoring_poison();
  // A missing entry starts at 0 through `operator[]`, so the increment yields 1 the first time.
  // Erasing the entry, as `clear_llm_history` does, therefore restarts the numbering.
  return ++(*lines)[session_id];
}

void McpState::register_client(const std::string& client_id, SseSender sender) const {
  auto clients = shared_->clients.lock_ignoring_poison();
  clients->insert_or_assign(client_id, std::move(sender));
}

// The lock stays held during the send, which is short because queuing never waits for the client
// to read.
void McpState::send_to(const std::string& client_id, SsePayload payload) const {
  auto clients = shared_->clients.lock_ignoring_poison();
  auto found = clients->find(client_id);
  if (found != clients->end()) found->second.send(std::move(payload));
}

bool McpState::has_client(const std::string& client_id) const {
  return shared_->clients.lock_ignoring_poison()->contains(client_id);
}

void McpState::remove_client(const std::string& client_id) const {
  // Declared before the lock so that it is destroyed after it: if this was the last sending end,
  // the channel closes with the registry already unlocked.
  std::optional<SseSender> removed;
  auto clients = shared_->clients.lock_ignoring_poison();
  auto found = clients->find(client_id);
  if (found == clients->end()) return;
  removed = std::move(found->second);
  clients->erase(found);
}

void McpState::close_all_clients() const {
  std::unordered_map<std::string, SseSender> removed;
  // The swap empties the registry under a lock that lasts only for this statement; the senders are
  // destroyed on return, after it is released.
  removed.swap(*shared_->clients.lock_ignoring_poison());
}

size_t McpState::client_count() const { return shared_->clients.lock_ignoring_poison()->size(); }
size_t McpState::run_count() const { return shared_->runs.lock_ignoring_poison()->size(); }

void McpState::emit(const std::string& event, const std::string& payload_json) const {
  if (shared_->app) shared_->app->emit(event, payload_json);
}

// The two counts are taken under separate locks, one after the other, so they need not describe
// the same instant. The token appears in three fields; `url_without_token` is the address to use
// where it must not show.
nlohmann::json McpState::status() const {
  const std::string base = fmt::format("http://127.0.0.1:{}", port());
  nlohmann::json answer = nlohmann::json::object();
  answer["clients"] = client_count();
  answer["runs"] = run_count();
  answer["openapi_url"] = fmt::format("{}/openapi.json?token={}", base, token());
  answer["port"] = port();
  answer["running"] = true;
  answer["token"] = token();
  answer["url"] = fmt::format("{}/sse?token={}", base, token());
  answer["url_without_token"] = base + "/sse";
  return answer;
}

void McpState::emit_status(bool stopped) const {
  // `emit` checks for the sink as well; returning here also saves building the JSON and taking the
  // locks behind `status()`.
  if (!has_app()) return;
  emit("mcp://status", json::dump_compact(stopped ? nlohmann::json({{"running", false}}) : status()));
}

void McpState::emit_tree_changed(const std::string& session_id) const {
  if (!has_app()) return;
  // The payload is a bare JSON string, quotes included, and not an object.
  emit("mcp://tree-changed", json::dump_compact(nlohmann::json(session_id)));
}

void McpState::emit_run_complete(const std::string& session_id, const std::string& node_id) const {
  if (!has_app()) return;
  nlohmann::json payload = {{"session_id", session_id}, {"node_id", node_id}};
  emit("mcp://run-complete", json::dump_compact(payload));
}

void McpState::emit_markers_changed(const std::string& session_id) const {
  if (!has_app()) return;
  emit("session://markers-changed", json::dump_compact(nlohmann::json(session_id)));
}

void McpState::emit_session_loaded(const std::string& session_id) const {
  if (!has_app()) return;
  emit("session://loaded", json::dump_compact(nlohmann::json(session_id)));
}

void McpState::emit_focus_node(const std::string& session_id, const std::string& node_id,
                               std::optional<uint64_t> line_index) const {
  if (!has_app()) return;
  // The key is always present: it stays null unless a line was given, so receivers need not handle
  // a missing field.
  nlohmann::json payload = {{"session_id", session_id}, {"node_id", node_id}, {"line_index", nullptr}};
  if (line_index) payload["line_index"] = *line_index;
  emit("mcp://focus-node", json::dump_compact(payload));
}

void McpState::clear_llm_history(const std::string& session_id) const {
  if (auto path = history_path_for_session(session_id)) {
    // Opening with O_TRUNC does the emptying, and nothing is written. A missing file is created
    // readable and writable by its owner only, and O_NOFOLLOW makes the open fail if the last path
    // component is a symbolic link.
    const int fd = ::open(path->c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) ::close(fd);
  }
  shared_->history_lines.lock_ignoring_poison()->erase(session_id);

  auto sessions = shared_->sessions->lock();
  if (sessions.ok()) {
    if (auto* entry = (**sessions).get_session_mut(session_id)) {
      for (auto& [id, node] : entry->tree.nodes) {
        if (node.node_kind != regex_analysis::model::NodeKind::LlmHistory) continue;
        node.results.clear();
        ++node.results_revision;
        // Only the first history node met is cleared, and its revision changes together with its
        // rows.
        break;
      }
    }
  }
  emit_tree_changed(session_id);
}

}  // namespace qv::mcp
