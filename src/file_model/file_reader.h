#pragma once
// The two file operations of a file-backed source: opening the file, and reading a range of
// lines from the offset the index gives for its first line.
#include "base/result.h"
#include "file_model/line_index.h"
#include "file_model/text_buffer.h"

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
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

// Decoded lines kept in one reused byte buffer: a page of 20,000 lines costs no allocation per
// line. Line i (from first_line) is bytes[spans[i].first, +spans[i].second), terminator stripped.
struct LineArena {
  std::string bytes;
  std::vector<std::pair<std::size_t, std::size_t>> spans;
  file_model::LineNumber first_line;

  std::size_t line_count() const { return spans.size(); }
  std::string_view text(std::size_t i) const { return {bytes.data() + spans[i].first, spans[i].second}; }
  // Copies of lines [from, to) of the arena, clamped to it.
  std::vector<file_model::LineDescriptor> copy_lines(std::size_t from, std::size_t to) const;
  // Keeps the capacity.
  void clear() {
    bytes.clear();
    spans.clear();
  }
};

// Reads lines [start, min(end, line count)) into `out` (cleared first), in sequence from the
// first line's offset. Each must be valid UTF-8 ("Read error at line {k}: stream did not contain
// valid UTF-8"); trailing CR and LF characters are stripped; the end of the file stops early.
qv::Status read_lines(const FileHandle& file, const file_model::LineIndex& index, file_model::LineNumber start,
                      file_model::LineNumber end, LineArena& out);

}  // namespace file_reader
