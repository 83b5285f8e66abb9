#include "fs/text_file.h"

#include "fs/posix_file.h"
#include "text/utf8.h"

#include <limits>

namespace qv::fs {

Result<std::string> read_utf8_file(const std::filesystem::path& path) {
  QV_TRY_ASSIGN(const PosixFile file, PosixFile::open_regular_for_reading(path));
  QV_TRY_ASSIGN(std::string bytes, file.read_to_end(std::numeric_limits<std::uint64_t>::max()));
  if (!text::is_valid_utf8(bytes)) return error("stream did not contain valid UTF-8");
  return bytes;
}

}  // namespace qv::fs
