/*
 * Decides whether a text source has a file that can be read directly, and counts the lines such a
 * file gained since it was indexed. The count reads only the bytes between the two sizes in the
 * given change, plus the one byte before them.
 */
#include "file_model/backing_file.h"

#include "file_model/in_memory_buffer_manager.h"
#include "fs/posix_file.h"

#include <algorithm>
#include <string_view>
#include <vector>

namespace qv::file_model {
namespace {

// The label of a command's captured output, which is held in memory.
constexpr std::string_view kCommandPathPrefix = "[command]";

}  // namespace

std::optional<std::string> backing_file_path(const TextBuffer& source) {
  std::string path = source.metadata().filePath;
  if (path.starts_with(kCommandPathPrefix)) return std::nullopt;
  if (dynamic_cast<const InMemoryBufferManager*>(&source) != nullptr) return std::nullopt;
  return path;
}

bool indexed_lines_on_disk(TextBuffer& source) { return require_indexed_lines_on_disk(source).ok(); }

qv::Result<std::uint64_t> lines_grown(const std::string& path, const FileChange& change) {
  QV_TRY_ASSIGN(const qv::fs::PosixFile file, qv::fs::PosixFile::open_for_reading(path));
  // A last indexed line without its line feed is continued by the new bytes, not a new line.
  char last = '\n';
  // For a file that was empty when opened, `last` stays a line feed, so the new bytes start a line
  // of their own.
  if (change.size_when_opened > 0) {
    QV_TRY_ASSIGN(const std::size_t got, qv::fs::read_at(file.fd(), change.size_when_opened - 1, &last, 1));
    if (got == 0) return std::uint64_t{0};
  }
  const bool continues_a_line = last != '\n';
  std::vector<char> block(std::size_t{1} << 20);
  std::uint64_t feeds = 0;
  std::uint64_t position = change.size_when_opened;
  while (position < change.size_now) {
    // Stopping at size_now leaves out bytes appended after the change was detected.
    const std::size_t want =
        static_cast<std::size_t>(std::min<std::uint64_t>(block.size(), change.size_now - position));
    QV_TRY_ASSIGN(const std::size_t got, qv::fs::read_at(file.fd(), position, block.data(), want));
    if (got == 0) break;
    feeds += static_cast<std::uint64_t>(std::count(block.data(), block.data() + got, '\n'));
    last = block[got - 1];
    position += got;
  }
  if (position == change.size_when_opened) return std::uint64_t{0};
  const std::uint64_t lines = feeds + (last != '\n' ? 1 : 0);
  // If "a\nb" grew to "a\nb\nc", the new bytes hold one feed and an unfinished "c", which makes 2;
  // the first only completes "b", so 1 line is new.
  return continues_a_line && lines > 0 ? lines - 1 : lines;
}

}  // namespace qv::file_model
