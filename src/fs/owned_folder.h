#pragma once
// Folders of this user's own in shared places such as the system temporary folder, where anyone
// may have created the name first.
#include "base/result.h"

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace qv::fs {

// Makes `folder` (whose parent must exist) an owner-only folder of this user: creates it with
// 0700, or accepts one that exists only when it is a real folder (not a symbolic link) owned by
// this user, narrowing wider permissions to 0700. Refusals: "Refusing to use {}: it is a symbolic
// link", "…: it is not a folder", "…: it belongs to another user"; else the system's error text.
Status ensure_owner_only_folder(const std::filesystem::path& folder);

// This user's folder "<name>-<uid>" in the system temporary folder (the path only).
std::filesystem::path user_temp_folder(std::string_view name);

// This process's folder in `user_temp_folder(name)`, named by its process tag (the path only).
std::filesystem::path process_temp_folder(std::string_view name);

// Makes `process_temp_folder(name)` and the user's folder above it owner-only folders.
Status create_process_temp_folder(std::string_view name);

// Removes, with everything in them, the folders of `user_temp_folder(name)` whose process has
// ended; folders of live processes and entries not named by a process tag stay. `each` hears of
// every folder removed (error empty) or not removed (the system's error text).
void remove_ended_process_folders(
    std::string_view name, const std::function<void(const std::filesystem::path&, const std::string& error)>& each);

}  // namespace qv::fs
