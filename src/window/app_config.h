#pragma once
// The fixed description the window host is built from: product data, the one window, the page's
// content-security policy and the folders its file access may reach. Built once at start-up;
// test mode rewrites `content_security_policy` before the host is created.
#include "base/version.h"

#include <filesystem>
#include <string>
#include <vector>

namespace qv::window {

struct WindowSettings {
  std::string label = "main";
  std::string title = "Quorvane";
  int width = 1400;
  int height = 900;
  int min_width = 800;
  int min_height = 600;
};

// Allowed and denied folders of the page's file access; a denial wins, each covers every depth.
struct FsScope {
  std::vector<std::filesystem::path> allowed;
  std::vector<std::filesystem::path> denied;
};

struct AppConfig {
  std::string product_name = "HgtQuorvane";
  std::string version = product_version();
  std::string identifier = "com.harrowgate.quorvane";
  std::string authors = "Harrowgate";
  std::string description = "Analyses large text log files with trees of regular expressions";
  std::string short_name = "quorvane";
  WindowSettings window;
  std::string content_security_policy;
  FsScope fs_scope;
};

// The policy text of every served page, without the start-up script digests.
std::string default_content_security_policy();

// `policy` with `sources` appended to the sources of its script-src directive (added when absent).
std::string policy_with_script_sources(const std::string& policy, const std::vector<std::string>& sources);

// Home, documents, downloads, desktop and the temporary folder; denied: ~/.ssh, ~/.config,
// ~/Library/Keychains. Folders come from HOME, the XDG user-dirs file and TMPDIR.
FsScope default_fs_scope();

AppConfig default_app_config();

}  // namespace qv::window
