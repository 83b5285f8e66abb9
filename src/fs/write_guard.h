#pragma once
#include <filesystem>

namespace qv::write_guard {

// Normalises a path by its text alone: drops "." and repeated or trailing separators, resolves
// ".." against the preceding name (never above the root; kept when a relative path runs out).
// Symbolic links are not resolved and the disk is not read.
std::filesystem::path lexical_normalize(const std::filesystem::path& path);

// Whether `path` lies under `root`, compared component by component (/tmp/a is under /tmp,
// /tmpx/a is not). Both are taken as given.
bool starts_with_components(const std::filesystem::path& path, const std::filesystem::path& root);

}  // namespace qv::write_guard
