#include "regex_analysis/commands/session_files.h"

#include "fs/atomic_fs.h"
#include "fs/text_file.h"
#include "regex_analysis/model/session_format.h"
#include "text/utf8.h"

#include <nlohmann/json.hpp>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <initializer_list>
#include <set>
#include <string_view>

namespace qv::regex_analysis::commands {

namespace {

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return lower(x) == lower(y);
  });
}

// Whether the path's last component is a name with one of the extensions (without the dot,
// ASCII case ignored). A name whose only dot comes first (".qvfilter") has no extension.
bool has_extension(const std::string& path, std::initializer_list<std::string_view> extensions) {
  const std::string name = std::filesystem::path(path).filename().string();
  if (name.empty() || name == "." || name == "..") return false;
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return false;
  const std::string_view extension = std::string_view(name).substr(dot + 1);
  return std::any_of(extensions.begin(), extensions.end(),
                     [&](std::string_view wanted) { return equals_ignoring_ascii_case(extension, wanted); });
}

Error read_error(const Error& reason) { return errorf("Read error: {}", reason.text); }

// The saved data without the nodes that the tool server created: their views go, and their ids
// leave the children lists of the views that stay. A view whose parent went keeps its parentId.
void strip_tool_server_nodes(model::SessionData& data) {
  std::set<std::string> stripped;
  for (const auto& view : data.nodes) {
    if (view.mcp_created) stripped.insert(view.id);
  }
  std::erase_if(data.nodes, [&](const model::TreeNodeView& view) { return stripped.count(view.id) != 0; });
  for (auto& view : data.nodes) {
    std::erase_if(view.children, [&](const std::string& child) { return stripped.count(child) != 0; });
  }
}

}  // namespace

bool is_session_file_path(const std::string& path) { return has_extension(path, {"qvfilter", "qvsession"}); }

Result<std::string> session_file_text(model::SessionData data, bool strip_ai_nodes) {
  if (strip_ai_nodes) strip_tool_server_nodes(data);
  Result<std::string> text = model::write_session_file(data);
  if (!text) return errorf("Serialization error: {}", text.error());
  return text;
}

Status ra_save(SessionRegistry& state, const std::string& session_id, const std::string& file_path,
               std::optional<bool> strip_ai_nodes) {
  const bool strip = strip_ai_nodes.value_or(false);
  return with_registry(state, [&](session::RegexAnalysisSessions& sessions) -> Status {
    session::SessionEntry* entry = sessions.get_session_mut(session_id);
    if (!entry) return session_not_found(session_id);
    if (!is_session_file_path(file_path)) {
      return errorf("ra_save target must end in .qvfilter (got {})", text::debug_quote(file_path));
    }
    // The session takes the new path only once the file is written; a failed save keeps the old one.
    model::SessionData data = entry->tree.to_session_data();
    data.session_file_path = file_path;
    QV_TRY_ASSIGN(const std::string text, session_file_text(std::move(data), strip));
    QV_TRY_STATUS(atomic_fs::write_atomic(file_path, text));
    entry->tree.session_file_path = file_path;
    if (!strip) sessions.mark_saved(session_id);
    return success();
  });
}

Status ra_load(SessionRegistry& state, runtime::EventSink& events, const std::string& session_id,
               const std::string& file_path) {
  Result<std::string> text = fs::read_utf8_file(file_path);
  if (!text) return read_error(std::move(text).take_error());
  QV_TRY_STATUS(with_registry(state, [&](session::RegexAnalysisSessions& sessions) -> Status {
    session::SessionEntry* entry = sessions.get_session_mut(session_id);
    if (!entry) return session_not_found(session_id);
    const auto parse_failure = [&](const std::string& reason) {
      return errorf(
          "Failed to parse session file '{}': {} (the file may have been saved by a different Quorvane "
          "version, hand-edited, or truncated)",
          file_path, reason);
    };
    Result<model::SessionData> data = model::read_session_file(text.value());
    if (!data) return parse_failure(data.error());
    // Refuses ids that could not have been written by a tree, leaving the tree as it was.
    if (Status loaded = entry->tree.load_from_session_data(std::move(data).value()); !loaded) {
      return parse_failure(loaded.error());
    }
    entry->tree.session_file_path = file_path;
    sessions.mark_saved(session_id);
    return success();
  }));
  events.emit("session://loaded", nlohmann::json(session_id).dump());
  return success();
}

Status ra_save_batch_workspace(const std::string& file_path, const std::string& json) {
  if (!has_extension(file_path, {"qvworkspace", "qvbatch"})) {
    return errorf("ra_save_batch_workspace target must end in .qvworkspace (got {})", text::debug_quote(file_path));
  }
  if (json.size() > kMaxWorkspaceBytes) {
    return errorf("Workspace JSON too large: {} bytes (cap {} bytes / 16 MiB).", json.size(), kMaxWorkspaceBytes);
  }
  return atomic_fs::write_atomic(file_path, json);
}

Result<std::string> ra_load_batch_workspace(const std::string& file_path) {
  Result<std::string> text = fs::read_utf8_file(file_path);
  if (!text) return read_error(std::move(text).take_error());
  return text;
}

bool ra_path_exists(const std::string& file_path) {
  struct stat status {};
  return ::stat(file_path.c_str(), &status) == 0;
}

}  // namespace qv::regex_analysis::commands
