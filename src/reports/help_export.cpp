/*
 * Writes a set of page-supplied files to disk as a static site below one chosen folder. The export
 * call normalizes and creates that root, then passes the files one at a time through path,
 * extension and size checks before a subfolder is created, Base64 is decoded and the bytes are
 * written atomically. Each step reports by Status, and the first failure returns at once with a
 * message naming the file or folder. Reading a file record from JSON is a separate step that
 * leaves these checks to the writer.
 */
#include "reports/help_export.h"

#include "base/base64.h"
#include "base/system_error.h"
#include "fs/atomic_fs.h"
#include "fs/path_display.h"
#include "fs/write_guard.h"
#include "json/read.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <string_view>
#include <system_error>

namespace qv::reports {
namespace {

namespace fs = std::filesystem;

// Written without the dot and compared without case. The refusal text in write_one spells the same
// list by hand, so change both together.
constexpr std::array<std::string_view, 9> kAllowedExtensions = {"html", "htm", "css", "png", "jpg",
                                                                "jpeg", "svg", "gif", "webp"};

// Folds A to Z only, so the locale has no influence. The four-iterator std::equal is false for
// unequal lengths, which keeps "htm" from matching "html".
bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return lower(x) == lower(y);
  });
}

// The plain names of a relative path, "." inside it and doubled separators dropped; empty when
// the path is empty, rooted, starts with ".", or names ".." anywhere, so the target can never
// leave the export folder.
std::vector<std::string_view> plain_components(std::string_view relative) {
  if (relative.empty() || relative.front() == '/') return {};
  std::vector<std::string_view> names;
  bool first = true;
  for (size_t at = 0; at <= relative.size();) {
    const size_t end = std::min(relative.find('/', at), relative.size());
    const std::string_view name = relative.substr(at, end - at);
    at = end + 1;
    if (name.empty()) continue;
    // Refuses "./a", while "a/./b" passes and gives "a" and "b".
    if (name == "." && first) return {};
    first = false;
    if (name == ".") continue;
    // ".." is refused, not resolved, so "a/../b" fails too. A NUL would end the path early
    // wherever it is read as a C string.
    if (name == ".." || name.find('\0') != std::string_view::npos) return {};
    names.push_back(name);
  }
  return names;
}

bool has_allowed_extension(std::string_view last_name) {
  // Only the part after the last dot counts: "a.html.png" is judged as "png", and "page." has an
  // empty extension that matches nothing.
  const size_t dot = last_name.rfind('.');
  if (dot == std::string_view::npos) return false;
  const std::string_view extension = last_name.substr(dot + 1);
  return std::any_of(kAllowedExtensions.begin(), kAllowedExtensions.end(),
                     [&](std::string_view allowed) { return equals_ignoring_ascii_case(extension, allowed); });
}

Status create_folder(const fs::path& folder, std::string_view message_prefix) {
  std::error_code ec;
  // An existing folder is no error here, so files sharing a folder can each ask for it.
  fs::create_directories(folder, ec);
  if (ec) return errorf("{} {}: {}", message_prefix, path_display::display(folder), system_error_text(ec.value()));
  return success();
}

Status write_one(const fs::path& folder, const HelpHtmlExportFile& file) {
  const std::vector<std::string_view> names = plain_components(file.relative_path);
  if (names.empty()) return errorf("invalid help export relative path: {}", file.relative_path);
  if (!has_allowed_extension(names.back())) {
    return errorf("help export only writes html/htm/css/png/jpg/jpeg/svg/gif/webp files, got: {}", file.relative_path);
  }
  // Measures the content as sent. Base64 text at the cap of 104,857,600 characters decodes to at
  // most 78,643,200 bytes.
  if (file.content.size() > kHelpExportFileCap) {
    return errorf("refusing to write {} bytes for {} (cap {} bytes)", file.content.size(), file.relative_path,
                  kHelpExportFileCap);
  }
  fs::path target = folder;
  // Each name is relative and holds no "/", so "/=" extends the path; an absolute operand would
  // replace it.
  for (const std::string_view name : names) target /= fs::path(std::string(name));
  QV_TRY_STATUS(create_folder(target.parent_path(), "create"));
  std::string decoded;
  if (file.base64) {
    auto bytes = base64_decode(file.content);
    if (!bytes.ok()) return errorf("decode base64 for {}: {}", file.relative_path, bytes.error());
    decoded = std::move(*bytes);
  }
  const std::string_view bytes = file.base64 ? std::string_view(decoded) : std::string_view(file.content);
  const Status written = atomic_fs::write_atomic(target, bytes);
  if (!written.ok()) return errorf("write {}: {}", path_display::display(target), written.error());
  return success();
}

}  // namespace

Result<HelpHtmlExportFile> read_help_export_file(const json::Value& value) {
  QV_TRY_ASSIGN(const json::RecordReader record,
                json::RecordReader::open(value, "HelpHtmlExportFile", {"relativePath", "content", "base64"}));
  HelpHtmlExportFile file;
  QV_TRY_STATUS(record.required("relativePath", file.relative_path, json::read_string));
  QV_TRY_STATUS(record.required("content", file.content, json::read_string));
  QV_TRY_STATUS(record.optional("base64", file.base64, json::read_bool));
  return file;
}

Status write_help_html_export(const std::string& output_path, const std::vector<HelpHtmlExportFile>& files) {
  const fs::path folder = write_guard::lexical_normalize(output_path);
  if (folder.empty() || !folder.is_absolute()) {
    return errorf("help export directory must be an absolute path: {}", output_path);
  }
  QV_TRY_STATUS(create_folder(folder, "create help export directory"));
  // An empty list still leaves the export folder created.
  for (const HelpHtmlExportFile& file : files) QV_TRY_STATUS(write_one(folder, file));
  return success();
}

}  // namespace qv::reports
