/*
 * Creates and clears out per-user and per-process folders under the temporary folder. The path
 * functions only compose names; create_process_temp_folder puts those paths through
 * ensure_owner_only_folder, which judges what already stands there. The sweep in
 * remove_ended_process_folders reads the process tags back from the folder names to decide which
 * to delete.
 */
#include "fs/owned_folder.h"

#include "base/system_error.h"
#include "fs/path_display.h"
#include "fs/process_tag.h"
#include "fs/system_paths.h"

#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace qv::fs {
namespace {

namespace stdfs = std::filesystem;

Error refuse(const stdfs::path& folder, std::string_view why) {
  return errorf("Refusing to use {}: {}", path_display::display(folder), why);
}

}  // namespace

Status ensure_owner_only_folder(const stdfs::path& folder) {
  // Creating first and looking only after EEXIST leaves no gap between a check and the creation in
  // which another process could take the name.
  if (::mkdir(folder.c_str(), 0700) == 0) return success();
  if (errno != EEXIST) return errorf("create_dir({}): {}", path_display::display(folder), last_system_error());
  struct stat info {};
  // lstat describes the entry itself; stat would follow a link and report its destination, so the
  // symbolic link test below could not succeed.
  if (::lstat(folder.c_str(), &info) != 0) {
    return errorf("stat({}): {}", path_display::display(folder), last_system_error());
  }
  if (S_ISLNK(info.st_mode)) return refuse(folder, "it is a symbolic link");
  if (!S_ISDIR(info.st_mode)) return refuse(folder, "it is not a folder");
  if (info.st_uid != ::geteuid()) return refuse(folder, "it belongs to another user");
  // Reached only for a real folder of this user. Mode 0755 has bits in 077 and is narrowed; 0700
  // skips the chmod.
  if ((info.st_mode & 077) != 0 && ::chmod(folder.c_str(), 0700) != 0) {
    return errorf("chmod({}): {}", path_display::display(folder), last_system_error());
  }
  return success();
}

stdfs::path user_temp_folder(std::string_view name) { return temp_dir() / fmt::format("{}-{}", name, ::geteuid()); }

stdfs::path process_temp_folder(std::string_view name) { return user_temp_folder(name) / current_process_tag().text(); }

Status create_process_temp_folder(std::string_view name) {
  // The outer folder comes first: mkdir makes one level only, and the inner name is protected from
  // other users once its parent is owner-only.
  QV_TRY_STATUS(ensure_owner_only_folder(user_temp_folder(name)));
  return ensure_owner_only_folder(process_temp_folder(name));
}

void remove_ended_process_folders(std::string_view name,
                                  const std::function<void(const stdfs::path&, const std::string& error)>& each) {
  const stdfs::path user_folder = user_temp_folder(name);
  struct stat info {};
  // Only a folder that is really this user's is searched: never one planted under the name.
  if (::lstat(user_folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid()) return;
  std::error_code code;
  // With the error code, a folder that cannot be opened gives an empty loop instead of an
  // exception.
  for (const stdfs::directory_entry& entry : stdfs::directory_iterator(user_folder, code)) {
    const auto tag = parse_process_tag(entry.path().filename().native());
    if (!tag || process_is_running(*tag)) continue;
    std::error_code removed;
    stdfs::remove_all(entry.path(), removed);
    // A failed removal is reported and the loop goes on to the next entry.
    each(entry.path(), removed ? system_error_text(removed.value()) : std::string());
  }
}

}  // namespace qv::fs
