/*
 * Creates a file that must not exist yet, writes it whole, and deletes it again if the write or
 * the close fails.
 */
#include "file_model/file_write.h"

#include "base/system_error.h"
#include "fs/posix_file.h"
#include "fs/system_paths.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace qv::file_commands {
namespace {

// Writes all of `bytes` to `fd` and closes it.
qv::Status write_and_close(int fd, std::string_view bytes) {
  if (auto written = qv::fs::write_all(fd, bytes); !written) {
    ::close(fd);
    return written;
  }
  // A close can report a write error that comes late, so its failure counts as a failed write.
  if (::close(fd) != 0) return qv::error(qv::last_system_error());
  return qv::success();
}

}  // namespace

std::filesystem::path temp_folder_path(std::string_view file_name) {
  return qv::fs::temp_dir() / std::filesystem::path(file_name);
}

qv::Status write_new_private_file(const std::filesystem::path& path, std::string_view bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return qv::error(qv::last_system_error());
  auto written = write_and_close(fd, bytes);
  // O_EXCL means that this call created the file, so nothing older is deleted.
  if (!written) ::unlink(path.c_str());
  return written;
}

}  // namespace qv::file_commands
