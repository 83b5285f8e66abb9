#pragma once
#include <filesystem>
#include <string>

namespace path_display {

// The display text of a path: its bytes as UTF-8 with invalid sequences replaced by U+FFFD, and
// an extended-length prefix (\\?\UNC\ or \\?\) dropped. Never fails.
std::string display(const std::filesystem::path& path);

}  // namespace path_display
