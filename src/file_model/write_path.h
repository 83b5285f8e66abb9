#pragma once
// The guard in front of every write or delete that the user interface asks for.
#include "base/result.h"

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace qv::prefs {
class PrefsProvider;
}

namespace qv::write_guard {

// The folders under which a file of any extension may be written, built anew for every check:
// the preferences' report and spill folders, the preferences folder, the default report folder
// and the system temporary folder, each lexically normalised, in that order.
struct TrustedRoots {
  std::vector<std::filesystem::path> roots;
  static TrustedRoots current(const prefs::PrefsProvider& preferences);
};

}  // namespace qv::write_guard

namespace qv::file_commands {

// The normalised path when it may be written: a document extension (html, csv, json, pdf, ...)
// passes anywhere; any other file must be an absolute path under a trusted root, judged where the
// path really leads (symbolic links of its folder and of the roots resolved) and answered in that
// resolved form. Refused first: a path holding a control character (a NUL byte would cut the path
// the system sees short of the one judged), and a path whose last component is a symbolic link.
// The roots come from the preferences as they stand at the call.
qv::Result<std::filesystem::path> validate_writable_path(const std::string& path,
                                                         const prefs::PrefsProvider& preferences);

// The first two refusals of validate_writable_path alone, also for a path read on someone's
// behalf; `verb` ("write", "read") names the use in the messages.
qv::Status refuse_links_and_control_characters(const std::string& path, std::string_view verb);

}  // namespace qv::file_commands
