#include "file_model/file_utility_commands.h"

#include "base/system_error.h"
#include "base/uuid.h"
#include "file_model/file_write.h"
#include "file_model/payload_cap.h"
#include "file_model/write_path.h"
#include "text/utf8.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

namespace file_commands {
namespace {

constexpr size_t kMaxPrefixLength = 32;

qv::Error refuse_size(uint64_t size) {
  return qv::errorf("Refusing to write {} bytes (cap {} bytes / 100 MiB).", size, kPayloadCap);
}

std::string error_code_text(const std::error_code& error) {
  if (error.category() == std::system_category() || error.category() == std::generic_category()) {
    return qv::system_error_text(error.value());
  }
  return error.message();
}

qv::Result<std::vector<uint8_t>> read_all(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return qv::error(qv::last_system_error());
  std::vector<uint8_t> bytes;
  struct stat info {};
  if (::fstat(fd, &info) == 0 && info.st_size > 0) bytes.reserve(static_cast<size_t>(info.st_size));
  uint8_t buffer[64 * 1024];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const std::string failure = qv::last_system_error();
      ::close(fd);
      return qv::error(failure);
    }
    if (n == 0) break;
    bytes.insert(bytes.end(), buffer, buffer + n);
  }
  ::close(fd);
  return bytes;
}

std::string sanitized_prefix(const std::optional<std::string>& prefix) {
  std::string kept;
  for (const char c : prefix.value_or("")) {
    if (kept.size() == kMaxPrefixLength) break;
    const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                         (c >= '0' && c <= '9') || c == '-' || c == '_';
    if (allowed) kept.push_back(c);
  }
  return kept.empty() ? "quorvane" : kept;
}

}  // namespace

qv::Result<std::vector<uint8_t>> read_binary_file(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) == 0 && static_cast<uint64_t>(info.st_size) > kPayloadCap) {
    return qv::errorf(
        "File too large to read into memory: {} bytes (cap {} bytes / 100 MiB). Use a streaming "
        "path for files this size.",
        static_cast<uint64_t>(info.st_size), kPayloadCap);
  }
  auto bytes = read_all(path);
  if (!bytes) return qv::errorf("Failed to read binary file: {}", bytes.error());
  return bytes;
}

qv::Status write_text_file(const std::string& path, const std::string& content) {
  if (content.size() > kPayloadCap) return refuse_size(content.size());
  QV_TRY_ASSIGN(const std::filesystem::path target, validate_writable_path(path));
  const auto written = write_whole_file(target, content);
  if (!written) return qv::errorf("Failed to write text file: {}", written.error());
  return qv::success();
}

qv::Status copy_file(const std::string& src_path, const std::string& dst_path) {
  QV_TRY_ASSIGN(const std::filesystem::path target, validate_writable_path(dst_path));
  std::error_code error;
  std::filesystem::copy_file(src_path, target, std::filesystem::copy_options::overwrite_existing,
                             error);
  if (error) return qv::errorf("Failed to copy file: {}", error_code_text(error));
  return qv::success();
}

qv::Result<std::string> create_temp_text_file(const std::optional<std::string>& prefix,
                                              const std::optional<std::string>& content) {
  const std::string name = fmt::format("{}_{}.log", sanitized_prefix(prefix), qv::random_uuid_v4());
  const std::filesystem::path path = temp_folder_path(name);
  const std::string_view bytes = content ? std::string_view(*content) : std::string_view();
  if (bytes.size() > kPayloadCap) return refuse_size(bytes.size());
  const auto written = write_new_private_file(path, bytes);
  if (!written) return qv::errorf("Failed to write temp text file: {}", written.error());
  return qv::text::lossy_utf8(path.native());
}

qv::Status remove_generated_file(const std::string& path) {
  QV_TRY_ASSIGN(const std::filesystem::path target, validate_writable_path(path));
  struct stat info {};
  if (::stat(target.c_str(), &info) != 0) return qv::success();
  if (::unlink(target.c_str()) != 0) {
    return qv::errorf("Failed to remove generated file: {}", qv::last_system_error());
  }
  return qv::success();
}

}  // namespace file_commands
