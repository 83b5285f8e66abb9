#pragma once
// Where the line feeds of a run of bytes are, and how many, found a vector at a time: a file's line
// index is built from them, and one call per line to memchr costs more than the scan itself.
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace qv::line_search {

// Writes the offsets of the line feeds of `bytes`, in order, to `offsets`, which has room for
// bytes.size() entries (it may write past the count within that room); returns how many there
// are. `bytes` is at most 4 GiB.
std::size_t find_line_feeds(std::string_view bytes, std::uint32_t* offsets);

// How many line feeds `bytes` holds.
std::uint64_t count_line_feeds(std::string_view bytes);

}  // namespace qv::line_search
