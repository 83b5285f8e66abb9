/*
 * Decides whether a path may be written and in which form it is answered; nothing is written here.
 * A path first passes the refusals for control characters and links. A listed document extension
 * then ends the check, while any other path must be absolute and lie under one of the roots. For
 * that comparison both the target's folder and the root are resolved on disk, so that two
 * spellings of one place agree.
 */
#include "file_model/write_path.h"

#include "fs/path_display.h"
#include "fs/system_paths.h"
#include "fs/write_guard.h"
#include "runtime/preferences.h"
#include "text/utf8.h"

#include <fmt/format.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <optional>
#include <string_view>

namespace qv::write_guard {

TrustedRoots TrustedRoots::current(const prefs::PrefsProvider& preferences) {
  TrustedRoots out;
  const prefs::Preferences document = preferences.current();
  for (const char* key : {"reportDirectory", "spillDirectory"}) {
    // A missing or empty setting adds no root.
    if (auto dir = document.data_string(key); dir && !dir->empty()) out.roots.push_back(lexical_normalize(*dir));
  }
  if (auto dir = preferences.folder()) out.roots.push_back(lexical_normalize(*dir));
  if (auto dir = qv::fs::default_report_directory()) out.roots.push_back(lexical_normalize(*dir));
  // Added unconditionally, so the list has at least this entry.
  out.roots.push_back(lexical_normalize(qv::fs::temp_dir()));
  return out;
}

}  // namespace qv::write_guard

namespace qv::file_commands {
namespace {

constexpr std::array<std::string_view, 17> kDocumentExtensions = {"html", "htm", "csv",      "tsv",  "txt",  "log",
                                                                  "json", "md",  "markdown", "xml",  "yaml", "yml",
                                                                  "pdf",  "png", "jpg",      "jpeg", "svg"};

bool equals_ascii_case_insensitive(std::string_view a, std::string_view b) {
  // The sizes are compared first because this form of std::equal reads as many characters from `b`
  // as `a` has.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           // Folds A to Z alone, whatever the locale: 'P' is 80 and becomes 112, 'p'.
           const auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; };
           return lower(x) == lower(y);
         });
}

bool has_document_extension(const std::filesystem::path& normalized) {
  if (normalized.empty()) return false;
  const std::string name = normalized.filename().native();
  if (name.empty() || name == "." || name == ".." || name == "/") return false;
  const size_t dot = name.rfind('.');
  // A leading dot starts a hidden name, not an extension, so ".csv" does not count. The last dot
  // decides otherwise: "report.csv.sh" has the extension "sh".
  if (dot == std::string::npos || dot == 0) return false;
  const std::string_view extension = std::string_view(name).substr(dot + 1);
  if (extension.size() > 15 || !qv::text::is_valid_utf8(extension)) return false;
  return std::any_of(kDocumentExtensions.begin(), kDocumentExtensions.end(),
                     [&](std::string_view entry) { return equals_ascii_case_insensitive(extension, entry); });
}

bool has_control_character(std::string_view path) {
  return std::any_of(path.begin(), path.end(), [](char c) {
    // Plain char may be signed; without the cast, UTF-8 bytes from 0x80 up would be negative and
    // count as below 0x20.
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7F;
  });
}

bool is_symbolic_link(const std::filesystem::path& path) {
  struct stat info {};
  // lstat describes the link itself where stat would follow it. A name that does not exist yet
  // gives false, so a new file passes.
  return ::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

// Where an absolute path leads: the existing part resolved (links, "..") by the system, the rest
// appended as written. Nothing when the existing part cannot be resolved.
std::optional<std::filesystem::path> resolved(const std::filesystem::path& path) {
  std::error_code error;
  std::filesystem::path out = std::filesystem::weakly_canonical(path, error);
  if (error) return std::nullopt;
  return out;
}

}  // namespace

qv::Status refuse_links_and_control_characters(const std::string& path, std::string_view verb) {
  if (has_control_character(path)) {
    return qv::errorf("Refusing to {} a path that contains a control character ({}).", verb,
                      qv::text::debug_quote(qv::text::lossy_utf8(path)));
  }
  const std::filesystem::path normalized = write_guard::lexical_normalize(path);
  if (is_symbolic_link(normalized)) {
    return qv::errorf("Refusing to {} through a symbolic link ({}); pass the path of the file itself.", verb,
                      path_display::display(normalized));
  }
  return qv::success();
}

qv::Result<std::filesystem::path> validate_writable_path(const std::string& path,
                                                         const prefs::PrefsProvider& preferences) {
  QV_TRY_STATUS(refuse_links_and_control_characters(path, "write"));
  const std::filesystem::path normalized = write_guard::lexical_normalize(path);
  // Answered normalised but with its folder's links unresolved, unlike the path returned from the
  // root check below.
  if (has_document_extension(normalized)) return normalized;

  const write_guard::TrustedRoots trusted = write_guard::TrustedRoots::current(preferences);
  if (!path.starts_with('/')) {
    return qv::errorf(
        "Refusing to write a relative path ({}); pass an absolute path under the report or spill directory.",
        qv::text::debug_quote(qv::text::lossy_utf8(path)));
  }
  // The folder's links are resolved, the last name is not (it is no link, see above).
  const std::optional<std::filesystem::path> folder = resolved(normalized.parent_path());
  // If /tmp links to /private/tmp, "/tmp/a/x.bin" becomes "/private/tmp/a/x.bin", and a root
  // "/tmp" is resolved alike. Without a resolved folder the target serves the message alone, since
  // the loop then accepts nothing.
  const std::filesystem::path target = folder ? *folder / normalized.filename() : normalized;
  for (const auto& root : trusted.roots) {
    // A relative root is left unresolved and so matches nothing.
    const std::optional<std::filesystem::path> real_root = root.is_absolute() ? resolved(root) : std::nullopt;
    if (folder && real_root && write_guard::starts_with_components(target, *real_root)) return target;
  }
  // The refusal lists the roots as configured, not in their resolved form.
  std::string roots;
  for (const auto& root : trusted.roots) {
    if (!roots.empty()) roots += ", ";
    roots += path_display::display(root);
  }
  return qv::errorf("Refusing to write outside the trusted directories. Target: {}\nTrusted roots: {}",
                    path_display::display(target), roots);
}

}  // namespace qv::file_commands
