#pragma once
#include <filesystem>
#include <string_view>

namespace qv::fs {

// The system temporary folder: TMPDIR when set and not empty, else /tmp.
std::filesystem::path temp_dir();

// The name of the folders of generated reports in the temporary folder: one per user, and in it
// one per process (owned_folder.h).
inline constexpr std::string_view kReportsTempFolderName = "quorvane-reports";

}  // namespace qv::fs
