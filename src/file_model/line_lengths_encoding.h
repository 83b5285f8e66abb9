#pragma once
// The line lengths as they cross to the page over the window's data route. The route's answer is
// read a few KiB per message, so its bytes are the cost: a log of short lines crosses in one byte
// a line rather than two. The page's decoder (ui/src/bridge/fileCommands.js) reads this form.
#include "base/units.h"
#include "file_model/text_buffer.h"

#include <cstdint>
#include <string>

namespace qv::file_model {

// The answer's last byte names its form; the lengths before it are those of write_line_lengths.
enum class LineLengthsForm : std::uint8_t {
  // A byte per line, 255 for lengths of 255 and more; then the lengths of those lines, in line
  // order, as little-endian u16. Kept apart, the bytes of the lines widen to u16 in one copy.
  kOneByte = 1,
  // The little-endian u16 of every line, as write_line_lengths gives it (lines of 255 and more
  // would take three bytes each in the one-byte form).
  kTwoByte = 2,
};

// The lengths of lines [start, end) in the smaller of the two forms (the two-byte one on a tie).
// Precondition: start <= end <= the source's line count.
std::string encode_line_lengths(const TextBuffer& source, LineNumber start, LineNumber end);

}  // namespace qv::file_model
