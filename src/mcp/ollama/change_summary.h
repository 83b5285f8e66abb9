#pragma once
// What the tool calls of one turn changed in the analysis tree, told from the calls alone (name,
// arguments, and the new node's id in an adding tool's answer), with each node's path of labels
// from the log file down.
#include "file_model/session.h"
#include "mcp/state.h"
#include "regex_analysis/model/session_registry.h"

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <string>
#include <vector>

namespace qv::mcp::ollama {

inline constexpr size_t kMaxPathLabels = 20;
inline constexpr size_t kPatternLabelChars = 28;

struct ChangeRecord {
  enum class Kind { Added, Modified, Deleted, Ran } kind;
  std::string node_id;
  std::string message;  // what a modification did
};

std::optional<ChangeRecord> classify_change(std::string_view name, const nlohmann::json& arguments,
                                            std::string_view result_text);

// Labels from the outermost node reached (at most kMaxPathLabels) down to the node; the root
// shows `root_label`. The caller holds the sessions' lock.
std::vector<std::string> node_path(regex_analysis::session::RegexAnalysisSessions& sessions,
                                   const std::string& session_id, const std::string& node_id,
                                   const std::string& root_label);

// The changes of one turn's calls, in call order.
class TurnChanges {
 public:
  explicit TurnChanges(McpState state) : state_(std::move(state)) {}
  // Before a call runs: a deletion keeps the path of the node while it still exists.
  void before_call(std::string_view name, const nlohmann::json& arguments);
  void after_call(std::string_view name, const nlohmann::json& arguments, std::string_view result_text);
  bool empty() const { return changes_.empty(); }
  // {"changes": [{action, icon, node_id, path}], "type": "changes_summary"} for the session
  // active now.
  nlohmann::json summary_event() const;

 private:
  struct Entry {
    ChangeRecord change;
    std::optional<std::vector<std::string>> path;
  };
  // `label` as found now, or the one last seen for the same session when none was found.
  std::string label_or_last_seen(const std::string& session_id, std::string label) const;

  McpState state_;
  std::optional<std::vector<std::string>> pending_path_;
  // The log file's name as last seen before a call, and its session: a run the call starts holds
  // the file, so the summary may not find it. Used only for that same session.
  std::string root_label_;
  std::string root_label_session_;
  std::vector<Entry> changes_;
};

}  // namespace qv::mcp::ollama
