#pragma once
// The file on disk behind a text source, for the searches that read the file directly with the
// line searcher instead of through the source.
#include "file_model/text_buffer.h"

#include <cstdint>
#include <optional>
#include <string>

namespace qv::file_model {

// The path of the file a source reads; none for texts held in memory, a command's captured
// output among them.
std::optional<std::string> backing_file_path(const TextBuffer& source);

// Whether the file behind the source still holds the lines it indexed (it is the same file, or it
// only grew), so that reading its first metadata().fileSize bytes directly gives the source's lines.
bool indexed_lines_on_disk(TextBuffer& source);

// The lines a file that only grew holds past the bytes its source indexed, read a block at a
// time: the line feeds after those bytes, and a last line without one.
qv::Result<std::uint64_t> lines_grown(const std::string& path, const FileChange& change);

}  // namespace qv::file_model
