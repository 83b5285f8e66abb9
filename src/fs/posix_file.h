#pragma once
// An owned POSIX file descriptor, the one way to open a file a user named for reading (a FIFO or
// device must never block the open or feed a read that does not end), and the read and write
// loops every descriptor of the system goes through.
#include "base/result.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>

namespace qv::fs {

class PosixFile {
 public:
  PosixFile() = default;
  explicit PosixFile(int fd) : fd_(fd) {}
  PosixFile(PosixFile&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  PosixFile& operator=(PosixFile&& other) noexcept;
  PosixFile(const PosixFile&) = delete;
  PosixFile& operator=(const PosixFile&) = delete;
  ~PosixFile() { close(); }

  // Opens `path` read-only (no wait, no follow-up check: for files of our own); the system's
  // error text when it cannot.
  static Result<PosixFile> open_for_reading(const std::filesystem::path& path);

  // Opens a regular file read-only. The open does not wait (O_NONBLOCK, so a FIFO without a
  // writer cannot hold it), and what it opened is checked on the descriptor itself: anything but
  // a regular file fails with "Not a regular file: {path} (only regular files can be read)", a
  // folder with the system's "Is a directory", other failures with the system's error text.
  static Result<PosixFile> open_regular_for_reading(const std::filesystem::path& path);

  int fd() const { return fd_; }
  bool is_open() const { return fd_ >= 0; }
  void close();
  // Hands the descriptor to a new owner; this handle is closed afterwards.
  int release() { return std::exchange(fd_, -1); }

  // Reads from the current position to the end, stopping once more than `limit` bytes have come,
  // so a caller tells a file over its limit (the answer is then `limit` + 1 bytes long) without
  // holding more of it. Fails with the system's error text.
  Result<std::string> read_to_end(std::uint64_t limit) const;

 private:
  int fd_ = -1;
};

// Reads up to `length` bytes at `offset` into `into`, retrying interrupted and short reads:
// fewer only where the file ends. The count read, or the system's error text.
Result<std::size_t> read_at(int fd, std::uint64_t offset, void* into, std::size_t length);

// Reads exactly `length` bytes at `offset`; a file that ends sooner fails with "unexpected end
// of file".
Status read_exact_at(int fd, std::uint64_t offset, void* into, std::size_t length);

// Writes all of `bytes` at the descriptor's position, retrying interrupted and short writes; the
// system's error text when it fails.
Status write_all(int fd, std::string_view bytes);

}  // namespace qv::fs
