#pragma once
// Durable whole-file replacement: a reader sees either the old or the new content, never a part.
// The bytes go to a temporary beside the target, created new (never a file or link that was there
// before), flushed to stable storage and renamed over the target; a write that fails removes its
// temporary. A temporary's name carries its writer's process tag, so one left by a killed process
// is told from a live writer's and removed by the next write into that folder.
#include "base/result.h"
#include "fs/posix_file.h"

#include <filesystem>
#include <string_view>
#include <utility>

namespace qv::atomic_fs {

struct WriteOptions {
  // Creates missing parent folders first ("create_dir_all({}): {}" when that fails).
  bool create_parents = true;
  // The file is owner-only (0600) from its creation on, for files holding secrets. Otherwise it is
  // created 0666 before the file-creation mask, or with the permissions of the file it replaces.
  bool owner_only = false;
};

// One replacement of `target` in progress. Errors name the step: "create({}): {}", "write({}): {}",
// "fsync({}): {}" or "rename({} -> {}): {}" (the temporary, then the target).
class AtomicFile {
 public:
  static Result<AtomicFile> create(const std::filesystem::path& target, const WriteOptions& options = {});
  AtomicFile(AtomicFile&& other) noexcept
      : target_(std::move(other.target_)),
        temporary_(std::exchange(other.temporary_, {})),
        file_(std::move(other.file_)),
        committed_(other.committed_) {}
  AtomicFile& operator=(AtomicFile&&) = delete;
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;
  // Removes the temporary unless `commit` put it in the target's place.
  ~AtomicFile();

  Status write(std::string_view bytes);
  // Flushes, closes and renames the temporary over the target.
  Status commit();

  const std::filesystem::path& temporary() const { return temporary_; }

 private:
  AtomicFile(std::filesystem::path target, std::filesystem::path temporary, qv::fs::PosixFile file)
      : target_(std::move(target)), temporary_(std::move(temporary)), file_(std::move(file)) {}

  std::filesystem::path target_;
  std::filesystem::path temporary_;
  qv::fs::PosixFile file_;
  bool committed_ = false;
};

qv::Status write_atomic(const std::filesystem::path& target, std::string_view bytes, const WriteOptions& options = {});

// `write_atomic` with `owner_only` set.
qv::Status write_atomic_private(const std::filesystem::path& target, std::string_view bytes);

// Replaces `target` by a copy of the regular file `source`, read piece by piece; a source that
// cannot be read fails with "open({}): {}" or "read({}): {}".
qv::Status copy_atomic(const std::filesystem::path& source, const std::filesystem::path& target,
                       const WriteOptions& options = {});

// Whether `name` is the file name of a temporary of this writer.
bool is_temporary_name(std::string_view name);

// Removes the temporaries in `folder` that were left by processes that have ended (this user's
// files only); a live process's temporaries stay.
void remove_stale_temporaries(const std::filesystem::path& folder);

}  // namespace qv::atomic_fs
