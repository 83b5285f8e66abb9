#pragma once
// Positions in UTF-16 code units, the unit of the user interface, against the byte offsets that
// the core uses inside a line's UTF-8 text.
#include <cstdint>
#include <string_view>

namespace qv::text {

// The UTF-16 offset of byte position `byte` of `text`: beyond the end counts as the end, and a
// position inside a multi-byte character falls back to that character's start.
uint64_t utf16_offset_of_byte(std::string_view text, uint64_t byte);

// The byte offset of UTF-16 position `units` of `text`: the first character boundary at which at
// least `units` code units lie before it, so a position inside a surrogate pair moves to the end
// of its character, and one beyond the text gives the text's length.
uint64_t byte_offset_of_utf16(std::string_view text, uint64_t units);

}  // namespace qv::text
