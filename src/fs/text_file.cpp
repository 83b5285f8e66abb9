/*
 * Reads a regular file whole through PosixFile, checking its size before its encoding.
 */
#include "fs/text_file.h"

#include "fs/posix_file.h"
#include "text/utf8.h"

#include <limits>

namespace qv::fs {

Result<std::string> read_utf8_file(const std::filesystem::path& path) {
  // No size can exceed this cap, so the size check never fires.
  return read_utf8_file(path, std::numeric_limits<std::uint64_t>::max());
}

Result<std::string> read_utf8_file(const std::filesystem::path& path, std::uint64_t max_bytes) {
  QV_TRY_ASSIGN(const PosixFile file, PosixFile::open_regular_for_reading(path));
  QV_TRY_ASSIGN(std::string bytes, file.read_to_end(max_bytes));
  // read_to_end stops at one byte over the cap, so with a cap of 10 the message says 11 however
  // long the file is.
  if (bytes.size() > max_bytes)
    return errorf("File too large: {} bytes or more (cap {} bytes).", bytes.size(), max_bytes);
  if (!text::is_valid_utf8(bytes)) return error("stream did not contain valid UTF-8");
  return bytes;
}

}  // namespace qv::fs
