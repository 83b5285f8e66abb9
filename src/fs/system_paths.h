#pragma once
#include <filesystem>

namespace qv::fs {

// The system temporary folder: TMPDIR when set and not empty, else /tmp.
std::filesystem::path temp_dir();

}  // namespace qv::fs
