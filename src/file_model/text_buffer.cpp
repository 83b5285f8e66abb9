/*
 * Holds the parts that do not depend on the kind of source: the line lengths as numbers, the
 * checks that a file still matches its index, and the joining of lines with their stored
 * decorations. The checks ask the source for its change on disk and turn a harmful one into an
 * error.
 */
#include "file_model/text_buffer.h"

#include <fmt/format.h>

#include <bit>

namespace qv::file_model {

std::string file_changed_message(const FileChange& change) {
  return fmt::format(
      "The file on disk has changed since it was opened (was {} bytes, now {} bytes). Re-open it to see the current "
      "contents.",
      change.size_when_opened, change.size_now);
}

// The writers store each length as the machine holds it; the page reads little-endian.
static_assert(std::endian::native == std::endian::little, "line lengths are written in the machine's byte order");

std::vector<std::uint16_t> TextBuffer::line_lengths() const {
  // One 16-bit element per line is exactly the room the writer needs: 3 lines take 6 bytes.
  std::vector<std::uint16_t> lengths(metadata().lineCount);
  write_line_lengths(LineNumber(0), LineNumber(lengths.size()), reinterpret_cast<char*>(lengths.data()));
  return lengths;
}

qv::Status require_indexed_lines_on_disk(TextBuffer& source) {
  QV_TRY_ASSIGN(const std::optional<FileChange> change, source.check_file_changed_on_disk());
  if (change && !change->only_grew) return qv::error(qv::ErrorKind::FileChangedOnDisk, file_changed_message(*change));
  return qv::success();
}

qv::Status require_whole_read(TextBuffer& source, std::uint64_t asked, std::uint64_t got) {
  // The disk is checked after a short read alone; a full one succeeds at once.
  return got < asked ? require_indexed_lines_on_disk(source) : qv::success();
}

std::vector<line_meta::LineWithMeta> AnnotatedTextBuffer::decorate(std::vector<LineDescriptor> lines) const {
  std::vector<line_meta::LineWithMeta> out;
  out.reserve(lines.size());
  for (LineDescriptor& line : lines) {
    // With no decorations stored, the lookup is skipped and the line's text is moved on unchanged.
    const auto found = line_meta_.empty() ? line_meta_.end() : line_meta_.find(line.line_number);
    if (found == line_meta_.end()) {
      out.push_back({line.line_number, std::move(line.text), {}});
      continue;
    }
    auto [text, ranges] = line_meta::apply_meta_actions(line.text, found->second);
    out.push_back({line.line_number, std::move(text), std::move(ranges)});
  }
  return out;
}

}  // namespace qv::file_model
