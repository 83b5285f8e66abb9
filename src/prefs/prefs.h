#pragma once
// The preferences file, "preferences.qvpref" of the per-user preferences folder
// (fs::preferences_folder()). Only the application links it; the code below it reads the record
// through the provider of runtime/preferences.h.
#include "base/result.h"
#include "json/value.h"
#include "runtime/preferences.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <string>
#include <string_view>

namespace qv::prefs {

inline constexpr const char* kPrefsFileName = "preferences.qvpref";

// Reads a document by the file's rules: unknown keys skipped, a repeated own key or a wrong type
// rejects the whole text, an object may be written as the array of its values. A document
// without `data` has `data` null. The error carries the line and column.
qv::Result<Preferences> parse(std::string_view text);

// The same rules applied to a document parsed already (the `prefs` argument of prefs_save).
qv::Result<Preferences> read(const qv::json::Value& value);

// The stored form: pretty JSON, two-space indent, members in their fixed order, no final newline.
std::string serialize(const Preferences& document);

// The document as the commands hand it out (same keys as the file).
nlohmann::json to_json(const Preferences& document);

// The file's path inside fs::preferences_folder().
qv::Result<std::filesystem::path> prefs_file();

// Never fails: a missing, unreadable or broken file gives the default document, with one
// "[prefs] ..." diagnostic line on standard error for the last two.
Preferences load();

// Writes the document atomically and owner-only (0600).
qv::Status save(const Preferences& document);

// The preferences file, read at every call: an edit made outside this process counts as well.
class FilePrefsProvider final : public PrefsProvider {
 public:
  Preferences current() const override { return load(); }
  qv::Result<std::filesystem::path> folder() const override;
  qv::Status save(const Preferences& document) override { return prefs::save(document); }
};

}  // namespace qv::prefs
