#include "fs/text_file.h"

#include "base/system_error.h"
#include "text/utf8.h"

#include <cerrno>
#include <cstdio>
#include <memory>

namespace qv::fs {

Result<std::string> read_utf8_file(const std::filesystem::path& path) {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
  if (!file) return error(last_system_error());
  std::string bytes;
  char buffer[65536];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, file.get())) > 0) bytes.append(buffer, n);
  if (std::ferror(file.get())) return error(last_system_error());
  if (!text::is_valid_utf8(bytes)) return error("stream did not contain valid UTF-8");
  return bytes;
}

}  // namespace qv::fs
