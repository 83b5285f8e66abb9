#pragma once
#include "base/result.h"

#include <filesystem>
#include <string_view>

namespace qv::fs {

// The system temporary folder: TMPDIR when set and not empty, else /tmp.
std::filesystem::path temp_dir();

// The name of the folders of generated reports in the temporary folder: one per user, and in it
// one per process (owned_folder.h).
inline constexpr std::string_view kReportsTempFolderName = "quorvane-reports";

// The per-user preferences folder: HGT_QV_PREFS_DIR (trimmed, when set and not blank), else
// $HOME/.harrowgate/.quorvane, else "could not determine user home directory". Creates nothing.
qv::Result<std::filesystem::path> preferences_folder();

// $HOME/Documents/Quorvane Reports (home from HOME, else the account record); without any home
// folder, "reports" under the preferences folder. Creates nothing.
qv::Result<std::filesystem::path> default_report_directory();

}  // namespace qv::fs
