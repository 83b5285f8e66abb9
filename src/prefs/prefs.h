#pragma once
// The preferences document, kept in "preferences.qvpref" of the per-user preferences folder.
// The user interface owns `data`; the core owns the tool-server and workspace-trust sections.
#include "base/result.h"
#include "json/value.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv::prefs {

inline constexpr const char* kPrefsFileName = "preferences.qvpref";

struct McpPrefs {
  std::optional<std::string> token;
  bool regenerate_token_each_start = false;
  bool allow_non_local_ollama = false;
  bool operator==(const McpPrefs&) const = default;
};

struct WorkspacePrefs {
  std::vector<std::string> trusted_qvbatch_hashes;
  bool operator==(const WorkspacePrefs&) const = default;
};

struct Preferences {
  uint32_t schema_version = 1;
  nlohmann::json data = nlohmann::json::object();  // keys kept in byte order at every level
  McpPrefs mcp;
  WorkspacePrefs workspace;
  bool operator==(const Preferences&) const = default;

  // A text member of `data`, when `data` is an object holding a string under `key`.
  std::optional<std::string> data_string(std::string_view key) const;
};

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

// HGT_QV_PREFS_DIR (trimmed, when set and not blank), else $HOME/.harrowgate/.quorvane, else
// "could not determine user home directory". Creates nothing.
qv::Result<std::filesystem::path> prefs_dir();

// The file's path inside prefs_dir().
qv::Result<std::filesystem::path> prefs_file();

// Never fails: a missing, unreadable or broken file gives the default document, with one
// "[prefs] ..." diagnostic line on standard error for the last two.
Preferences load();

// Writes the document atomically and owner-only (0600).
qv::Status save(const Preferences& document);

// $HOME/Documents/Quorvane Reports (home from HOME, else the account record); without any home
// folder, "reports" under the preferences folder. Creates nothing.
qv::Result<std::filesystem::path> default_report_directory();

}  // namespace qv::prefs
