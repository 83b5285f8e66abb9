/*
 * Records what a model's tool calls changed in the analysis tree and turns the record into one
 * summary event. before_call and after_call must surround each tool call on the same object: the
 * first saves what the call may destroy, the second decides from the tool's name, arguments and
 * result whether there is a change to keep. summary_event then looks up the remaining paths in the
 * tree as it stands at that moment.
 */
#include "mcp/ollama/change_summary.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <string_view>

namespace qv::mcp::ollama {
namespace {

using regex_analysis::session::RegexAnalysisSessions;

// Nothing when the value is no object, lacks the key or holds another type there, so arguments
// written by a model can be passed in unchecked.
std::optional<std::string> string_member(const nlohmann::json& value, const char* key) {
  if (!value.is_object()) return std::nullopt;
  const auto found = value.find(key);
  if (found == value.end() || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

bool is_one_of(std::string_view name, std::initializer_list<std::string_view> names) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// The first `count` characters of `text`, then "…", when it is longer.
std::string shortened(const std::string& text, size_t count) {
  size_t chars = 0;
  for (size_t at = 0; at < text.size(); ++at) {
    // Bytes of the form 10xxxxxx continue a UTF-8 character and are not counted, so the cut cannot
    // split one.
    if ((static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) continue;
    // The cut is made on meeting one character too many: with a count of 3, "abcd" becomes "abc…"
    // while "abc" is returned whole.
    if (chars++ == count) return text.substr(0, at) + "…";
  }
  return text;
}

// The log file's name, or its whole path text when that has no plain last component; empty when
// the session or its file is not at hand (a run holds the file). Takes the open files' lock
// inside the sessions' lock.
std::string root_label(RegexAnalysisSessions& sessions, const file_model::SessionHandle& files,
                       const std::string& session_id) {
  const auto* entry = sessions.get_session_mut(session_id);
  if (!entry) return {};
  auto open = files->lock_ignoring_poison();
  const file_model::TextBuffer* buffer = open->get_mut(entry->file_id);
  if (!buffer) return {};
  // "/logs/app.log" gives "app.log"; "/" has no file name, so the path itself is used.
  const std::string path = buffer->metadata().filePath;
  const std::string name = std::filesystem::path(path).filename().string();
  return name.empty() || name == "." || name == ".." ? path : name;
}

std::string active_session_or_empty(const McpState& state) {
  return state.context().lock_ignoring_poison()->active_session.value_or("");
}

const char* icon_of(ChangeRecord::Kind kind) {
  switch (kind) {
    case ChangeRecord::Kind::Added: return "\u2795";
    // U+FE0F asks for the emoji form of the character before it.
    case ChangeRecord::Kind::Modified: return "\u270F\uFE0F";
    case ChangeRecord::Kind::Deleted: return "\U0001F5D1\uFE0F";
    case ChangeRecord::Kind::Ran: return "\u25B6";
  }
  return "";
}

std::string action_of(const ChangeRecord& change) {
  switch (change.kind) {
    case ChangeRecord::Kind::Added: return "added";
    // The one kind whose wording depends on the tool, so classify_change supplies it.
    case ChangeRecord::Kind::Modified: return change.message;
    case ChangeRecord::Kind::Deleted: return "deleted";
    case ChangeRecord::Kind::Ran: return "ran";
  }
  return "";
}

}  // namespace

std::optional<ChangeRecord> classify_change(std::string_view name, const nlohmann::json& arguments,
                                            std::string_view result_text) {
  using Kind = ChangeRecord::Kind;
  // Without a node_id in the arguments there is no node to show, and the call is not recorded.
  const auto with_node = [&](Kind kind, std::string message = {}) -> std::optional<ChangeRecord> {
    auto node_id = string_member(arguments, "node_id");
    if (!node_id) return std::nullopt;
    return ChangeRecord{kind, std::move(*node_id), std::move(message)};
  };
  if (is_one_of(name, {"add_search", "add_chart", "add_graph"})) {
    // Parsing with exceptions off turns text that is not JSON into a discarded value, which
    // string_member treats like any non-object.
    if (auto created = string_member(nlohmann::json::parse(result_text, nullptr, false), "node_id")) {
      return ChangeRecord{Kind::Added, std::move(*created), {}};
    }
    // Used when the result names no node: the id then comes from the arguments.
    return with_node(Kind::Added);
  }
  if (name == "run_search") return with_node(Kind::Ran);
  if (name == "delete_node") return with_node(Kind::Deleted);
  if (name == "enable_node") {
    // For arguments that are no object both sides become end(), so the test below does not
    // dereference anything.
    const auto enabled = arguments.is_object() ? arguments.find("enabled") : arguments.end();
    // Only the JSON value false counts; a missing member or the string "false" is reported as
    // enabled.
    const bool disabled = enabled != arguments.end() && *enabled == false;
    return with_node(Kind::Modified, disabled ? "disabled" : "enabled");
  }
  if (name == "set_summary") return with_node(Kind::Modified, "label changed");
  if (name == "update_node") return with_node(Kind::Modified, "pattern/replacement updated");
  if (name == "set_replacement") return with_node(Kind::Modified, "replacement set");
  if (is_one_of(name, {"set_node_range", "set_node_window"})) return with_node(Kind::Modified, "constraint updated");
  if (is_one_of(name, {"add_transformation", "edit_transformation", "move_transformation", "remove_transformation"})) {
    return with_node(Kind::Modified, "transformation changed");
  }
  // Any other tool leaves no entry in the summary.
  return std::nullopt;
}

std::vector<std::string> node_path(RegexAnalysisSessions& sessions, const std::string& session_id,
                                   const std::string& node_id, const std::string& root_label) {
  const auto* entry = sessions.get_session_mut(session_id);
  // Without the session there is no tree to climb, so the path is just the root's label and the
  // bare id.
  if (!entry) return {root_label, node_id};
  std::vector<std::string> labels;
  std::optional<std::string> current = node_id;
  // The limit also ends the climb if parent links ever form a loop.
  while (current && labels.size() < kMaxPathLabels) {
    const auto* node = entry->tree.find_node(*current);
    // An unknown id at the start leaves the path empty, which is why a deletion needs its path
    // taken beforehand.
    if (!node) break;
    if (*current == entry->tree.root_id) {
      // The root stands for the log file, so its own summary and pattern are not looked at.
      labels.push_back(root_label);
    } else if (!node->summary.empty()) {
      labels.push_back(node->summary);
    } else if (!node->search_pattern.empty()) {
      labels.push_back(shortened(node->search_pattern, kPatternLabelChars));
    } else {
      labels.push_back(*current);
    }
    current = node->parent_id;
  }
  // Collected from the node upwards: "errors", "warnings", "app.log" becomes "app.log",
  // "warnings", "errors". When the limit cuts a path, the end nearest the root is what is lost.
  std::reverse(labels.begin(), labels.end());
  return labels;
}

std::string TurnChanges::label_or_last_seen(const std::string& session_id, std::string label) const {
  // Compared by session, so one session's file name is never shown for another.
  if (label.empty() && session_id == root_label_session_) return root_label_;
  return label;
}

void TurnChanges::before_call(std::string_view name, const nlohmann::json& arguments) {
  // Drops a path left by an earlier call that had no after_call.
  pending_path_.reset();
  const std::string session_id = active_session_or_empty(state_);
  // Held for the label and the path together, so both describe the same tree.
  auto sessions = state_.sessions()->lock_ignoring_poison();
  std::string label = root_label(*sessions, state_.file_state(), session_id);
  // Remembered at every call, whatever the tool, because the label may be unobtainable later while
  // a run holds the file.
  if (!label.empty()) {
    root_label_ = label;
    root_label_session_ = session_id;
  }
  const auto node_id = string_member(arguments, "node_id");
  // Other changes leave the node in the tree, where summary_event can still find it.
  if (name != "delete_node" || !node_id) return;
  pending_path_ = node_path(*sessions, session_id, *node_id, label_or_last_seen(session_id, label));
}

void TurnChanges::after_call(std::string_view name, const nlohmann::json& arguments, std::string_view result_text) {
  if (auto change = classify_change(name, arguments, result_text)) {
    changes_.push_back({std::move(*change), std::move(pending_path_)});
  }
  // Needed even after the move above: an optional that was moved from still counts as holding a
  // value.
  pending_path_.reset();
}

nlohmann::json TurnChanges::summary_event() const {
  const std::string session_id = active_session_or_empty(state_);
  std::string label;
  {
    // Released at the end of this block because the loop below takes the same lock for each entry.
    auto sessions = state_.sessions()->lock_ignoring_poison();
    label = root_label(*sessions, state_.file_state(), session_id);
  }
  label = label_or_last_seen(session_id, std::move(label));
  nlohmann::json entries = nlohmann::json::array();
  for (const Entry& entry : changes_) {
    std::vector<std::string> path;
    // A saved path is used as it was before the deletion; the others show labels as they are now,
    // including one changed later in the turn.
    if (entry.path) {
      path = *entry.path;
    } else {
      auto sessions = state_.sessions()->lock_ignoring_poison();
      path = node_path(*sessions, session_id, entry.change.node_id, label);
    }
    entries.push_back({{"action", action_of(entry.change)},
                       {"icon", icon_of(entry.change.kind)},
                       {"node_id", entry.change.node_id},
                       {"path", std::move(path)}});
  }
  return {{"changes", std::move(entries)}, {"type", "changes_summary"}};
}

}  // namespace qv::mcp::ollama
