/*
 * Converts between UTF-8 byte offsets and UTF-16 offsets by walking the text from its start and
 * counting units at lead bytes, so a call takes longer the further in the position lies.
 */
#include "text/utf16.h"

#include <algorithm>

namespace qv::text {
namespace {

bool is_continuation(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

// A lead byte of four bytes (U+10000 and above) stands for two UTF-16 units.
uint64_t units_of_lead(char byte) { return static_cast<unsigned char>(byte) >= 0xF0 ? 2 : 1; }

}  // namespace

uint64_t utf16_offset_of_byte(std::string_view text, uint64_t byte) {
  uint64_t end = std::min<uint64_t>(byte, text.size());
  while (end > 0 && end < text.size() && is_continuation(text[end])) --end;
  uint64_t units = 0;
  for (uint64_t i = 0; i < end; ++i) {
    if (!is_continuation(text[i])) units += units_of_lead(text[i]);
  }
  return units;
}

uint64_t byte_offset_of_utf16(std::string_view text, uint64_t units) {
  uint64_t counted = 0;
  size_t pos = 0;
  while (pos < text.size() && counted < units) {
    // With "a" and then a four-byte character, 2 units count 1, then 3, and give byte 5.
    counted += units_of_lead(text[pos]);
    ++pos;
    while (pos < text.size() && is_continuation(text[pos])) ++pos;
  }
  return pos;
}

}  // namespace qv::text
