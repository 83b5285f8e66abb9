/*
 * Serves the user interface's requests to load, save and locate preferences; paths leave as lossy
 * UTF-8, so a name that is not valid UTF-8 comes back altered.
 */
#include "prefs/prefs_commands.h"

#include "fs/system_paths.h"
#include "text/utf8.h"

namespace qv::prefs {

nlohmann::json prefs_load_command() { return to_json(load()); }

qv::Status prefs_save_command(Preferences document) {
  Preferences stored = load();
  // Replaced unconditionally: whatever list the page sent is dropped.
  document.workspace.trusted_qvbatch_hashes = std::move(stored.workspace.trusted_qvbatch_hashes);
  if (!document.mcp.token) document.mcp.token = std::move(stored.mcp.token);
  return save(document);
}

qv::Result<std::string> prefs_path_command() {
  QV_TRY_ASSIGN(std::filesystem::path file, prefs_file());
  return qv::text::lossy_utf8(file.native());
}

qv::Result<std::string> default_report_directory_command() {
  QV_TRY_ASSIGN(std::filesystem::path dir, qv::fs::default_report_directory());
  return qv::text::lossy_utf8(dir.native());
}

}  // namespace qv::prefs
