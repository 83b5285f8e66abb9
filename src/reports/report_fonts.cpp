/*
 * Finds, loads and checks the fonts that report PDFs embed, and imports a font the user picks.
 * load_report_family tries the custom font first, then the paths from find_font, which looks in
 * the resource folder before the system folders. Loading and validating both read the file whole
 * and open it with FreeType, so a file it cannot parse is refused here. set_bundle_resource_dir
 * has to run before the first search, or the resource folder is passed over.
 */
#include "reports/report_fonts.h"

#include "base/system_error.h"
#include "fs/atomic_fs.h"
#include "fs/posix_file.h"
#include "runtime/preferences.h"
#include "text/unicode.h"
#include "text/utf8.h"

#include <fmt/format.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <array>
#include <limits>

namespace qv::reports {

namespace fs = std::filesystem;

namespace {

// A static inside a function is built on first use, so it is ready even for code that runs during
// start-up. Nothing here locks it: set the folder before threads that look for fonts start.
std::optional<fs::path>& resource_dir_slot() {
  static std::optional<fs::path> folder;
  return folder;
}

struct Candidate {
  const char* folder;
  const char* regular;
  const char* bold;
};

// Tried from top to bottom; the first entry whose regular file exists wins, with or without its
// bold. Folders of other systems are simply not found, so one list serves each platform.
constexpr std::array<Candidate, 13> kSystemCandidates{{
    {"/System/Library/Fonts/Supplemental", "Arial.ttf", "Arial Bold.ttf"},
    {"/System/Library/Fonts/Supplemental", "Georgia.ttf", "Georgia Bold.ttf"},
    {"/System/Library/Fonts/Supplemental", "Verdana.ttf", "Verdana Bold.ttf"},
    {"/Library/Fonts", "Arial.ttf", "Arial Bold.ttf"},
    {"/Library/Fonts", "Georgia.ttf", "Georgia Bold.ttf"},
    {"/usr/share/fonts/truetype/liberation", "LiberationSans-Regular.ttf", "LiberationSans-Bold.ttf"},
    {"/usr/share/fonts/truetype/dejavu", "DejaVuSans.ttf", "DejaVuSans-Bold.ttf"},
    {"/usr/share/fonts/truetype/noto", "NotoSans-Regular.ttf", "NotoSans-Bold.ttf"},
    {"/usr/share/fonts/noto", "NotoSans-Regular.ttf", "NotoSans-Bold.ttf"},
    {"/usr/share/fonts/TTF", "DejaVuSans.ttf", "DejaVuSans-Bold.ttf"},
    {"C:\\Windows\\Fonts", "arial.ttf", "arialbd.ttf"},
    {"C:\\Windows\\Fonts", "times.ttf", "timesbd.ttf"},
    {"C:\\Windows\\Fonts", "calibri.ttf", "calibrib.ttf"},
}};

// Read one level deep: directory_iterator does not enter subfolders, so a subfolder counts only
// when it is listed itself.
constexpr std::array<const char*, 6> kScanFolders{
    "/System/Library/Fonts/Supplemental", "/System/Library/Fonts", "/Library/Fonts",
    "/usr/share/fonts/truetype",          "/usr/share/fonts",      "C:\\Windows\\Fonts"};

// True for whatever stat can reach, folders included. Links are followed, so a dangling one is
// false, and an error such as denied access counts as absent.
bool file_exists(const fs::path& path) {
  std::error_code ec;
  (void)fs::status(path, ec);
  return !ec;
}

std::optional<fs::path> existing(const fs::path& path) {
  if (file_exists(path)) return path;
  return std::nullopt;
}

std::string ascii_lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// The extension of the last component as the file system library sees it: a leading-dot name
// without another dot has none.
std::string extension_of(const fs::path& path) {
  const std::string ext = path.filename().extension().string();
  return ext.empty() ? std::string() : ext.substr(1);
}

// Font paths are the user's: a FIFO or device named as a font is refused, never waited on.
Result<std::string> read_whole(const fs::path& path) {
  QV_TRY_ASSIGN(const qv::fs::PosixFile file, qv::fs::PosixFile::open_regular_for_reading(path));
  return file.read_to_end(std::numeric_limits<std::uint64_t>::max());
}

std::string freetype_error_text(FT_Error code) {
  // FT_Error_String gives null unless FreeType was built with its error texts, hence the number
  // below.
  if (const char* text = FT_Error_String(code)) return text;
  return fmt::format("FreeType error {}", code);
}

// Parses the bytes as the PDF layer does before embedding; the family name the font declares.
Result<std::string> parse_font(const std::string& bytes) {
  FT_Library library = nullptr;
  if (const FT_Error code = FT_Init_FreeType(&library)) return error(freetype_error_text(code));
  FT_Face face = nullptr;
  // FreeType does not copy the memory, so bytes must stay alive until FT_Done_Face. Index 0 opens
  // the first face in the file.
  const FT_Error code = FT_New_Memory_Face(library, reinterpret_cast<const FT_Byte*>(bytes.data()),
                                           static_cast<FT_Long>(bytes.size()), 0, &face);
  std::string family;
  if (!code) {
    // Copied out before the face is freed, since the name belongs to the face. A font may declare
    // none; it still parses, with an empty name.
    family = face->family_name ? face->family_name : "";
    FT_Done_Face(face);
  }
  FT_Done_FreeType(library);
  // Returned only now, so that the library is freed on failure as well.
  if (code) return error(freetype_error_text(code));
  return family;
}

}  // namespace

std::string_view font_family_kind_name(FontFamilyKind kind) { return kind == FontFamilyKind::Mono ? "Mono" : "Sans"; }

void set_bundle_resource_dir(fs::path folder) { resource_dir_slot() = std::move(folder); }

// Three sources in order: the resource folder, the fixed candidates, then the first .ttf file of a
// folder scan. kind chooses only among the fonts of the resource folder. A bold file that does not
// exist leaves the pair without one, and an empty result means that no source had a font.
std::optional<FontPaths> find_font(FontFamilyKind kind) {
  const std::string_view name = font_family_kind_name(kind);
  if (const auto& folder = resource_dir_slot()) {
    const bool mono = kind == FontFamilyKind::Mono;
    const fs::path regular = *folder / "fonts" / (mono ? "LiberationMono-Regular.ttf" : "LiberationSans-Regular.ttf");
    const fs::path bold = *folder / "fonts" / (mono ? "LiberationMono-Bold.ttf" : "LiberationSans-Bold.ttf");
    const bool found = file_exists(regular);
    fmt::print(stderr, "[pdf_builder] find_font({}): checking bundle path {} (exists={})\n", name,
               text::debug_quote(regular.string()), found);
    if (found) return FontPaths{regular, existing(bold)};
    fmt::print(stderr,
               "[pdf_builder] find_font({}): bundle font not found — falling back to system scan. This will fail in "
               "the macOS App Sandbox and produce text-less PDFs. Bundle dir was: {}\n",
               name, text::debug_quote(folder->string()));
  } else {
    fmt::print(stderr,
               "[pdf_builder] find_font({}): BUNDLE_RESOURCE_DIR is unset — setup hook either failed or hasn't run "
               "yet. Falling back to system font scan.\n",
               name);
  }
  for (const Candidate& candidate : kSystemCandidates) {
    const fs::path regular = fs::path(candidate.folder) / candidate.regular;
    if (file_exists(regular)) return FontPaths{regular, existing(fs::path(candidate.folder) / candidate.bold)};
  }
  for (const char* folder : kScanFolders) {
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) continue;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
      if (ec) break;
      // Directory order is unspecified, so with several fonts in a folder the pick can differ
      // between machines. No bold is looked for here, so the caller uses the regular face for
      // both.
      if (ascii_lower(extension_of(it->path())) == "ttf") return FontPaths{it->path(), std::nullopt};
    }
  }
  return std::nullopt;
}

Result<FontFace> load_font(const fs::path& path) {
  auto bytes = read_whole(path);
  if (!bytes) return errorf("font read {}: {}", text::debug_quote(path.string()), bytes.error());
  auto family = parse_font(*bytes);
  if (!family) return errorf("font parse: {}", family.error());
  // The bytes are shared and constant, so copying a FontFace does not copy the font. They are
  // moved only after parse_font has finished with them.
  return FontFace{path, std::make_shared<const std::string>(std::move(*bytes)), std::move(*family)};
}

// A custom font that fails to load is logged and the search goes on, so a moved file does not stop
// a report. A blank path counts as none. An error comes back only when no font is found or the
// regular one cannot be loaded.
Result<FontFamily> load_report_family(FontFamilyKind kind, const std::optional<std::string>& custom_path) {
  if (custom_path) {
    const std::string trimmed = std::string(text::trim_unicode(*custom_path));
    if (!trimmed.empty()) {
      auto face = load_font(trimmed);
      // The one file serves both weights, so bold text is set in the same face.
      if (face) return FontFamily{*face, *face};
      fmt::print(stderr, "[pdf_builder] custom report font {} failed to load ({}); falling back to bundled family.\n",
                 text::debug_quote(trimmed), face.error());
    }
  }
  const std::optional<FontPaths> paths = find_font(kind);
  if (!paths) {
    const auto& folder = resource_dir_slot();
    return errorf(
        "ReportPdfBuilder: no TTF font found. Bundle resource dir is {}. Bundled fonts are required for sandboxed "
        "builds where system fonts are not accessible. Check that resources/fonts/Liberation*.ttf are present in the "
        "app's Contents/Resources/fonts/ directory and that the setup hook in lib called "
        "pdf_builder::set_bundle_resource_dir(...) successfully. Console.app traces tagged [pdf_builder] will show "
        "the path resolution.",
        folder ? "set to " + text::debug_quote(folder->string())
               : std::string("UNSET (setup hook didn't run or failed)"));
  }
  QV_TRY_ASSIGN(FontFace regular, load_font(paths->regular));
  // Bold starts as a copy of regular and is replaced only if its own file loads, so the family has
  // both faces either way.
  FontFace bold = regular;
  if (paths->bold) {
    if (auto loaded = load_font(*paths->bold)) bold = std::move(*loaded);
  }
  return FontFamily{std::move(regular), std::move(bold)};
}

// The parse decides, not the name; the extension only chooses the wording of a failure. A name
// that is not UTF-8 gives an empty extension and so the general message.
Status validate_font_file(const fs::path& path) {
  const std::string name = path.filename().string();
  const std::string extension = text::is_valid_utf8(name) ? ascii_lower(extension_of(path)) : std::string();
  auto bytes = read_whole(path);
  if (!bytes) return errorf("Could not read font file: {}", bytes.error());
  auto parsed = parse_font(*bytes);
  if (parsed) return success();
  if (extension == "otf" || extension == "ttc") {
    return errorf(
        "This looks like a .{} font, which the PDF engine can't embed. Please choose a TrueType .ttf font (for "
        "Korean/CJK, e.g. Nanum Gothic). [{}]",
        extension, parsed.error());
  }
  return errorf("Not a usable TrueType (.ttf) font: {}", parsed.error());
}

Status ra_validate_report_font(const std::string& path) { return validate_font_file(path); }

Result<std::string> ra_import_report_font(const prefs::PrefsProvider& preferences, const std::string& path) {
  // Checked first, so that a refused font creates no folder.
  QV_TRY_STATUS(validate_font_file(path));
  QV_TRY_ASSIGN(const fs::path prefs_folder, preferences.folder());
  const fs::path folder = prefs_folder / "report-fonts";
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return errorf("Could not create report-fonts directory: {}", system_error_text(ec.value()));
  std::string stem = fs::path(path).filename().stem().string();
  if (stem.empty() || !text::is_valid_utf8(stem)) stem = "report-font";
  std::string name;
  // UTF-8 continuation bytes have the form 10xxxxxx and add nothing. "é" is C3 A9: C3 & C0 is C0
  // and yields "_", A9 & C0 is 80 and is dropped. "My Font" becomes "My_Font".
  for (const char c : stem) {
    const bool keep =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    if (keep)
      name += c;
    else if ((static_cast<unsigned char>(c) & 0xC0) != 0x80)
      name += '_';  // one "_" per character
  }
  if (name.empty()) name = "report-font";
  const fs::path destination = folder / (name + ".ttf");
  if (auto copied = atomic_fs::copy_atomic(path, destination); !copied) {
    return errorf("Could not import font file: {}", copied.error());
  }
  return text::lossy_utf8(destination.string());
}

}  // namespace qv::reports
