#pragma once
// Where the code below the application takes the preferences from. The application hands one
// provider down through the command context; the preferences commands and the token store save
// through it, so a change counts for the next command. Safe to call from any thread.
#include "base/result.h"
#include "prefs/prefs.h"

#include <filesystem>

namespace qv::prefs {

class PrefsProvider {
 public:
  virtual ~PrefsProvider() = default;
  virtual Preferences current() const = 0;
  // The preferences folder (imported report fonts live in it), or why it cannot be found.
  virtual qv::Result<std::filesystem::path> folder() const = 0;
  virtual qv::Status save(const Preferences& document) = 0;
};

// The preferences file, read at every call: an edit made outside this process counts as well.
class FilePrefsProvider final : public PrefsProvider {
 public:
  Preferences current() const override { return load(); }
  qv::Result<std::filesystem::path> folder() const override { return prefs_dir(); }
  qv::Status save(const Preferences& document) override { return prefs::save(document); }
};

}  // namespace qv::prefs
