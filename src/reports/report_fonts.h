#pragma once
// The font family of report PDFs: a font the user imported, else the Liberation files shipped in
// the resource folder, else a font of the system. Also the check that a picked file can be
// embedded, and its import into the preferences folder.
#include "base/result.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace qv::prefs {
class PrefsProvider;
}

namespace qv::reports {

enum class FontFamilyKind { Sans, Mono };
std::string_view font_family_kind_name(FontFamilyKind kind);  // "Sans" / "Mono"

struct FontPaths {
  std::filesystem::path regular;
  std::optional<std::filesystem::path> bold;
};

// One parsed font file: its bytes, path and the family name the file declares.
struct FontFace {
  std::filesystem::path path;
  std::shared_ptr<const std::string> bytes;
  std::string family_name;
};

// The four faces of a report; italic is the regular face and bold-italic the bold one.
struct FontFamily {
  FontFace regular;
  FontFace bold;
};

// The application's resource folder (its "fonts" folder holds the shipped fonts); set once at
// start-up, before any report is made.
void set_bundle_resource_dir(std::filesystem::path folder);

std::optional<FontPaths> find_font(FontFamilyKind kind);
Result<FontFace> load_font(const std::filesystem::path& path);
// A trimmed, non-empty custom path is tried first; its failure is a diagnostic, not an error.
Result<FontFamily> load_report_family(FontFamilyKind kind, const std::optional<std::string>& custom_path);

Status validate_font_file(const std::filesystem::path& path);

// Null when the file can be embedded, else the reason as the command's error.
Status ra_validate_report_font(const std::string& path);
// Copies the font into "report-fonts" of the preferences folder; the copy's path.
Result<std::string> ra_import_report_font(const prefs::PrefsProvider& preferences, const std::string& path);

}  // namespace qv::reports
