/*
 * Opens a log file in two stages: path checks on the calling thread, then indexing and
 * registration in a task on the blocking pool. The task sends progress while the scan runs, puts
 * the finished buffer in the registry, sends the ready event and hands the metadata to `done`; the
 * sidecar write is queued only after that. A failed path check calls `done` directly, before
 * `open_file_async` returns. `open_file` takes the same route and waits on a promise.
 */
#include "file_model/open_file.h"

#include "base/uuid.h"
#include "file_model/file_reader.h"
#include "file_model/index_cache.h"
#include "file_model/source_json.h"

#include <nlohmann/json.hpp>
#include <sys/stat.h>

#include <cstdlib>
#include <exception>
#include <future>
#include <optional>

namespace qv::file_commands {
namespace {

void emit_ignoring_failure(qv::runtime::EventSink& events, const std::string& name,
                           const nlohmann::ordered_json& payload) {
  try {
    events.emit(name, payload.dump());
  } catch (...) {
    // An event that cannot be delivered changes nothing for the open.
  }
}

std::filesystem::path canonical_or_given(const std::string& path) {
  // With a null second argument realpath allocates the result, which is freed here once copied. If
  // it fails, the path is used as given instead of refusing the open.
  if (char* resolved = ::realpath(path.c_str(), nullptr)) {
    std::filesystem::path out(resolved);
    std::free(resolved);
    return out;
  }
  return path;
}

// `sidecar` receives the scan's sidecar write, for the caller to queue once it has answered.
qv::Result<nlohmann::ordered_json> index_and_register(const file_model::SessionHandle& session,
                                                      qv::runtime::EventSink& events, const std::string& file_id,
                                                      const std::filesystem::path& canonical,
                                                      const file_model::ScanOptions& scan,
                                                      std::optional<index_cache::HeldWrite>& sidecar) {
  file_model::OpenOptions options;
  options.scan = scan;
  options.hold_sidecar_write = true;
  options.report = [&](const file_model::IndexProgress& progress) {
    nlohmann::ordered_json payload = nlohmann::ordered_json::object();
    payload["fileId"] = file_id;
    payload["bytesProcessed"] = progress.bytes_processed;
    payload["bytesTotal"] = progress.bytes_total;
    payload["linesSoFar"] = progress.lines_so_far;
    payload["maxLineLengthSoFar"] = progress.max_line_length_so_far;
    emit_ignoring_failure(events, "file://index-progress", payload);
  };
  std::unique_ptr<file_model::BufferManager> buffer;
  // An exception must not leave the task: `done` would not be called, and `open_file` would go on
  // waiting. Errors returned by the open itself pass through unchanged.
  try {
    QV_TRY_ASSIGN(buffer, file_model::BufferManager::open(file_id, canonical, options));
  } catch (const std::exception& failure) {
    return qv::errorf("Index task panicked: {}", failure.what());
  } catch (...) {
    return qv::error("Index task panicked: unknown failure");
  }
  // Taken before the buffer moves into the registry, as `buffer` is empty after that.
  sidecar = buffer->take_held_sidecar_write();
  const file_model::FileMetadata metadata = buffer->metadata();
  {
    QV_TRY_ASSIGN(auto registry, session->lock());
    registry->insert(file_id, std::move(buffer));
    registry->for_each_other(file_id, [](file_model::TextBuffer& other) {
      if (other.holds_file_descriptor()) other.release_pinned_resources();
    });
  }
  // Sent once the source is registered and the lock is released, so a listener that asks for the
  // new id at once can find it.
  nlohmann::ordered_json ready = nlohmann::ordered_json::object();
  ready["fileId"] = metadata.fileId;
  ready["lineCount"] = metadata.lineCount;
  ready["maxLineLength"] = metadata.maxLineLength;
  ready["fileSize"] = metadata.fileSize;
  emit_ignoring_failure(events, "file://index-ready", ready);
  return metadata_json(metadata);
}

}  // namespace

void open_file_async(qv::runtime::AsyncRuntime& runtime, const file_model::SessionHandle& session,
                     qv::runtime::EventSink& events, const std::string& path, OpenFileDone done,
                     file_model::ScanOptions scan) {
  // stat reads a C string and stops at the first null byte, so "a.log\0x" would be checked as
  // "a.log".
  if (path.find('\0') != std::string::npos) return done(qv::error("File path contains a null byte"));
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return done(qv::errorf("File not found: {}", path));
  if (auto regular = file_reader::require_regular_file(path, st.st_mode); !regular.ok()) {
    return done(std::move(regular).take_error());
  }
  std::filesystem::path canonical = canonical_or_given(path);
  std::string file_id = qv::random_uuid_v4();
  // `session` is copied into the task, but `events` is held by reference and has to live until the
  // task ends.
  runtime.post_blocking([session, &events, file_id = std::move(file_id), canonical = std::move(canonical),
                         done = std::move(done), scan]() {
    // The sidecar is written after the answer: the open takes the time of its scan alone.
    std::optional<index_cache::HeldWrite> sidecar;
    done(index_and_register(session, events, file_id, canonical, scan, sidecar));
    if (sidecar) sidecar->queue();
  });
}

qv::Result<nlohmann::ordered_json> open_file(qv::runtime::AsyncRuntime& runtime,
                                             const file_model::SessionHandle& session, qv::runtime::EventSink& events,
                                             const std::string& path, file_model::ScanOptions scan) {
  std::promise<qv::Result<nlohmann::ordered_json>> answer;
  auto future = answer.get_future();
  // The promise can be captured by reference because this function does not return until `done`
  // has set it. A failed path check sets it before the wait begins.
  open_file_async(
      runtime, session, events, path,
      [&answer](qv::Result<nlohmann::ordered_json> result) { answer.set_value(std::move(result)); }, scan);
  return future.get();
}

}  // namespace qv::file_commands
