#include "fs/atomic_fs.h"

#include "base/system_error.h"
#include "fs/path_display.h"
#include "fs/posix_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace qv::atomic_fs {
namespace {

using path_display::display;

qv::Status write_with_mode(const std::filesystem::path& target, std::string_view bytes, mode_t mode, bool force_mode) {
  const std::filesystem::path parent = target.parent_path();
  if (!parent.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(parent, ec);
    if (ec) return qv::errorf("create_dir_all({}): {}", display(parent), qv::system_error_text(ec.value()));
  }
  const std::filesystem::path temp = temporary_sibling(target);
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (fd < 0) return qv::errorf("create({}): {}", display(temp), qv::last_system_error());
  if (force_mode && ::fchmod(fd, mode) != 0) {
    const std::string reason = qv::last_system_error();
    ::close(fd);
    return qv::errorf("create({}): {}", display(temp), reason);
  }
  if (auto written = qv::fs::write_all(fd, bytes); !written) {
    ::close(fd);
    return qv::errorf("write({}): {}", display(temp), written.error());
  }
  int synced;
  do {
    synced = ::fsync(fd);
  } while (synced != 0 && errno == EINTR);
  if (synced != 0) {
    const std::string reason = qv::last_system_error();
    ::close(fd);
    return qv::errorf("fsync({}): {}", display(temp), reason);
  }
  ::close(fd);
  if (::rename(temp.c_str(), target.c_str()) != 0) {
    return qv::errorf("rename({} -> {}): {}", display(temp), display(target), qv::last_system_error());
  }
  return qv::success();
}

}  // namespace

std::filesystem::path temporary_sibling(const std::filesystem::path& target) {
  return std::filesystem::path(target.native() + ".qv-tmp");
}

qv::Status write_atomic(const std::filesystem::path& target, std::string_view bytes) {
  return write_with_mode(target, bytes, 0666, false);
}

qv::Status write_atomic_private(const std::filesystem::path& target, std::string_view bytes) {
  return write_with_mode(target, bytes, 0600, true);
}

}  // namespace qv::atomic_fs
