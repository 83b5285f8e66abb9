/*
 * Turns a path into message text by repairing its UTF-8, then cutting at most one prefix.
 */
#include "fs/path_display.h"

#include "text/utf8.h"

namespace qv::path_display {

std::string display(const std::filesystem::path& path) {
  std::string text = qv::text::lossy_utf8(path.native());
  constexpr std::string_view kUncPrefix = "\\\\?\\UNC\\";
  constexpr std::string_view kPrefix = "\\\\?\\";
  // The longer prefix is tested first because it begins with the shorter: \\?\UNC\srv\a must give
  // srv\a, not UNC\srv\a.
  if (text.size() >= kUncPrefix.size() && text.starts_with(kUncPrefix)) return text.substr(kUncPrefix.size());
  if (text.size() >= kPrefix.size() && text.starts_with(kPrefix)) return text.substr(kPrefix.size());
  return text;
}

}  // namespace qv::path_display
