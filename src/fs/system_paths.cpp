/*
 * Works out folder locations from environment variables, with fallbacks when they are unset or
 * unusable. default_report_directory turns to preferences_folder only as its last resort.
 */
#include "fs/system_paths.h"

#include "text/unicode.h"
#include "text/utf8.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace qv::fs {

std::filesystem::path temp_dir() {
  const char* configured = std::getenv("TMPDIR");
  if (configured && *configured) return configured;
  return "/tmp";
}

qv::Result<std::filesystem::path> preferences_folder() {
  if (const char* configured = std::getenv("HGT_QV_PREFS_DIR")) {
    // An override that is not valid UTF-8, or is blank after trimming, is passed over silently and
    // HOME decides.
    if (qv::text::is_valid_utf8(configured)) {
      const std::string_view trimmed = qv::text::trim_unicode(configured);
      if (!trimmed.empty()) return std::filesystem::path(std::string(trimmed));
    }
  }
  const char* home = std::getenv("HOME");
  if (!home) return qv::error("could not determine user home directory");
  return std::filesystem::path(home) / ".harrowgate" / ".quorvane";
}

qv::Result<std::filesystem::path> default_report_directory() {
  const char* home = std::getenv("HOME");
  std::filesystem::path home_dir;
  if (home && *home) {
    home_dir = home;
  } else if (const passwd* account = ::getpwuid(::getuid()); account && account->pw_dir && *account->pw_dir) {
    home_dir = account->pw_dir;
  } else if (home) {
    home_dir = home;
  } else {
    // Reached only when HOME is unset and the account record names no folder, so
    // preferences_folder can then succeed only through its own override variable.
    QV_TRY_ASSIGN(std::filesystem::path dir, preferences_folder());
    return dir / "reports";
  }
  return home_dir / "Documents" / "Quorvane Reports";
}

}  // namespace qv::fs
