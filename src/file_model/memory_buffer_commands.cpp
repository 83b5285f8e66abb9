/*
 * Turns a text already in memory into a registered source and answers with its metadata as JSON.
 * Both commands go through one helper and differ only in the id: opening draws a fresh one,
 * updating takes the caller's. The size check comes first, so a refused text leaves the registry
 * as it was.
 */
#include "file_model/memory_buffer_commands.h"

#include "base/uuid.h"
#include "file_model/in_memory_buffer_manager.h"
#include "file_model/source_json.h"

#include <nlohmann/json.hpp>

namespace qv::file_commands {
namespace {

qv::Result<nlohmann::ordered_json> register_memory_buffer(const file_model::SessionHandle& session, std::string file_id,
                                                          std::string source_label, const std::string& content) {
  if (content.size() > kMemoryBufferCap) {
    return qv::errorf("Memory buffer too large: {} bytes (cap {} bytes / 100 MiB).", content.size(), kMemoryBufferCap);
  }
  auto buffer = file_model::InMemoryBufferManager::from_text(file_id, std::move(source_label), content);
  // Read before the buffer is moved into the registry, since `buffer` is empty afterwards. The
  // scope below gives the lock back before the JSON is built.
  const file_model::FileMetadata metadata = buffer->metadata();
  {
    QV_TRY_ASSIGN(auto registry, session->lock());
    registry->insert(std::move(file_id), std::move(buffer));
  }
  return metadata_json(metadata);
}

}  // namespace

qv::Result<nlohmann::ordered_json> open_memory_buffer(const file_model::SessionHandle& session,
                                                      std::string source_label, const std::string& content) {
  return register_memory_buffer(session, qv::random_uuid_v4(), std::move(source_label), content);
}

qv::Result<nlohmann::ordered_json> update_memory_buffer(const file_model::SessionHandle& session, std::string file_id,
                                                        std::string source_label, const std::string& content) {
  return register_memory_buffer(session, std::move(file_id), std::move(source_label), content);
}

}  // namespace qv::file_commands
