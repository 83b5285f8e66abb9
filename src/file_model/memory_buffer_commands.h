#pragma once
// The commands that register a text held in memory as a text source (no events are sent).
#include "base/result.h"
#include "file_model/session.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <string>

namespace qv::file_commands {

inline constexpr std::uint64_t kMemoryBufferCap = 104'857'600;  // 100 MiB of content

// `open_memory_buffer` {sourceLabel, content} -> FileMetadata of the new buffer under a new id.
// Errors: "Memory buffer too large: {} bytes (cap {} bytes / 100 MiB).", "Lock error: ...".
qv::Result<nlohmann::ordered_json> open_memory_buffer(const file_model::SessionHandle& session,
                                                      std::string source_label, const std::string& content);

// `update_memory_buffer` {fileId, sourceLabel, content} -> FileMetadata of the buffer that now
// stands under `file_id`, replacing whatever source was registered there. Errors as above.
qv::Result<nlohmann::ordered_json> update_memory_buffer(const file_model::SessionHandle& session, std::string file_id,
                                                        std::string source_label, const std::string& content);

}  // namespace qv::file_commands
