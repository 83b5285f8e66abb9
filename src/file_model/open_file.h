#pragma once
// `open_file` {path} -> FileMetadata: indexes a log file on the blocking pool (reporting
// "file://index-progress"), registers it under a new file id, closes the kept-open descriptors of
// every other registered source, sends "file://index-ready" and answers.
#include "base/result.h"
#include "file_model/buffer_manager.h"
#include "file_model/session.h"
#include "runtime/async_runtime.h"
#include "runtime/event_sink.h"

#include <nlohmann/json_fwd.hpp>

#include <functional>
#include <string>

namespace qv::file_commands {

using OpenFileDone = std::function<void(qv::Result<nlohmann::ordered_json>)>;

// Checks the path on the calling thread, then does the rest on the blocking pool and calls `done`
// there with the metadata or one of "File path contains a null byte", "File not found: {path}",
// "Not a regular file: ...", "Failed to read file metadata: {}", "Failed to open file: {}",
// "Read error at line {}: {}", "Index task panicked: {}", "Lock error: {}". `runtime`,
// `session` and `events` must outlive the call.
void open_file_async(qv::runtime::AsyncRuntime& runtime, const file_model::SessionHandle& session,
                     qv::runtime::EventSink& events, const std::string& path, OpenFileDone done,
                     file_model::ScanOptions scan = {});

// The same, waiting for the answer. Not for a thread of the blocking pool itself (the task
// needs one of them).
qv::Result<nlohmann::ordered_json> open_file(qv::runtime::AsyncRuntime& runtime,
                                             const file_model::SessionHandle& session, qv::runtime::EventSink& events,
                                             const std::string& path, file_model::ScanOptions scan = {});

}  // namespace qv::file_commands
