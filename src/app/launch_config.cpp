/*
 * Prepares the launch settings for use after start-up: one function anchors relative paths to a
 * folder, the other writes the record as JSON. Neither changes the caller's object, since the
 * first works on its own copy.
 */
#include "app/launch_config.h"

#include <nlohmann/json.hpp>

namespace qv::app {
namespace {

template <typename T>
nlohmann::ordered_json or_null(const std::optional<T>& value) {
  // Both branches build an ordered_json because the conditional operator needs one common type.
  return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json(nullptr);
}

void anchor(std::optional<std::string>& path, const std::filesystem::path& from) {
  // Absent, empty and absolute paths are left alone. From /work, "logs/a.txt" becomes
  // /work/logs/a.txt; ".." parts are kept, not resolved.
  if (!path || path->empty() || path->front() == '/') return;
  *path = (from / *path).string();
}

}  // namespace

LaunchConfig with_absolute_paths(LaunchConfig config, const std::filesystem::path& from) {
  for (std::optional<std::string>* path :
       {&config.batchfile, &config.logfile, &config.session, &config.report_dir, &config.spill_dir}) {
    anchor(*path, from);
  }
  return config;
}

nlohmann::ordered_json to_json(const LaunchConfig& config) {
  // ordered_json keeps insertion order, so the order of these assignments is the key order the
  // page sees.
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["headless"] = config.headless;
  out["mode"] = config.mode;
  out["batchfile"] = or_null(config.batchfile);
  out["logfile"] = or_null(config.logfile);
  out["session"] = or_null(config.session);
  out["reportDir"] = or_null(config.report_dir);
  out["spillEnabled"] = or_null(config.spill_enabled);
  out["spillDir"] = or_null(config.spill_dir);
  out["spillThreshold"] = or_null(config.spill_threshold);
  out["mcpMode"] = config.mcp_mode;
  out["mcpPort"] = config.mcp_port;
  out["testModePort"] = or_null(config.test_mode_port);
  return out;
}

}  // namespace qv::app
