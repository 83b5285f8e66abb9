/*
 * Reads, writes, copies and deletes whole files for the user interface, and creates temporary text
 * files. The commands that change a path given by the caller first pass it to
 * validate_writable_path, then work on the path that returns, not on the string they were given.
 * Content held in memory is measured against kPayloadCap, while copy_file hands over two paths and
 * checks no size. Failures after the guard get a prefix that names the task.
 */
#include "file_model/file_utility_commands.h"

#include "base/system_error.h"
#include "base/uuid.h"
#include "file_model/file_write.h"
#include "file_model/payload_cap.h"
#include "file_model/write_path.h"
#include "fs/atomic_fs.h"
#include "fs/posix_file.h"
#include "text/utf8.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>

namespace qv::file_commands {
namespace {

constexpr size_t kMaxPrefixLength = 32;
// The user's files are replaced whole, never torn; their folder is not created for them.
constexpr atomic_fs::WriteOptions kInExistingFolder{.create_parents = false};

// The "100 MiB" is written out in the text, so it has to change together with kPayloadCap.
qv::Error refuse_size(uint64_t size) {
  return qv::errorf("Refusing to write {} bytes (cap {} bytes / 100 MiB).", size, kPayloadCap);
}

// Characters outside the set are dropped, not replaced: "../my log" becomes "mylog". With no slash
// or dot left, the prefix cannot lead out of the temporary folder.
std::string sanitized_prefix(const std::optional<std::string>& prefix) {
  std::string kept;
  for (const char c : prefix.value_or("")) {
    // The limit counts kept characters, so dropped ones do not use it up.
    if (kept.size() == kMaxPrefixLength) break;
    const bool allowed =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    if (allowed) kept.push_back(c);
  }
  return kept.empty() ? "quorvane" : kept;
}

}  // namespace

qv::Result<std::vector<uint8_t>> read_binary_file(const std::string& path) {
  const auto too_large = [](uint64_t size) {
    return qv::errorf(
        "File too large to read into memory: {} bytes (cap {} bytes / 100 MiB). Use a streaming "
        "path for files this size.",
        size, kPayloadCap);
  };
  struct stat info {};
  // Refuses a file known to be too large before reading any of it. A failing stat is passed over
  // here, since the open below reports its own error.
  if (::stat(path.c_str(), &info) == 0 && static_cast<uint64_t>(info.st_size) > kPayloadCap) {
    return too_large(static_cast<uint64_t>(info.st_size));
  }
  auto file = qv::fs::PosixFile::open_regular_for_reading(path);
  if (!file) return qv::errorf("Failed to read binary file: {}", file.error());
  // The cap holds while reading too: the file may have grown since its size was read.
  auto bytes = file->read_to_end(kPayloadCap);
  if (!bytes) return qv::errorf("Failed to read binary file: {}", bytes.error());
  if (bytes->size() > kPayloadCap) {
    // The size is asked for again because the first answer may be out of date. If that fails, the
    // 0 gives way to the number of bytes read, so the message does not name less than was read.
    const uint64_t size = ::fstat(file->fd(), &info) == 0 ? static_cast<uint64_t>(info.st_size) : 0;
    return too_large(std::max<uint64_t>(size, bytes->size()));
  }
  return std::vector<uint8_t>(bytes->begin(), bytes->end());
}

qv::Status write_text_file(const prefs::PrefsProvider& preferences, const std::string& path,
                           const std::string& content) {
  // Checked before the path, so content that is too large gets this error whatever the path is.
  if (content.size() > kPayloadCap) return refuse_size(content.size());
  QV_TRY_ASSIGN(const std::filesystem::path target, validate_writable_path(path, preferences));
  const auto written = atomic_fs::write_atomic(target, content, kInExistingFolder);
  if (!written) return qv::errorf("Failed to write text file: {}", written.error());
  return qv::success();
}

qv::Status copy_file(const prefs::PrefsProvider& preferences, const std::string& src_path,
                     const std::string& dst_path) {
  // The guard is for the destination; the source is just read.
  QV_TRY_ASSIGN(const std::filesystem::path target, validate_writable_path(dst_path, preferences));
  const auto copied = atomic_fs::copy_atomic(src_path, target, kInExistingFolder);
  if (!copied) return qv::errorf("Failed to copy file: {}", copied.error());
  return qv::success();
}

qv::Result<std::string> create_temp_text_file(const std::optional<std::string>& prefix,
                                              const std::optional<std::string>& content) {
  // The random part keeps two calls with the same prefix apart, which matters because
  // write_new_private_file fails on a name that exists.
  const std::string name = fmt::format("{}_{}.log", sanitized_prefix(prefix), qv::random_uuid_v4());
  const std::filesystem::path path = temp_folder_path(name);
  // Missing content gives an empty file, the same as an empty string.
  const std::string_view bytes = content ? std::string_view(*content) : std::string_view();
  if (bytes.size() > kPayloadCap) return refuse_size(bytes.size());
  const auto written = write_new_private_file(path, bytes);
  if (!written) return qv::errorf("Failed to write temp text file: {}", written.error());
  return qv::text::lossy_utf8(path.native());
}

qv::Status remove_generated_file(const prefs::PrefsProvider& preferences, const std::string& path) {
  QV_TRY_ASSIGN(const std::filesystem::path target, validate_writable_path(path, preferences));
  struct stat info {};
  if (::stat(target.c_str(), &info) != 0) return qv::success();
  // A folder that has passed the guard is refused by unlink itself and ends in this error.
  if (::unlink(target.c_str()) != 0) {
    return qv::errorf("Failed to remove generated file: {}", qv::last_system_error());
  }
  return qv::success();
}

}  // namespace qv::file_commands
