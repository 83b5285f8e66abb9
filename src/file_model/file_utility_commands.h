#pragma once
// File commands for the user interface, which cannot touch the file system itself. Every command
// that writes or deletes at a path it is given passes that path through the write guard
// (`validate_writable_path`, its trusted roots from `preferences`) first; its refusals are answered
// unchanged. Payloads held whole in memory are capped at 100 MiB (`kPayloadCap`).
#include "base/result.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qv::prefs {
class PrefsProvider;
}

namespace qv::file_commands {

// read_binary_file: the whole file (any readable path; not guarded). Errors: "File too large to
// read into memory: {} bytes (cap {} bytes / 100 MiB). Use a streaming path for files this
// size.", "Failed to read binary file: {}".
qv::Result<std::vector<uint8_t>> read_binary_file(const std::string& path);

// write_text_file: replaces the guarded path by `content` atomically (the parent folder must
// exist; a failed write leaves the old file as it was). Errors: "Refusing to write {} bytes (cap {} bytes / 100 MiB).",
// the guard's refusals, "Failed to write text file: {}".
qv::Status write_text_file(const prefs::PrefsProvider& preferences, const std::string& path,
                           const std::string& content);

// copy_file: replaces the guarded `dst_path` atomically by a copy of the regular file `src_path`. Errors: the guard's
// refusals, "Failed to copy file: {}".
qv::Status copy_file(const prefs::PrefsProvider& preferences, const std::string& src_path, const std::string& dst_path);

// create_temp_text_file: a new owner-only file "{prefix}_{uuid}.log" in the system temporary
// folder (prefix: its ASCII letters, digits, "-" and "_", at most 32, else "quorvane") holding
// `content`; answers its path. Errors: "Refusing to write {} bytes (cap {} bytes / 100 MiB).",
// "Failed to write temp text file: {}".
qv::Result<std::string> create_temp_text_file(const std::optional<std::string>& prefix,
                                              const std::optional<std::string>& content);

// remove_generated_file: deletes the guarded path's directory entry (a link itself, never a
// folder); nothing there is success. Errors: the guard's refusals,
// "Failed to remove generated file: {}".
qv::Status remove_generated_file(const prefs::PrefsProvider& preferences, const std::string& path);

}  // namespace qv::file_commands
