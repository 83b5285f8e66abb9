/*
 * Decides whether a page may use a path by resolving it and comparing it with the scope's folders,
 * which are resolved the same way. Denied folders are tested before allowed ones, and a path in
 * neither is refused. Success returns the resolved path.
 */
#include "window/fs_scope.h"

#include <algorithm>
#include <system_error>

namespace qv::window {
namespace {

// weakly_canonical also accepts a path whose last parts do not exist yet, so a file about to be
// created can be checked.
std::filesystem::path resolved(const std::filesystem::path& path) {
  std::error_code ignored;
  std::filesystem::path out = std::filesystem::weakly_canonical(path, ignored);
  return ignored ? path.lexically_normal() : out;
}

// Compares whole path elements, so "/home/ab" is not within "/home/a"; the folder itself counts as
// within. `path` must already be resolved.
bool lies_within(const std::filesystem::path& path, const std::filesystem::path& folder) {
  const std::filesystem::path base = resolved(folder);
  auto [folder_end, path_it] = std::mismatch(base.begin(), base.end(), path.begin(), path.end());
  // A trailing separator of the folder shows up as an empty last element.
  return folder_end == base.end() || (std::next(folder_end) == base.end() && folder_end->empty());
}

}  // namespace

Result<std::filesystem::path> path_in_scope(const FsScope& scope, std::string_view text) {
  const std::filesystem::path path(text);
  if (text.empty() || !path.is_absolute()) return errorf("path not allowed: {} is not an absolute path", text);
  const std::filesystem::path target = resolved(path);
  for (const auto& denied : scope.denied) {
    if (lies_within(target, denied)) return errorf("path not allowed: {} lies in a folder closed to the page", text);
  }
  for (const auto& allowed : scope.allowed) {
    if (lies_within(target, allowed)) return target;
  }
  return errorf("path not allowed: {} is outside the folders open to the page", text);
}

}  // namespace qv::window
