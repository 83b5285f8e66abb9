/*
 * Keeps cancel flags and progress texts in two separate maps, so clearing a session's status
 * leaves its cancel flag in place.
 */
#include "regex_analysis/model/run_control.h"

namespace qv::regex_analysis::run_control {

CancelFlag RunControlState::get_or_create(const std::string& session_id) {
  // Indexing inserts an empty pointer for a new id; the next line fills it.
  CancelFlag& flag = cancel_flags[session_id];
  if (!flag) flag = std::make_shared<std::atomic<bool>>(false);
  return flag;
}

std::optional<std::string> RunControlState::get_status(const std::string& session_id) const {
  const auto it = statuses.find(session_id);
  if (it == statuses.end()) return std::nullopt;
  return it->second;
}

void RunControlState::clear_status(const std::string& session_id) { statuses.erase(session_id); }

}  // namespace qv::regex_analysis::run_control
