#pragma once
// Every analysis session of the process: id ("ra_{n}", numbers never reused) -> (file id, tree),
// with the configuration hash recorded at creation, save or load for the dirty test. The
// application holds one registry behind its own lock; no operation here locks.
#include "base/guarded.h"
#include "base/result.h"
#include "regex_analysis/model/regex_tree.h"

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace qv::regex_analysis::session {

struct SessionEntry {
  std::string file_id;  // the log file's id in the open-file registry, as given
  model::RegexTree tree;
};

class RegexAnalysisSessions {
 public:
  std::string create_session(const std::string& file_id);
  // A copy of the session's tree without any result rows or spill handles (the files stay).
  Result<std::string> clone_session(const std::string& session_id);
  // (session id, file id) pairs, in no particular order.
  std::vector<std::pair<std::string, std::string>> list_sessions() const;
  void remove_session(const std::string& session_id);
  SessionEntry* get_session_mut(const std::string& session_id);
  void mark_saved(const std::string& session_id);
  // None when no such session; a session never saved is compared with a fresh tree.
  std::optional<bool> is_dirty(const std::string& session_id) const;

 private:
  std::string next_session_id();

  std::unordered_map<std::string, SessionEntry> sessions_;
  std::unordered_map<std::string, uint64_t> saved_hashes_;
  uint32_t next_session_number_ = 1;
};

}  // namespace qv::regex_analysis::session

namespace qv::regex_analysis {

// The registry as the process shares it, behind its lock.
using SessionRegistry = Guarded<session::RegexAnalysisSessions>;

}  // namespace qv::regex_analysis
