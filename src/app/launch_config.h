#pragma once
// What the command line chose for this launch: built once at start-up, shared read-only.
#include "mcp/lifecycle.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace qv::app {

struct LaunchConfig {
  bool headless = false;
  std::string mode = "normal";
  std::optional<std::string> batchfile;
  std::optional<std::string> logfile;
  std::optional<std::string> session;
  std::optional<std::string> report_dir;
  std::optional<bool> spill_enabled;
  std::optional<std::string> spill_dir;
  std::optional<uint64_t> spill_threshold;
  bool mcp_mode = false;
  uint16_t mcp_port = mcp::kDefaultPort;
  std::optional<uint16_t> test_mode_port;
};

// The record as the page reads it: all twelve keys in field order, absent values as null.
nlohmann::ordered_json to_json(const LaunchConfig& config);

// The path values given relative to `from` (the folder the program was started in) made absolute,
// so that the recent items and workspaces that keep them still find them when opened from
// elsewhere. Empty values stay empty.
LaunchConfig with_absolute_paths(LaunchConfig config, const std::filesystem::path& from);

}  // namespace qv::app
