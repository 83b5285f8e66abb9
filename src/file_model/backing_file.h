#pragma once
// The file on disk behind a text source, for the searches that read the file directly with the
// line searcher instead of through the source.
#include "file_model/text_buffer.h"

#include <optional>
#include <string>

namespace qv::file_model {

// The path of the file a source reads; none for texts held in memory, a command's captured
// output among them.
std::optional<std::string> backing_file_path(const TextBuffer& source);

// Whether `path` is still a regular file of the size the source indexed, so that reading it
// directly gives the source's lines.
bool file_unchanged(const std::string& path, const FileMetadata& metadata);

}  // namespace qv::file_model
