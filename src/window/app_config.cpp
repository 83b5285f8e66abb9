/*
 * Builds the default application configuration from two independent parts, the content-security
 * policy text and the file-access folders, and can add script sources to a finished policy.
 * default_app_config calls both builders and leaves the other fields at their header defaults. The
 * policy is joined from a table of directives, while the folders come from GLib's view of the
 * user's environment. No state is kept between calls.
 */
#include "window/app_config.h"

#include <glib.h>

#include <cstdlib>
#include <utility>

namespace qv::window {
namespace {

// The bridge and local-asset schemes, each in its scheme form and its loopback-host HTTP form.
constexpr const char* kBridgeSources = "ipc: http://ipc.localhost";
constexpr const char* kAssetSources = "asset: http://asset.localhost";

// Keeps the given order and puts "; " between directives but not after the last one, so more text
// can be appended with another "; ".
std::string join_directives(const std::vector<std::pair<std::string, std::string>>& directives) {
  std::string text;
  for (const auto& [name, sources] : directives) {
    if (!text.empty()) text += "; ";
    text.append(name).append(" ").append(sources);
  }
  return text;
}

// GLib returns null for a special folder that is not configured; it is then left out, so no empty
// path enters the scope.
void add_special_dir(std::vector<std::filesystem::path>& out, GUserDirectory which) {
  if (const char* dir = g_get_user_special_dir(which); dir && *dir) out.emplace_back(dir);
}

}  // namespace

std::string default_content_security_policy() {
  const std::string bridge = kBridgeSources;
  const std::string asset = kAssetSources;
  return join_directives({
      {"default-src", "'self' " + bridge},
      {"script-src", "'self'"},
      {"style-src", "'self' 'unsafe-inline'"},
      {"img-src", "'self' data: blob: " + asset},
      {"font-src", "'self' data:"},
      {"connect-src",
       "'self' " + bridge + " " + asset + " http://localhost:* http://127.0.0.1:* ws://localhost:* ws://127.0.0.1:*"},
      {"worker-src", "'self' blob:"},
      {"frame-src", "'self' blob:"},
      {"child-src", "'self' blob:"},
      {"object-src", "'none'"},
      {"base-uri", "'self'"},
      {"frame-ancestors", "'none'"},
  });
}

// Copies the policy directive by directive. With the source 'sha256-x', "script-src 'self';
// img-src data:" becomes "script-src 'self' 'sha256-x'; img-src data:".
std::string policy_with_script_sources(const std::string& policy, const std::vector<std::string>& sources) {
  std::string extra;
  for (const std::string& source : sources) extra += " " + source;
  std::string out;
  bool found = false;
  size_t start = 0;
  // The last directive has no ";", so its end is the text's size and start then moves one past it,
  // which ends the loop.
  while (start <= policy.size()) {
    size_t end = policy.find(';', start);
    if (end == std::string::npos) end = policy.size();
    std::string directive = policy.substr(start, end - start);
    const size_t first = directive.find_first_not_of(' ');
    // The 11 characters include the space after the name, so a longer name such as script-src-elem
    // does not match.
    if (first != std::string::npos && directive.compare(first, 11, "script-src ") == 0) {
      directive += extra;
      found = true;
    }
    out += directive;
    if (end < policy.size()) out += ";";
    start = end + 1;
  }
  if (!found) out += (out.empty() ? "script-src 'self'" : "; script-src 'self'") + extra;
  return out;
}

FsScope default_fs_scope() {
  FsScope scope;
  const std::filesystem::path home = g_get_home_dir();
  scope.allowed.push_back(home);
  add_special_dir(scope.allowed, G_USER_DIRECTORY_DOCUMENTS);
  add_special_dir(scope.allowed, G_USER_DIRECTORY_DOWNLOAD);
  add_special_dir(scope.allowed, G_USER_DIRECTORY_DESKTOP);
  scope.allowed.emplace_back(g_get_tmp_dir());
  // These folders lie inside the allowed home folder, so they stay closed only because
  // path_in_scope tests denials first.
  scope.denied = {home / ".ssh", home / ".config", home / "Library/Keychains"};
  return scope;
}

AppConfig default_app_config() {
  AppConfig config;
  config.content_security_policy = default_content_security_policy();
  config.fs_scope = default_fs_scope();
  return config;
}

}  // namespace qv::window
