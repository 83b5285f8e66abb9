/*
 * Builds the JSON answers field by field in ordered_json, which keeps keys in insertion order, so
 * the order of the assignments is the order the reader gets.
 */
#include "file_model/source_json.h"

#include <nlohmann/json.hpp>

namespace qv::file_commands {

nlohmann::ordered_json metadata_json(const file_model::FileMetadata& metadata) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["fileId"] = metadata.fileId;
  out["lineCount"] = metadata.lineCount;
  out["maxLineLength"] = metadata.maxLineLength;
  out["fileSize"] = metadata.fileSize;
  out["filePath"] = metadata.filePath;
  return out;
}

nlohmann::ordered_json line_data_json(const std::vector<file_model::LineDescriptor>& lines) {
  // Made an array explicitly: a default value is null, and no lines must answer [].
  nlohmann::ordered_json out = nlohmann::ordered_json::array();
  for (const file_model::LineDescriptor& line : lines) {
    nlohmann::ordered_json entry = nlohmann::ordered_json::object();
    entry["lineNumber"] = line.line_number.value;
    entry["text"] = line.text;
    out.push_back(std::move(entry));
  }
  return out;
}

}  // namespace qv::file_commands
