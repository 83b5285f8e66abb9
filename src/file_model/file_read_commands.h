#pragma once
// The commands that read an open text source by its file id. Each takes the registry's lock for
// the whole operation; errors are "Lock error: ...", the command's not-open text, or the
// source's own read error.
#include "base/result.h"
#include "file_model/session.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <string>

namespace qv::file_commands {

// `get_lines` {fileId, start, end} -> [{lineNumber, text}] from the page cache (at most one page).
// Not open: "File not found in session: {id}" (also for the next four).
qv::Result<nlohmann::ordered_json> get_lines(const file_model::SessionHandle& session, const std::string& file_id,
                                             std::uint64_t start, std::uint64_t end);
// `read_lines_direct` {fileId, start, end} -> [{lineNumber, text}] of the whole range, from disk.
qv::Result<nlohmann::ordered_json> read_lines_direct(const file_model::SessionHandle& session,
                                                     const std::string& file_id, std::uint64_t start,
                                                     std::uint64_t end);
// `get_file_range_text` {fileId, start, end} -> the line texts joined by LF, as a JSON string.
qv::Result<nlohmann::ordered_json> get_file_range_text(const file_model::SessionHandle& session,
                                                       const std::string& file_id, std::uint64_t start,
                                                       std::uint64_t end);
// `get_line_lengths` {fileId} -> [u16 per line].
qv::Result<nlohmann::ordered_json> get_line_lengths(const file_model::SessionHandle& session,
                                                    const std::string& file_id);
// The lengths of lines [start, end) for the page's data route, in the compact binary form of
// encode_line_lengths: a 10M-line log of short lines crosses as 10 MB, not 10M JSON numbers. The
// range is cut at the last line.
qv::Result<std::string> encoded_line_lengths(const file_model::SessionHandle& session, const std::string& file_id,
                                             std::uint64_t start, std::uint64_t end);
// `get_file_metadata` {fileId} -> FileMetadata.
qv::Result<nlohmann::ordered_json> get_file_metadata(const file_model::SessionHandle& session,
                                                     const std::string& file_id);
// `check_file_changed` {fileId} -> null, or the change message. Not open: "File '{id}' not in session".
qv::Result<nlohmann::ordered_json> check_file_changed(const file_model::SessionHandle& session,
                                                      const std::string& file_id);
// `close_file` {fileId} -> null, whether or not the id was open.
qv::Result<nlohmann::ordered_json> close_file(const file_model::SessionHandle& session, const std::string& file_id);

// `index_cache_stats` {} -> {dir, fileCount, totalBytes, maxTotalBytes}.
qv::Result<nlohmann::ordered_json> index_cache_stats();
// `clear_index_cache` {} -> the number of sidecars deleted.
qv::Result<nlohmann::ordered_json> clear_index_cache();

}  // namespace qv::file_commands
