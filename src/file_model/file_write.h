#pragma once
// Whole-file writes of new files in the shared temporary folder. Errors are the bare system error
// text ("Permission denied (os error 13)"); callers put it into their own message.
#include "base/result.h"

#include <filesystem>
#include <string_view>

namespace qv::file_commands {

// `file_name` inside the system temporary folder.
std::filesystem::path temp_folder_path(std::string_view file_name);

// For user data in the shared temporary folder: creates `path`, which must not exist yet (no
// pre-created file or link is followed), owner-only (0600), and writes all of `bytes`. A file
// left behind by a failed write is removed.
qv::Status write_new_private_file(const std::filesystem::path& path, std::string_view bytes);

}  // namespace qv::file_commands
