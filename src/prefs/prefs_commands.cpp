#include "prefs/prefs_commands.h"

#include "json/write.h"
#include "text/utf8.h"

namespace prefs {

qv::Result<Preferences> decode_argument(const nlohmann::json& argument) {
  return parse(qv::json::dump_compact(argument));
}

nlohmann::json prefs_load_command() { return to_json(load()); }

qv::Status prefs_save_command(Preferences document) {
  document.workspace.trusted_qvbatch_hashes = load().workspace.trusted_qvbatch_hashes;
  return save(document);
}

qv::Result<std::string> prefs_path_command() {
  QV_TRY_ASSIGN(std::filesystem::path file, prefs_file());
  return qv::text::lossy_utf8(file.native());
}

qv::Result<std::string> default_report_directory_command() {
  QV_TRY_ASSIGN(std::filesystem::path dir, default_report_directory());
  return qv::text::lossy_utf8(dir.native());
}

}  // namespace prefs
