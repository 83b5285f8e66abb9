#pragma once
// The JSON forms in which the file commands answer: FileMetadata and LineData records.
#include "file_model/text_buffer.h"

#include <nlohmann/json_fwd.hpp>

#include <vector>

namespace qv::file_commands {

// {"fileId", "lineCount", "maxLineLength", "fileSize", "filePath"} in this order.
nlohmann::ordered_json metadata_json(const file_model::FileMetadata& metadata);

// [{"lineNumber", "text"}, ...] in line order.
nlohmann::ordered_json line_data_json(const std::vector<file_model::LineDescriptor>& lines);

}  // namespace qv::file_commands
