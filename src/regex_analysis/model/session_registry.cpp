/*
 * Holds the sessions and, in a second map, a hash of each one's configuration as last saved.
 * Creating or saving a session records the hash, is_dirty compares the tree's present hash with
 * it, and removal drops both. Nothing here takes a lock; callers do that through the registry.
 */
#include "regex_analysis/model/session_registry.h"

#include "regex_analysis/model/config_hash.h"

#include <fmt/format.h>

namespace qv::regex_analysis::session {

// Removing a session does not turn the counter back, so its id is not handed out again.
std::string RegexAnalysisSessions::next_session_id() { return fmt::format("ra_{}", next_session_number_++); }

std::string RegexAnalysisSessions::create_session(const std::string& file_id) {
  std::string id = next_session_id();
  model::RegexTree tree;
  tree.session_id = id;
  // Taken before the tree is moved away; it makes a new session start as unchanged.
  const uint64_t hash = model::config_hash(tree);
  sessions_.insert_or_assign(id, SessionEntry{file_id, std::move(tree)});
  saved_hashes_.insert_or_assign(id, hash);
  return id;
}

Result<std::string> RegexAnalysisSessions::clone_session(const std::string& session_id) {
  const auto source = sessions_.find(session_id);
  if (source == sessions_.end()) return errorf("Session '{}' not found", session_id);
  SessionEntry copy = source->second;
  std::string id = next_session_id();
  copy.tree.session_id = id;
  for (auto& [unused, node] : copy.tree.nodes) {
    // The clone lets go of rows and spill handle, so two sessions never name the same files; the
    // raised revision keeps cached views of the old rows from being reused.
    node.disk_results.reset();
    node.results.clear();
    ++node.results_revision;
  }
  // No saved hash is recorded for the clone, so is_dirty measures it against an empty tree until
  // mark_saved is called.
  sessions_.insert_or_assign(id, std::move(copy));
  return id;
}

std::vector<std::pair<std::string, std::string>> RegexAnalysisSessions::list_sessions() const {
  std::vector<std::pair<std::string, std::string>> out;
  out.reserve(sessions_.size());
  for (const auto& [id, entry] : sessions_) out.emplace_back(id, entry.file_id);
  return out;
}

void RegexAnalysisSessions::remove_session(const std::string& session_id) {
  sessions_.erase(session_id);
  saved_hashes_.erase(session_id);
}

SessionEntry* RegexAnalysisSessions::get_session_mut(const std::string& session_id) {
  const auto it = sessions_.find(session_id);
  return it == sessions_.end() ? nullptr : &it->second;
}

void RegexAnalysisSessions::mark_saved(const std::string& session_id) {
  const auto it = sessions_.find(session_id);
  if (it == sessions_.end()) return;
  saved_hashes_.insert_or_assign(session_id, model::config_hash(it->second.tree));
}

std::optional<bool> RegexAnalysisSessions::is_dirty(const std::string& session_id) const {
  const auto it = sessions_.find(session_id);
  if (it == sessions_.end()) return std::nullopt;
  const uint64_t current = model::config_hash(it->second.tree);
  const auto saved = saved_hashes_.find(session_id);
  if (saved != saved_hashes_.end()) return current != saved->second;
  return current != model::config_hash(model::RegexTree());
}

}  // namespace qv::regex_analysis::session
