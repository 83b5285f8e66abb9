#pragma once
// The preferences as the code below the application sees them: the record and the provider it
// reads and saves it through. The application hands one provider down through the command
// context; only the application links the preferences file behind it (prefs/), so nothing below
// it reads that file. The user interface owns `data`; the core owns the tool-server and
// workspace-trust sections.
#include "base/result.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv::prefs {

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
  std::optional<std::string> data_string(std::string_view key) const {
    if (!data.is_object()) return std::nullopt;
    const auto it = data.find(key);
    if (it == data.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
  }
};

// A save counts for the next call. Safe to call from any thread.
class PrefsProvider {
 public:
  virtual ~PrefsProvider() = default;
  virtual Preferences current() const = 0;
  // The preferences folder (imported report fonts live in it), or why it cannot be found.
  virtual qv::Result<std::filesystem::path> folder() const = 0;
  virtual qv::Status save(const Preferences& document) = 0;
};

}  // namespace qv::prefs
