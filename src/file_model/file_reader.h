#pragma once
// The two file operations of a file-backed source: opening the file, and reading a range of
// lines from the offset the index gives for its first line.
#include "base/result.h"
#include "file_model/line_index.h"
#include "file_model/text_buffer.h"

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace file_reader {

// A read-only file descriptor, closed on destruction.
class FileHandle {
 public:
  FileHandle() = default;
  explicit FileHandle(int fd) : fd_(fd) {}
  FileHandle(FileHandle&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  FileHandle& operator=(FileHandle&& other) noexcept;
  ~FileHandle();
  int fd() const { return fd_; }
  bool is_open() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// "Failed to open file: {system error}".
qv::Result<FileHandle> open_read_only(const std::filesystem::path& path);

// "Not a regular file: ..." for a folder, FIFO, socket or device, which cannot be read as a log
// (a FIFO would block the open).
qv::Status require_regular_file(const std::filesystem::path& path, mode_t mode);

// Appends lines [start, min(end, line count)) to `out`, read in sequence from the first line's
// offset. Each must be valid UTF-8 ("Read error at line {k}: stream did not contain valid
// UTF-8"); trailing CR and LF characters are stripped; the end of the file stops early.
// `buffer` is scratch space kept by the caller between reads (fresh memory is costly to fault in).
qv::Status read_lines(const FileHandle& file, const file_model::LineIndex& index, file_model::LineNumber start,
                      file_model::LineNumber end, std::vector<file_model::LineDescriptor>& out,
                      std::vector<char>& buffer);

}  // namespace file_reader
