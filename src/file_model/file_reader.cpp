#include "file_model/file_reader.h"

#include "base/system_error.h"
#include "fs/path_display.h"
#include "text/utf8.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace file_reader {
namespace {

constexpr std::size_t kReadBlock = 256 * 1024;

// Log lines are mostly ASCII: eight bytes at a time, before the full UTF-8 check.
bool all_ascii(const std::string& text) {
  const char* p = text.data();
  const char* const end = p + text.size();
  std::uint64_t high_bits = 0;
  for (; end - p >= 8; p += 8) {
    std::uint64_t word;
    std::memcpy(&word, p, 8);
    high_bits |= word;
  }
  for (; p < end; ++p) high_bits |= static_cast<unsigned char>(*p);
  return (high_bits & 0x8080808080808080ull) == 0;
}

void strip_line_end(std::string& text) {
  while (!text.empty() && (text.back() == '\r' || text.back() == '\n')) text.pop_back();
}

}  // namespace

FileHandle& FileHandle::operator=(FileHandle&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

FileHandle::~FileHandle() {
  if (fd_ >= 0) ::close(fd_);
}

qv::Result<FileHandle> open_read_only(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return qv::errorf("Failed to open file: {}", qv::last_system_error());
  return FileHandle(fd);
}

qv::Status require_regular_file(const std::filesystem::path& path, mode_t mode) {
  if (S_ISREG(mode)) return qv::success();
  return qv::errorf("Not a regular file: {} (only regular files can be opened as logs)", path_display::display(path));
}

qv::Status read_lines(const FileHandle& file, const file_model::LineIndex& index, file_model::LineNumber start,
                      file_model::LineNumber end, std::vector<file_model::LineDescriptor>& out,
                      std::vector<char>& buffer) {
  const std::uint64_t last = std::min(end.value, index.line_count());
  if (start.value >= last) return qv::success();
  out.reserve(out.size() + (last - start.value));

  // The first read covers the expected span (plus room for a CR LF), later ones whole blocks.
  const file_model::LineIndexEntry& final_entry = index.entry(file_model::LineNumber(last - 1));
  std::uint64_t pos = index.entry(start).offset().value;
  const std::uint64_t expected = final_entry.offset().value + final_entry.length() + 2 - std::min(pos, final_entry.offset().value);
  buffer.resize(kReadBlock);
  std::size_t want = static_cast<std::size_t>(std::clamp<std::uint64_t>(expected, 1, kReadBlock));

  std::string pending;  // the start of a line that continues in the next block
  std::uint64_t k = start.value;
  const auto finish_line = [&](std::string text) -> qv::Status {
    if (!all_ascii(text) && !qv::text::is_valid_utf8(text)) return qv::errorf("Read error at line {}: stream did not contain valid UTF-8", k);
    strip_line_end(text);
    out.push_back({std::move(text), file_model::LineNumber(k)});
    ++k;
    return qv::success();
  };
  while (k < last) {
    ssize_t got;
    do got = ::pread(file.fd(), buffer.data(), want, static_cast<off_t>(pos));
    while (got < 0 && errno == EINTR);
    if (got < 0) return qv::errorf("Read error at line {}: {}", k, qv::last_system_error());
    if (got == 0) {
      if (!pending.empty()) QV_TRY_STATUS(finish_line(std::move(pending)));
      break;
    }
    const char* cursor = buffer.data();
    const char* const stop = buffer.data() + got;
    while (cursor < stop && k < last) {
      const char* lf = static_cast<const char*>(std::memchr(cursor, '\n', static_cast<std::size_t>(stop - cursor)));
      if (!lf) {
        pending.append(cursor, stop);
        break;
      }
      std::string text = std::move(pending);
      pending.clear();
      text.append(cursor, lf);
      QV_TRY_STATUS(finish_line(std::move(text)));
      cursor = lf + 1;
    }
    pos += static_cast<std::uint64_t>(got);
    want = kReadBlock;
  }
  return qv::success();
}

}  // namespace file_reader
