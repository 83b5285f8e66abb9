#include "file_model/file_reader.h"

#include "base/system_error.h"
#include "fs/path_display.h"
#include "fs/posix_file.h"
#include "text/utf8.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace qv::file_reader {
namespace {

constexpr std::size_t kReadBlock = 256 * 1024;

// Log lines are mostly ASCII: eight bytes at a time, before the full UTF-8 check.
bool all_ascii(std::string_view text) {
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

}  // namespace

qv::Result<FileHandle> open_read_only(const std::filesystem::path& path) {
  auto file = FileHandle::open_regular_for_reading(path);
  if (!file) return qv::errorf("Failed to open file: {}", file.error());
  return file;
}

qv::Status require_regular_file(const std::filesystem::path& path, mode_t mode) {
  if (S_ISREG(mode)) return qv::success();
  return qv::errorf("Not a regular file: {} (only regular files can be opened as logs)", path_display::display(path));
}

std::string cut_line_note(std::size_t cap) {
  return fmt::format(" \u2026 [line cut: longer than {} bytes, too long to show whole]", cap);
}

std::size_t cut_length(std::string_view text, std::size_t cap) {
  std::size_t keep = cap;
  for (int back = 0; back < 3 && keep > 0 && (static_cast<unsigned char>(text[keep]) & 0xC0) == 0x80; ++back) --keep;
  return keep;
}

void cut_long_line(std::string& text, std::size_t cap) {
  if (text.size() <= cap) return;
  text.resize(cut_length(text, cap));
  text += cut_line_note(cap);
  text.shrink_to_fit();
}

qv::Result<std::uint64_t> read_lines(const FileHandle& file, const file_model::LineIndex& index,
                                     std::uint64_t indexed_bytes, LineNumber start, LineNumber end, LineArena& out,
                                     std::size_t line_cap) {
  out.clear();
  out.first_line = start;
  const std::uint64_t last = std::min(end.value, index.line_count());
  if (start.value >= last) return std::uint64_t{0};
  out.spans.reserve(last - start.value);

  // Reads cover the span the index gives (up to the next line, or room for a CR LF after the
  // last) in blocks; only a file that changed since it was indexed has more to read past it.
  const file_model::LineIndexEntry& final_entry = index.entry(LineNumber(last - 1));
  std::uint64_t pos = index.entry(start).offset().value;
  const std::uint64_t span_end = last < index.line_count() ? index.entry(LineNumber(last)).offset().value
                                                           : final_entry.offset().value + final_entry.length() + 2;
  const auto next_read = [&] {
    const std::uint64_t want = pos < span_end ? std::min<std::uint64_t>(span_end - pos, kReadBlock) : kReadBlock;
    return static_cast<std::size_t>(pos < indexed_bytes ? std::min(want, indexed_bytes - pos) : 0);
  };
  std::uint64_t bytes_read = 0;

  std::string& bytes = out.bytes;
  std::size_t line_begin = 0;  // where the line being read starts in `bytes`
  std::uint64_t k = start.value;
  const auto keep_repaired = [&](std::string_view raw, std::string_view note) {
    const std::size_t begin = out.repaired.size();
    out.repaired += qv::text::lossy_utf8(raw);
    out.repaired += note;
    out.spans.push_back({begin, out.repaired.size() - begin, true});
  };
  // Keeps the first `line_cap` bytes of a longer line, back to a character start.
  const auto cut_line = [&] {
    const std::size_t keep = cut_length(std::string_view(bytes).substr(line_begin), line_cap);
    keep_repaired(std::string_view(bytes.data() + line_begin, keep), cut_line_note(line_cap));
    if (!out.first_cut) out.first_cut = LineNumber(k);
    ++k;
  };
  const auto finish_line = [&](std::size_t line_end) {
    std::size_t text_end = line_end;
    while (text_end > line_begin && (bytes[text_end - 1] == '\r' || bytes[text_end - 1] == '\n')) --text_end;
    const std::string_view raw(bytes.data() + line_begin, text_end - line_begin);
    if (raw.size() > line_cap) {
      cut_line();
      return;
    }
    if (all_ascii(raw) || qv::text::is_valid_utf8(raw)) {
      out.spans.push_back({line_begin, raw.size(), false});
    } else {
      keep_repaired(raw, {});
    }
    ++k;
  };
  while (k < last) {
    const std::size_t filled = bytes.size();
    const std::size_t want = next_read();
    bytes.resize(filled + want);
    // Past the indexed bytes the file has ended, as far as the index knows.
    const qv::Result<std::size_t> read =
        want > 0 ? qv::fs::read_at(file.fd(), pos, bytes.data() + filled, want) : qv::Result<std::size_t>(0);
    bytes.resize(filled + (read.ok() ? *read : 0));
    if (!read.ok()) return qv::errorf("Read error at line {}: {}", k, read.error());
    const std::size_t got = *read;
    bytes_read += got;
    if (got == 0) {
      if (line_begin < bytes.size()) finish_line(bytes.size());
      break;
    }
    std::size_t cursor = filled;
    while (cursor < bytes.size() && k < last) {
      const void* lf = std::memchr(bytes.data() + cursor, '\n', bytes.size() - cursor);
      if (!lf) break;
      const std::size_t lf_at = static_cast<std::size_t>(static_cast<const char*>(lf) - bytes.data());
      finish_line(lf_at);
      line_begin = cursor = lf_at + 1;
    }
    if (k < last && bytes.size() - line_begin > line_cap + 2) {  // room for a CR LF split between reads
      // The rest of a giant line is never read: the next line starts where the index says.
      cut_line();
      bytes.resize(line_begin);
      if (k < last) pos = index.entry(LineNumber(k)).offset().value;
      continue;
    }
    pos += static_cast<std::uint64_t>(got);
  }
  return bytes_read;
}

std::vector<file_model::LineDescriptor> LineArena::copy_lines(std::size_t from, std::size_t to) const {
  std::vector<file_model::LineDescriptor> out;
  to = std::min(to, spans.size());
  if (from >= to) return out;
  out.reserve(to - from);
  for (std::size_t i = from; i < to; ++i) {
    out.push_back({std::string(text(i)), first_line + i});
  }
  return out;
}

}  // namespace qv::file_reader
