#pragma once
// Durable whole-file replacement: a reader sees either the old or the new content, never a part.
#include "base/result.h"

#include <filesystem>
#include <string_view>

namespace qv::atomic_fs {

// The fixed temporary sibling of a target: the whole path text with ".qv-tmp" appended.
std::filesystem::path temporary_sibling(const std::filesystem::path& target);

// Creates missing parent folders, writes `bytes` to the temporary sibling (truncating a stale one),
// syncs it to stable storage and renames it over `target`. On failure the target keeps its old
// content and the sibling may remain; the error names the step: "create_dir_all({}): {}",
// "create({}): {}", "write({}): {}", "fsync({}): {}" or "rename({} -> {}): {}".
qv::Status write_atomic(const std::filesystem::path& target, std::string_view bytes);

// The same for files holding secrets: the sibling is owner-only (0600) from its creation on, also
// when a stale sibling with wider permissions is reused, so no reader can catch the bytes.
qv::Status write_atomic_private(const std::filesystem::path& target, std::string_view bytes);

}  // namespace qv::atomic_fs
