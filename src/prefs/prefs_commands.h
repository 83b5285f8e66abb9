#pragma once
// The four preferences commands; the dispatcher exposes them to the user interface.
#include "base/result.h"
#include "prefs/prefs.h"

#include <nlohmann/json.hpp>

#include <string>

namespace qv::prefs {

nlohmann::json prefs_load_command();

// Saves the document sent by the user interface (read with prefs::read), keeping the stored
// trusted-workspace list (only the trust commands change it) and, when the document's token is
// null, the stored token: the page may hold an older copy of the preferences, and a save must not
// wipe a token made meanwhile. The caller tells a running tool server the new
// allow_non_local_ollama switch when this succeeds.
qv::Status prefs_save_command(Preferences document);

qv::Result<std::string> prefs_path_command();
qv::Result<std::string> default_report_directory_command();

}  // namespace qv::prefs
