/*
 * Wraps a descriptor in a handle that closes it, and supplies loops that hide interrupted and
 * partial transfers. The open functions hand back an owning PosixFile, whose read_to_end moves the
 * descriptor's own position. The free functions take a bare descriptor and leave its ownership
 * with the caller; of these, read_at and read_exact_at work at a given offset, while write_all
 * writes at the current position.
 */
#include "fs/posix_file.h"

#include "base/system_error.h"
#include "fs/path_display.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace qv::fs {
namespace {

constexpr std::size_t kReadBlock = 256 * 1024;

}  // namespace

PosixFile& PosixFile::operator=(PosixFile&& other) noexcept {
  // Without this test, assigning a handle to itself would close the descriptor it is meant to
  // keep.
  if (this != &other) {
    close();
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

void PosixFile::close() {
  // The member becomes -1 before the system call, so a second close or the destructor finds
  // nothing to close.
  if (fd_ >= 0) ::close(std::exchange(fd_, -1));
}

Result<PosixFile> PosixFile::open_for_reading(const std::filesystem::path& path) {
  int fd;
  do fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) return error(last_system_error());
  return PosixFile(fd);
}

Result<PosixFile> PosixFile::open_regular_for_reading(const std::filesystem::path& path) {
  // The handle owns the descriptor at once, so the early returns below close it. O_NOCTTY keeps a
  // terminal from becoming the controlling terminal.
  PosixFile file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (!file.is_open()) return error(last_system_error());
  struct stat info {};
  if (::fstat(file.fd(), &info) != 0) return error(last_system_error());
  // A folder fails as reading it would.
  if (S_ISDIR(info.st_mode)) return error(system_error_text(EISDIR));
  if (!S_ISREG(info.st_mode)) {
    return errorf("Not a regular file: {} (only regular files can be read)", path_display::display(path));
  }
  // Regular files never block; plain blocking reads from here on.
  const int flags = ::fcntl(file.fd(), F_GETFL);
  if (flags >= 0) ::fcntl(file.fd(), F_SETFL, flags & ~O_NONBLOCK);
  return file;
}

Result<std::string> PosixFile::read_to_end(std::uint64_t limit) const {
  std::string bytes;
  struct stat info {};
  if (::fstat(fd_, &info) == 0 && info.st_size > 0) {
    // The reported size is only a hint for the allocation; the loop below decides where the data
    // ends, even if the file grows meanwhile.
    bytes.reserve(
        static_cast<std::size_t>(std::min<std::uint64_t>(static_cast<std::uint64_t>(info.st_size), limit) + 1));
  }
  while (bytes.size() <= limit) {
    const std::size_t filled = bytes.size();
    // Asks for one byte past the limit to reveal a longer file: with limit 10 and nothing read,
    // want is 11. The 1 is added only when less than a block remains, since with the largest
    // 64-bit limit it would wrap to 0.
    const std::size_t want = limit - filled >= kReadBlock ? kReadBlock : static_cast<std::size_t>(limit - filled + 1);
    bytes.resize(filled + want);
    ssize_t got;
    do got = ::read(fd_, bytes.data() + filled, want);
    while (got < 0 && errno == EINTR);
    if (got < 0) return error(last_system_error());
    // Cuts the buffer back to what arrived; after a short read the loop carries on from there.
    bytes.resize(filled + static_cast<std::size_t>(got));
    if (got == 0) break;
  }
  return bytes;
}

Result<std::size_t> read_at(int fd, std::uint64_t offset, void* into, std::size_t length) {
  auto* out = static_cast<char*>(into);
  std::size_t done = 0;
  while (done < length) {
    // pread leaves the descriptor's position alone, so these reads do not disturb a sequential
    // reader of the same descriptor.
    const ssize_t got = ::pread(fd, out + done, length - done, static_cast<off_t>(offset + done));
    if (got < 0) {
      if (errno == EINTR) continue;
      return error(last_system_error());
    }
    if (got == 0) break;
    done += static_cast<std::size_t>(got);
  }
  return done;
}

Status read_exact_at(int fd, std::uint64_t offset, void* into, std::size_t length) {
  QV_TRY_ASSIGN(const std::size_t got, read_at(fd, offset, into, length));
  // read_at stops short without an error only at the end of the file, so a low count means just
  // that.
  if (got < length) return error("unexpected end of file");
  return success();
}

Status write_all(int fd, std::string_view bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t put = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (put < 0) {
      if (errno == EINTR) continue;
      return error(last_system_error());
    }
    // A zero count makes no progress, and retrying it could loop without end.
    if (put == 0) return error("failed to write whole buffer");
    done += static_cast<std::size_t>(put);
  }
  return success();
}

}  // namespace qv::fs
