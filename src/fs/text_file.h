#pragma once
// Reading a whole small file that must be UTF-8 text (session and workspace files).
#include "base/result.h"

#include <cstdint>
#include <filesystem>
#include <string>

namespace qv::fs {

// The file's bytes. Refuses what is not a regular file without waiting on it (PosixFile); fails
// with the system's error text ("No such file or directory (os error 2)") or "stream did not
// contain valid UTF-8".
Result<std::string> read_utf8_file(const std::filesystem::path& path);
// The same for a file that may not exceed `max_bytes`: a longer one fails with "File too large:
// {} bytes or more (cap {} bytes)." without more of it being read.
Result<std::string> read_utf8_file(const std::filesystem::path& path, std::uint64_t max_bytes);

}  // namespace qv::fs
