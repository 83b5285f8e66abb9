/*
 * Splits a text into lines once, in from_text, and answers later reads from that vector. The lines
 * do not change afterwards, and the longest length is worked out during the split, so metadata has
 * nothing to scan. Both line reads share copy_lines and give the same answer, with no page limit.
 */
#include "file_model/in_memory_buffer_manager.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace qv::file_model {
namespace {

// Unicode scalar values of valid UTF-8: every byte that is not a continuation byte.
std::uint64_t count_chars(std::string_view text) {
  // "é" is stored as C3 A9: A9 & C0 is 80, so that byte is skipped and the count is 1.
  return static_cast<std::uint64_t>(
      std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

}  // namespace

std::unique_ptr<InMemoryBufferManager> InMemoryBufferManager::from_text(std::string file_id, std::string source_label,
                                                                        std::string_view text) {
  std::unique_ptr<InMemoryBufferManager> buffer(new InMemoryBufferManager());
  buffer->file_id_ = std::move(file_id);
  buffer->source_label_ = std::move(source_label);
  buffer->text_size_ = text.size();
  std::size_t pos = 0;
  // "a\nb\n" leaves `pos` at 4, the text's size, so the loop ends with two lines. An empty text
  // has no lines.
  while (pos < text.size()) {
    const std::size_t lf = text.find('\n', pos);
    std::string_view line = text.substr(pos, lf == std::string_view::npos ? std::string_view::npos : lf - pos);
    // One CR goes, and only before an LF: "a\r\r\n" keeps its first CR, and so does a CR that ends
    // the text.
    if (lf != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    buffer->lines_.emplace_back(line);
    const std::uint64_t chars = count_chars(line);
    buffer->max_line_length_ =
        std::max(buffer->max_line_length_,
                 static_cast<std::uint32_t>(std::min<std::uint64_t>(chars, std::numeric_limits<std::uint32_t>::max())));
    if (lf == std::string_view::npos) break;
    pos = lf + 1;
  }
  return buffer;
}

FileMetadata InMemoryBufferManager::metadata() const {
  return {file_id_, lines_.size(), max_line_length_, text_size_, source_label_};
}

// The caller must keep `end` within the line count and give `out` two bytes per line, as neither
// is checked here.
void InMemoryBufferManager::write_line_lengths(LineNumber start, LineNumber end, char* out) const {
  for (std::uint64_t line = start.value; line < end.value; ++line) {
    // Lengths stop at the 16-bit maximum instead of wrapping: 70,000 characters are stored as
    // 65535, not 4464.
    const auto length = static_cast<std::uint16_t>(std::min<std::uint64_t>(count_chars(lines_[line]), 65535));
    std::memcpy(out, &length, sizeof length);
    out += sizeof length;
  }
}

std::vector<LineDescriptor> InMemoryBufferManager::copy_lines(LineNumber start, LineNumber end) const {
  const std::uint64_t last = std::min<std::uint64_t>(end.value, lines_.size());
  std::vector<LineDescriptor> out;
  // Has to come before the subtraction below, which is unsigned and would wrap to a huge reserve.
  if (start.value >= last) return out;
  out.reserve(last - start.value);
  for (std::uint64_t k = start.value; k < last; ++k) out.push_back({lines_[k], LineNumber(k)});
  return out;
}

qv::Result<std::vector<LineDescriptor>> InMemoryBufferManager::get_lines(LineNumber start, LineNumber end) {
  return copy_lines(start, end);
}

qv::Result<std::vector<LineDescriptor>> InMemoryBufferManager::read_lines_direct(LineNumber start, LineNumber end) {
  return copy_lines(start, end);
}

qv::Result<std::vector<line_meta::LineWithMeta>> InMemoryBufferManager::get_lines_with_meta(LineNumber start,
                                                                                            LineNumber end) {
  return decorate(copy_lines(start, end));
}

}  // namespace qv::file_model
