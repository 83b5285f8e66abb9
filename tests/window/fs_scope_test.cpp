/*
 * Checks which paths path_in_scope lets through when a scope has both open folders and denied ones
 * inside them. The test builds a real directory tree, since links and parent steps have to be
 * resolved on disk, and runs a table of paths against one scope. A row holds either no error or a
 * fragment that the refusal must contain.
 */
#include "window/fs_scope.h"

#include "support/scoped.h"

#include <gtest/gtest.h>

namespace qv::window {
namespace {

using qv::testing::ScopedTempDir;

TEST(FsScope, DeniedFoldersWinOverTheHomeFolder) {
  ScopedTempDir root;
  const auto home = root / "home";
  std::filesystem::create_directories(home / ".ssh");
  std::filesystem::create_directories(home / "Documents");
  std::filesystem::create_directories(root / "elsewhere");
  // The link lies in an open folder but leads into a denied one, so judging Documents/keys/id_rsa
  // by its spelling alone would let it through.
  std::filesystem::create_directory_symlink(home / ".ssh", home / "Documents" / "keys");
  // The .config folder is denied but not created: the denial has to hold for folders that do not
  // exist yet.
  const FsScope scope{{home, home / "Documents"}, {home / ".ssh", home / ".config"}};

  struct Case {
    std::string path;
    std::string error;  // empty: allowed
  };
  const std::string h = home.string();
  for (const Case& c : std::vector<Case>{
           {h + "/Documents/notes.txt", ""},
           {h + "/new/deeper/file.txt", ""},
           {h, ""},
           {h + "/.ssh/id_rsa", "lies in a folder closed to the page"},
           {h + "/.ssh", "lies in a folder closed to the page"},
           {h + "/Documents/../.ssh/id_rsa", "lies in a folder closed to the page"},
           {h + "/Documents/keys/id_rsa", "lies in a folder closed to the page"},
           {h + "/.config/app.json", "lies in a folder closed to the page"},
           {h + "/.sshx/file", ""},
           {(root / "elsewhere" / "x").string(), "is outside the folders open to the page"},
           {h + "/../elsewhere/x", "is outside the folders open to the page"},
           {"relative/path", "is not an absolute path"},
           {"", "is not an absolute path"},
       }) {
    Result<std::filesystem::path> result = path_in_scope(scope, c.path);
    if (c.error.empty()) {
      EXPECT_TRUE(result.ok()) << c.path << ": " << (result.ok() ? "" : result.error());
    } else {
      ASSERT_FALSE(result.ok()) << c.path;
      EXPECT_NE(result.error().find(c.error), std::string::npos) << result.error();
      EXPECT_TRUE(result.error().starts_with("path not allowed: ")) << result.error();
    }
  }
}

}  // namespace
}  // namespace qv::window
