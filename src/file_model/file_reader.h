#pragma once
// The two file operations of a file-backed source: opening the file, and reading a range of
// lines from the offset the index gives for its first line.
#include "base/result.h"
#include "file_model/line_index.h"
#include "file_model/text_buffer.h"
#include "fs/posix_file.h"

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qv::file_reader {

using FileHandle = qv::fs::PosixFile;

// "Failed to open file: {system error}"; what is not a regular file is refused without waiting on it.
qv::Result<FileHandle> open_read_only(const std::filesystem::path& path);

// "Not a regular file: ..." for a folder, FIFO, socket or device, which cannot be read as a log
// (a FIFO would block the open).
qv::Status require_regular_file(const std::filesystem::path& path, mode_t mode);

// Pages cut a line longer than this, so one giant line (a binary dump, a log without line breaks)
// cannot take the viewer's memory; direct reads take up to the payload cap and refuse longer ones.
inline constexpr std::size_t kPageLineCap = std::size_t{1} << 20;

// Decoded lines kept in reused byte buffers: a page of 20,000 lines costs no allocation per line.
// A valid line is served in place from `bytes`; a line that needed repair (invalid UTF-8 replaced
// by U+FFFD, or cut at the line cap with a note) is served from `repaired`. Terminators stripped.
struct LineArena {
  struct Span {
    std::size_t begin = 0;
    std::size_t length = 0;
    bool repaired = false;
  };
  std::string bytes;
  std::string repaired;
  std::vector<Span> spans;
  LineNumber first_line;
  std::optional<LineNumber> first_cut;  // the first line cut at the cap, if any

  std::size_t line_count() const { return spans.size(); }
  std::string_view text(std::size_t i) const {
    const Span& span = spans[i];
    return {(span.repaired ? repaired : bytes).data() + span.begin, span.length};
  }
  // Copies of lines [from, to) of the arena, clamped to it.
  std::vector<file_model::LineDescriptor> copy_lines(std::size_t from, std::size_t to) const;
  // Keeps the capacity.
  void clear() {
    bytes.clear();
    repaired.clear();
    spans.clear();
    first_cut.reset();
  }
};

// The note that ends a line cut at `cap` bytes.
std::string cut_line_note(std::size_t cap);
// How many bytes of `text`, longer than `cap`, a cut keeps: `cap`, back to a character start.
std::size_t cut_length(std::string_view text, std::size_t cap);
// A line longer than `cap` cut as the pages cut it, with cut_line_note; a shorter one unchanged.
void cut_long_line(std::string& text, std::size_t cap = kPageLineCap);

// Reads lines [start, min(end, line count)) into `out` (cleared first), in sequence from the
// first line's offset. Bytes that are not UTF-8 are replaced by U+FFFD (line lengths stay the
// indexed byte counts); trailing CR and LF characters are stripped; the end of the file stops
// early. A line longer than `line_cap` bytes is never held whole: its first `line_cap` bytes are
// kept, followed by cut_line_note, and the read goes on at the next line's indexed offset. Only a
// failing read is an error ("Read error at line {k}: {system error}"). Reads take the span the
// index gives (plus a line break), so the answer is the number of bytes read: about the lines' own.
// No byte at or past `indexed_bytes` is read: the file ends there for the index, which describes
// that many bytes, however much was added since.
qv::Result<std::uint64_t> read_lines(const FileHandle& file, const file_model::LineIndex& index,
                                     std::uint64_t indexed_bytes, LineNumber start, LineNumber end, LineArena& out,
                                     std::size_t line_cap = kPageLineCap);

}  // namespace qv::file_reader
