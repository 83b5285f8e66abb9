/*
 * Records each tool call of a session in its history file and in the history node of its tree.
 * before() finds or registers the file path, appends the call line and keeps its text; after()
 * appends the result or failure line and then adds both texts to the node together. The path and
 * the line numbering live in McpState, so successive records of one session share them. A record
 * without a session does nothing at either step.
 */
#include "mcp/tools/call_history.h"

#include "file_model/write_path.h"
#include "fs/write_guard.h"
#include "mcp/history.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <cstdio>

namespace qv::mcp::tools {
namespace {

namespace stdfs = std::filesystem;
using regex_analysis::model::NodeKind;

// A session file may name any history path; only the derived file name is used, in the derived
// folder or under a folder the write guard trusts. Anything else falls back to the derived path.
stdfs::path checked_history_path(const stdfs::path& stored, const stdfs::path& folder, const std::string& session_id,
                                 const prefs::PrefsProvider& preferences) {
  // For session s1 the file name must be s1.llmhistory.jsonl whatever the folder. A stored path
  // with that name in another folder is kept only if the write check accepts it, and one with a
  // different name is replaced without asking.
  stdfs::path derived = folder / fmt::format("{}.llmhistory.jsonl", session_id);
  if (stored == derived) return derived;
  const bool derived_name = stored.filename() == derived.filename();
  const bool derived_folder =
      write_guard::lexical_normalize(stored.parent_path()) == write_guard::lexical_normalize(folder);
  if (derived_name && (derived_folder || file_commands::validate_writable_path(stored.string(), preferences).ok()))
    return stored;
  fmt::print(stderr, "[MCP] the LLM-history path stored in session {} is not used: {}\n", session_id, stored.string());
  return derived;
}

}  // namespace

std::optional<stdfs::path> register_history_path(const McpState& state, const std::string& session_id) {
  stdfs::path folder;
  {
    auto sessions = state.sessions()->lock();
    if (!sessions.ok()) return std::nullopt;
    const auto* entry = (**sessions).get_session_mut(session_id);
    std::optional<stdfs::path> parent;
    if (entry && entry->tree.session_file_path) {
      const stdfs::path file(*entry->tree.session_file_path);
      // A bare file name has no parent folder and is treated like a session that was never saved.
      if (file.has_parent_path()) parent = file.parent_path();
    }
    folder = history::llm_history_fallback_dir(parent);
  }
  std::optional<stdfs::path> path;
  {
    auto sessions = state.sessions()->lock();
    if (!sessions.ok()) return std::nullopt;
    // The lock was released after the folder was worked out, so the session is looked up again: it
    // may have been closed since, and the earlier pointer must not be reused.
    auto* entry = (**sessions).get_session_mut(session_id);
    if (!entry) return std::nullopt;
    auto node = entry->tree.ensure_llm_history_node(folder);
    if (!node.ok()) return std::nullopt;
    path = checked_history_path(node->path, folder, session_id, state.preferences());
  }
  // Registration and the event come after the lock is released, so a listener that reads the tree
  // in response is not held up by this call.
  state.register_history_path(session_id, *path);
  state.emit_tree_changed(session_id);
  return path;
}

namespace {

void add_node_rows(const McpState& state, const std::string& session_id, const std::optional<std::string>& tool_line,
                   const std::string& entry) {
  auto sessions = state.sessions()->lock();
  if (!sessions.ok()) return;
  auto* session = (**sessions).get_session_mut(session_id);
  if (!session) return;
  for (auto& [id, node] : session->tree.nodes) {
    if (node.node_kind != NodeKind::LlmHistory) continue;
    // Rows are an immutable shared block: the node takes a new one.
    regex_analysis::model::ResultRows::Block rows = node.results.copy();
    auto add = [&rows](const std::string& text) {
      rows.push_back(regex_analysis::model::ResultLine::unchanged_line(LineNumber(rows.size() + 1), text));
    };
    if (tool_line) add(*tool_line);
    add(entry);
    // Drops from the front, so the oldest rows go first: 499 rows plus a call and its result make
    // 501, and one is removed.
    if (rows.size() > kHistoryNodeRows) rows.erase(rows.begin(), rows.end() - kHistoryNodeRows);
    node.results = regex_analysis::model::ResultRows(std::move(rows));
    // Goes together with replacing the rows, so that anyone comparing revisions sees the change.
    ++node.results_revision;
    return;
  }
}

}  // namespace

CallHistory CallHistory::before(const McpState& state, std::optional<std::string> session_id, std::string_view tool,
                                const nlohmann::json& arguments) {
  // The record keeps only a view of the tool name, so the name's storage must last until after()
  // has run.
  CallHistory record(state, tool);
  if (!session_id) return record;
  record.session_id_ = std::move(session_id);
  std::optional<stdfs::path> path = state.history_path_for_session(*record.session_id_);
  if (!path) path = register_history_path(state, *record.session_id_);
  // The record then has a session but no call line. after() looks the path up again and writes the
  // result alone if one has been registered meanwhile.
  if (!path) return record;
  const uint64_t number = state.next_history_line(*record.session_id_);
  const std::string args = history::compact_args(arguments);
  history::append_tool_call(*path, number, tool, args);
  record.tool_line_ = fmt::format("[tool:{}] {}", tool, args);
  return record;
}

void CallHistory::after(const Result<nlohmann::json>& outcome) const {
  if (!session_id_) return;
  const std::optional<stdfs::path> path = state_.history_path_for_session(*session_id_);
  if (!path) return;
  const std::string entry = outcome.ok()
                                ? fmt::format("[result:{}] {}", tool_, history::summarise_result(outcome.value()))
                                : fmt::format("[tool:FAILED:{}] error: {}", tool_, outcome.error());
  // Takes a fresh line number, because other calls of the same session may have written lines
  // while the tool ran.
  history::append_entry(*path, state_.next_history_line(*session_id_), entry);
  add_node_rows(state_, *session_id_, tool_line_, entry);
}

}  // namespace qv::mcp::tools
