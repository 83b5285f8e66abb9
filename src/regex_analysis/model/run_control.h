#pragma once
// Per session: the cancel flag shared with the run working on it (runs poll it without any lock)
// and the last progress text of the run in progress. Held by the application behind its own lock.
#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

namespace qv::regex_analysis::run_control {

using CancelFlag = std::shared_ptr<std::atomic<bool>>;

struct RunControlState {
  // Flags are created false and never removed, so every run of a session id shares one flag.
  CancelFlag get_or_create(const std::string& session_id);
  std::optional<std::string> get_status(const std::string& session_id) const;
  void clear_status(const std::string& session_id);

  std::unordered_map<std::string, CancelFlag> cancel_flags;
  // Written by a run's progress reporter (insert or overwrite), cleared when the run ends.
  std::unordered_map<std::string, std::string> statuses;
};

}  // namespace qv::regex_analysis::run_control
