#include "file_model/backing_file.h"

#include "file_model/in_memory_buffer_manager.h"

#include <string_view>

namespace qv::file_model {
namespace {

// The label of a command's captured output, which is held in memory.
constexpr std::string_view kCommandPathPrefix = "[command]";

}  // namespace

std::optional<std::string> backing_file_path(const TextBuffer& source) {
  std::string path = source.metadata().filePath;
  if (path.starts_with(kCommandPathPrefix)) return std::nullopt;
  if (dynamic_cast<const InMemoryBufferManager*>(&source) != nullptr) return std::nullopt;
  return path;
}

bool indexed_lines_on_disk(TextBuffer& source) { return require_indexed_lines_on_disk(source).ok(); }

}  // namespace qv::file_model
