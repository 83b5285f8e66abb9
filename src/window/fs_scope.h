#pragma once
// The check every page file operation passes first: the path must lie inside an allowed folder
// and inside no denied one. Symbolic links are resolved first, so a link inside the home folder
// cannot lead into a denied folder.
#include "base/result.h"
#include "window/app_config.h"

#include <filesystem>
#include <string_view>

namespace qv::window {

// The resolved path, or why it is refused.
Result<std::filesystem::path> path_in_scope(const FsScope& scope, std::string_view path);

}  // namespace qv::window
