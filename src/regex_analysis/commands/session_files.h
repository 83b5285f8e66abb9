#pragma once
// Saved session files (".qvfilter", formerly ".qvsession") and workspace files (".qvworkspace",
// formerly ".qvbatch"). A workspace file's content belongs to the user interface: it is stored
// and returned byte for byte.
#include "base/result.h"
#include "regex_analysis/model/session_access.h"
#include "regex_analysis/model/session_data.h"
#include "runtime/event_sink.h"

#include <cstddef>
#include <optional>
#include <string>

namespace qv::regex_analysis::commands {

inline constexpr size_t kMaxWorkspaceBytes = 16'777'216;

// Whether the path's last component names a session file (".qvfilter" or ".qvsession", ASCII
// case ignored).
bool is_session_file_path(const std::string& path);

// The session file's text for the data; with `strip_ai_nodes`, without the nodes that the tool
// server created (their ids leave the children lists; a node whose parent went keeps its
// parentId). Fails with "Serialization error: {}".
Result<std::string> session_file_text(model::SessionData data, bool strip_ai_nodes);

// Writes the session's tree to `file_path` and records the path in the tree. With
// `strip_ai_nodes` the nodes that the tool server created are left out of the file, and the
// session keeps its dirty state (the file is not all of it).
Status ra_save(SessionRegistry& state, const std::string& session_id, const std::string& file_path,
               std::optional<bool> strip_ai_nodes);
// Replaces the session's tree by the file's content, then sends "session://loaded" with the
// session id. The file is read before the registry is locked.
Status ra_load(SessionRegistry& state, runtime::EventSink& events, const std::string& session_id,
               const std::string& file_path);

Status ra_save_batch_workspace(const std::string& file_path, const std::string& json);
Result<std::string> ra_load_batch_workspace(const std::string& file_path);
// Whether the path's status can be read, following symbolic links.
bool ra_path_exists(const std::string& file_path);

}  // namespace qv::regex_analysis::commands
