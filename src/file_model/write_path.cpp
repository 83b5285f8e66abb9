#include "file_model/write_path.h"

#include "fs/path_display.h"
#include "fs/system_paths.h"
#include "fs/write_guard.h"
#include "prefs/prefs.h"
#include "text/utf8.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <string_view>

namespace write_guard {

TrustedRoots TrustedRoots::current() {
  TrustedRoots out;
  const prefs::Preferences document = prefs::load();
  for (const char* key : {"reportDirectory", "spillDirectory"}) {
    if (auto dir = document.data_string(key); dir && !dir->empty()) out.roots.push_back(lexical_normalize(*dir));
  }
  if (auto dir = prefs::prefs_dir()) out.roots.push_back(lexical_normalize(*dir));
  if (auto dir = prefs::default_report_directory()) out.roots.push_back(lexical_normalize(*dir));
  out.roots.push_back(lexical_normalize(qv::fs::temp_dir()));
  return out;
}

}  // namespace write_guard

namespace file_commands {
namespace {

constexpr std::array<std::string_view, 17> kDocumentExtensions = {
    "html", "htm", "csv", "tsv", "txt", "log", "json", "md", "markdown",
    "xml", "yaml", "yml", "pdf", "png", "jpg", "jpeg", "svg"};

bool equals_ascii_case_insensitive(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           const auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; };
           return lower(x) == lower(y);
         });
}

bool has_document_extension(const std::filesystem::path& normalized) {
  if (normalized.empty()) return false;
  const std::string name = normalized.filename().native();
  if (name.empty() || name == "." || name == ".." || name == "/") return false;
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return false;
  const std::string_view extension = std::string_view(name).substr(dot + 1);
  if (extension.size() > 15 || !qv::text::is_valid_utf8(extension)) return false;
  return std::any_of(kDocumentExtensions.begin(), kDocumentExtensions.end(),
                     [&](std::string_view entry) { return equals_ascii_case_insensitive(extension, entry); });
}

}  // namespace

qv::Result<std::filesystem::path> validate_writable_path(const std::string& path) {
  const std::filesystem::path normalized = write_guard::lexical_normalize(path);
  if (has_document_extension(normalized)) return normalized;

  const write_guard::TrustedRoots trusted = write_guard::TrustedRoots::current();
  if (!path.starts_with('/')) {
    return qv::errorf(
        "Refusing to write a relative path ({}); pass an absolute path under the report or spill directory.",
        qv::text::debug_quote(qv::text::lossy_utf8(path)));
  }
  for (const auto& root : trusted.roots) {
    if (write_guard::starts_with_components(normalized, root)) return normalized;
  }
  std::string roots;
  for (const auto& root : trusted.roots) {
    if (!roots.empty()) roots += ", ";
    roots += path_display::display(root);
  }
  return qv::errorf("Refusing to write outside the trusted directories. Target: {}\nTrusted roots: {}",
                    path_display::display(normalized), roots);
}

}  // namespace file_commands
