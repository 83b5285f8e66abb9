#pragma once
#include <filesystem>
#include <string>

namespace qv::path_display {

// The display text of a path: its bytes as UTF-8 with invalid sequences replaced by U+FFFD, and
// an extended-length prefix (\\?\UNC\ or \\?\) dropped. Never fails.
std::string display(const std::filesystem::path& path);

}  // namespace qv::path_display
