#pragma once
// The shared state of one running tool server. Copies are cheap and share every registry; each
// registry has its own lock, and no operation here holds two of them at once.
#include "base/guarded.h"
#include "base/result.h"
#include "file_model/session.h"
#include "mcp/sse_queue.h"
#include "regex_analysis/model/run_control.h"
#include "regex_analysis/model/session_registry.h"
#include "runtime/async_runtime.h"
#include "runtime/event_sink.h"

#include <nlohmann/json_fwd.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace qv::prefs {
class PrefsProvider;
}

namespace qv::mcp {

using SharedSessions = std::shared_ptr<regex_analysis::SessionRegistry>;
using SharedRunControl = std::shared_ptr<Guarded<regex_analysis::run_control::RunControlState>>;
using SharedPreferences = std::shared_ptr<prefs::PrefsProvider>;

// The selection shared by every agent of the running server.
struct McpContext {
  std::optional<std::string> active_session;
  std::optional<std::string> selected_session_id;
  std::optional<std::string> selected_node_id;
  std::optional<std::string> selected_capture_ref;

  // Also makes the session the active one; the capture reference stays.
  void set_selected_node(const std::string& session_id, const std::string& node_id);
};

enum class McpRunStatus { Pending, Running, Done, Failed, Cancelled };
const char* run_status_text(McpRunStatus status);
bool is_finished(McpRunStatus status);

struct McpRun {
  std::string session_id;
  std::string node_id;  // "all" for a run of the whole tree
  std::chrono::steady_clock::time_point started_at;
  // Absent while running; the success value as compact JSON text, or the failure text.
  std::optional<Result<std::string>> result;
  McpRunStatus status = McpRunStatus::Running;
};

using McpRuns = std::unordered_map<std::string, McpRun>;

// Past 256 records, removes the oldest finished ones down to 240 (running ones always stay).
// The caller holds the `runs` lock.
void prune_active_runs(McpRuns& runs);

// One log file of the batch; the batch tools pass over a workspace without a session.
struct McpWorkspace {
  std::string name;
  std::string file_path;
  std::optional<std::string> session_id;
  std::string status;
};

struct McpBatch {
  std::optional<std::string> batch_path;
  std::vector<McpWorkspace> workspaces;
};

// What one running server allows at once; set before the server is launched.
struct ServerLimits {
  size_t connections = 512;                        // open connections; past it the oldest without a valid token goes
  std::chrono::milliseconds request_head{10'000};  // to receive one request's line and headers
  std::chrono::milliseconds request_body{10'000};  // then to receive its body
  size_t message_workers = 0;     // threads answering posted messages; 0 for the thread budget (at least 2)
  size_t waiting_messages = 256;  // posted messages waiting for a worker; past it a post gets 503
  size_t stream_queue = 1024;     // replies waiting on one event stream; past it the stream ends
};

class McpState {
 public:
  // `app` is null for a server started at launch: such a server sends no events. Tool-started
  // runs go to the blocking pool of `runtime`, which outlives the server and every run.
  static McpState create(SharedSessions sessions, file_model::SessionHandle file_state, SharedRunControl run_control,
                         SharedPreferences preferences, runtime::AsyncRuntime& runtime,
                         std::shared_ptr<runtime::EventSink> app, uint16_t port, std::string token,
                         bool allow_non_local_ollama);

  const SharedSessions& sessions() const { return shared_->sessions; }
  const file_model::SessionHandle& file_state() const { return shared_->file_state; }
  const SharedRunControl& run_control() const { return shared_->run_control; }
  // The application's preferences as they stand at each call (the write guard's roots, the
  // report font).
  prefs::PrefsProvider& preferences() const { return *shared_->preferences; }
  Guarded<McpRuns>& runs() const { return shared_->runs; }
  Guarded<McpContext>& context() const { return shared_->context; }
  Guarded<McpBatch>& batch() const { return shared_->batch; }
  const std::string& token() const { return shared_->token; }
  uint16_t port() const { return shared_->port; }
  bool has_app() const { return shared_->app != nullptr; }
  // Long work (a tool-started run) on the runtime's blocking pool.
  void post_blocking(std::function<void()> task) const;
  // Long work that a tool call waits for (a scan of the log file) on the blocking pool; the future
  // carries its value or the exception it threw.
  template <typename Body>
  auto spawn_blocking(Body body) const {
    return shared_->runtime->spawn_blocking(std::move(body));
  }

  bool allow_non_local_ollama() const { return shared_->allow_non_local_ollama.load(std::memory_order_relaxed); }
  void set_allow_non_local_ollama(bool allow) const {
    shared_->allow_non_local_ollama.store(allow, std::memory_order_relaxed);
  }
  bool llm_history_enabled() const;
  void set_llm_history_enabled(bool enabled) const;

  // Silence after which an event stream sends a keep-alive comment (15 s).
  std::chrono::milliseconds stream_keep_alive() const {
    return std::chrono::milliseconds(shared_->keep_alive_ms.load(std::memory_order_relaxed));
  }
  void set_stream_keep_alive(std::chrono::milliseconds interval) const {
    shared_->keep_alive_ms.store(interval.count(), std::memory_order_relaxed);
  }
  const ServerLimits& limits() const { return shared_->limits; }
  void set_limits(const ServerLimits& limits) const { shared_->limits = limits; }
  // Set once the server stops: streams end and model requests under way are abandoned.
  bool shutting_down() const { return shared_->shutting_down.load(std::memory_order_relaxed); }
  void begin_shutdown() const { shared_->shutting_down.store(true, std::memory_order_relaxed); }

  std::optional<std::string> get_file_path(const std::string& session_id) const;
  std::optional<std::filesystem::path> history_path_for_session(const std::string& session_id) const;
  void register_history_path(const std::string& session_id, std::filesystem::path path) const;
  // 1 for a session's first entry, then one more per call.
  uint64_t next_history_line(const std::string& session_id) const;

  // Replaces any client of the same id (its stream then ends once its other senders are gone).
  void register_client(const std::string& client_id, SseSender sender) const;
  // Drops the payload silently when the client is unknown or its stream has ended.
  void send_to(const std::string& client_id, SsePayload payload) const;
  // Whether an event stream of that id is open.
  bool has_client(const std::string& client_id) const;
  void remove_client(const std::string& client_id) const;
  // Drops every client's sending end, which ends their streams (used when the server stops).
  void close_all_clients() const;
  size_t client_count() const;
  size_t run_count() const;

  // Counts one tool call as being answered for as long as it lives.
  class CallInFlight {
   public:
    explicit CallInFlight(std::atomic<size_t>& count) : count_(count) { count_.fetch_add(1); }
    ~CallInFlight() { count_.fetch_sub(1); }
    CallInFlight(const CallInFlight&) = delete;
    CallInFlight& operator=(const CallInFlight&) = delete;

   private:
    std::atomic<size_t>& count_;
  };
  [[nodiscard]] CallInFlight count_call() const { return CallInFlight(shared_->calls_in_flight); }
  // The tool calls being answered now, which tells a caller that its call has reached the tools.
  size_t calls_in_flight() const { return shared_->calls_in_flight.load(); }

  // The running server's status: port, token, addresses and client and run counts.
  nlohmann::json status() const;
  // "mcp://status" with `status()`, or with {"running": false} once `stopped`.
  void emit_status(bool stopped = false) const;
  void emit_tree_changed(const std::string& session_id) const;
  void emit_run_complete(const std::string& session_id, const std::string& node_id) const;
  // "session://markers-changed" with the session id.
  void emit_markers_changed(const std::string& session_id) const;
  // "session://loaded" with the session id, after a session's tree was replaced from a file.
  void emit_session_loaded(const std::string& session_id) const;
  void emit_focus_node(const std::string& session_id, const std::string& node_id,
                       std::optional<uint64_t> line_index) const;

  // Empties the registered history file, restarts the entry numbers and drops the rows of the
  // session's history node; failures are not reported, the event is always sent.
  void clear_llm_history(const std::string& session_id) const;

 private:
  struct Shared {
    SharedSessions sessions;
    file_model::SessionHandle file_state;
    SharedRunControl run_control;
    SharedPreferences preferences;
    runtime::AsyncRuntime* runtime = nullptr;
    std::shared_ptr<runtime::EventSink> app;
    uint16_t port = 0;
    std::string token;
    std::atomic<bool> allow_non_local_ollama{false};
    std::atomic<int64_t> keep_alive_ms{15'000};
    std::atomic<bool> shutting_down{false};
    std::atomic<size_t> calls_in_flight{0};
    ServerLimits limits;
    mutable Guarded<McpRuns> runs;
    mutable Guarded<McpContext> context;
    mutable Guarded<std::unordered_map<std::string, SseSender>> clients;
    mutable Guarded<std::unordered_map<std::string, std::string>> file_paths;
    mutable Guarded<McpBatch> batch;
    mutable Guarded<std::unordered_map<std::string, std::filesystem::path>> history_paths;
    mutable Guarded<std::unordered_map<std::string, uint64_t>> history_lines;
    mutable Guarded<bool> llm_history_enabled{true};
  };
  explicit McpState(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}
  void emit(const std::string& event, const std::string& payload_json) const;

  std::shared_ptr<Shared> shared_;
};

}  // namespace qv::mcp
