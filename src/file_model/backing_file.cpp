#include "file_model/backing_file.h"

#include "file_model/in_memory_buffer_manager.h"

#include <sys/stat.h>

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

bool file_unchanged(const std::string& path, const FileMetadata& metadata) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
         static_cast<std::uint64_t>(info.st_size) == metadata.fileSize;
}

}  // namespace qv::file_model
