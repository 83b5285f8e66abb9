/*
 * Writes small help sites into a temporary folder through write_help_html_export and compares the
 * outcome text, then the files found on disk. outcome() turns a result into one string, "ok" or
 * the error message, so success and refusal are checked the same way. Where files are refused, the
 * tests also look at the folder, since the message alone does not show what was written.
 */
#include "reports/help_export.h"

#include "base/base64.h"
#include "support/scoped.h"
#include "support/status_text.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace qv::reports {
namespace {

namespace fs = std::filesystem;

// Regular files below `root` as relative paths, sorted because a directory walk has no fixed
// order. Folders are left out, so an empty folder gives an empty list; `root` itself must exist,
// or the iterator throws.
std::vector<fs::path> files_below(const fs::path& root) {
  std::vector<fs::path> found;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (entry.is_regular_file()) found.push_back(fs::relative(entry.path(), root));
  }
  std::sort(found.begin(), found.end());
  return found;
}

class HelpExport : public ::testing::Test {
 protected:
  qv::testing::ScopedTempDir dir;
  // Built from `dir`, so it has to stand after it. The folder is not created here: the export
  // makes it.
  fs::path out = dir.path() / "site";
};

TEST_F(HelpExport, WritesTextAndDecodedFilesBelowTheFolder) {
  // The paths are tidied: "a/./b.css" lands at a/b.css and "img//logo.PNG" at img/logo.PNG, its
  // upper-case ending being accepted. The third field marks Base64; the length 6 is given because
  // the bytes hold a zero, at which a plain literal would end.
  const std::vector<HelpHtmlExportFile> files = {
      {"index.html", "<h1>Help</h1>"},
      {"a/./b.css", "p{}"},
      {"img//logo.PNG", base64_encode(std::string("\x89PNG\0\x01", 6)), true},
  };
  ASSERT_EQ(outcome(write_help_html_export(out.string(), files)), "ok");
  EXPECT_EQ(files_below(out), (std::vector<fs::path>{"a/b.css", "img/logo.PNG", "index.html"}));
  EXPECT_EQ(qv::testing::read_file(out / "img/logo.PNG"), std::string("\x89PNG\0\x01", 6));
  EXPECT_EQ(qv::testing::read_file(out / "a/b.css"), "p{}");
  // A second export replaces what the first wrote.
  ASSERT_EQ(outcome(write_help_html_export(out.string(), {{"index.html", "new"}})), "ok");
  EXPECT_EQ(qv::testing::read_file(out / "index.html"), "new");
}

TEST_F(HelpExport, TheFolderMustBeAbsoluteAndIsNormalised) {
  EXPECT_EQ(outcome(write_help_html_export("exports/help", {})),
            "help export directory must be an absolute path: exports/help");
  EXPECT_EQ(outcome(write_help_html_export("", {})), "help export directory must be an absolute path: ");
  // An empty list still creates the folder; ".." in the folder itself is resolved by its text.
  ASSERT_EQ(outcome(write_help_html_export((dir.path() / "x/../help").string(), {})), "ok");
  EXPECT_TRUE(fs::is_directory(dir.path() / "help"));
  EXPECT_FALSE(fs::exists(dir.path() / "x"));
}

TEST_F(HelpExport, RefusesPathsThatLeaveTheFolderAndFilesOfOtherTypes) {
  // "a/../b.html" is refused although it would end inside the folder: a ".." part is enough. For
  // the type the last ending counts, so "page.html.sh" is a .sh file.
  const std::pair<std::string, std::string> cases[] = {
      {"../escape.html", "invalid help export relative path: ../escape.html"},
      {"a/../../escape.html", "invalid help export relative path: a/../../escape.html"},
      {"a/../b.html", "invalid help export relative path: a/../b.html"},
      {"/abs.html", "invalid help export relative path: /abs.html"},
      {"./page.html", "invalid help export relative path: ./page.html"},
      {"", "invalid help export relative path: "},
      {"notes.txt", "help export only writes html/htm/css/png/jpg/jpeg/svg/gif/webp files, got: notes.txt"},
      {"img/README", "help export only writes html/htm/css/png/jpg/jpeg/svg/gif/webp files, got: img/README"},
      {"page.html.sh", "help export only writes html/htm/css/png/jpg/jpeg/svg/gif/webp files, got: page.html.sh"},
  };
  for (const auto& [path, message] : cases) {
    EXPECT_EQ(outcome(write_help_html_export(out.string(), {{path, "x"}})), message) << path;
  }
  // Looks at the parent of `out`, where "../escape.html" would have landed.
  EXPECT_EQ(files_below(dir.path()), std::vector<fs::path>{});
}

TEST_F(HelpExport, TheSizeCapCountsTheContentAsSent) {
  // Exactly 104857600 bytes pass and one more is refused. The Base64 text of 104857604 characters
  // below would decode to 78643203 bytes and is still refused.
  const std::string at_cap(kHelpExportFileCap, 'a');
  ASSERT_EQ(outcome(write_help_html_export(out.string(), {{"big.html", at_cap}})), "ok");
  EXPECT_EQ(fs::file_size(out / "big.html"), kHelpExportFileCap);
  fs::remove(out / "big.html");
  EXPECT_EQ(outcome(write_help_html_export(out.string(), {{"big.html", at_cap + "a"}})),
            "refusing to write 104857601 bytes for big.html (cap 104857600 bytes)");
  // For Base64 the encoded length counts, although the bytes would be smaller.
  EXPECT_EQ(
      outcome(write_help_html_export(out.string(), {{"big.png", std::string(kHelpExportFileCap + 4, 'A'), true}})),
      "refusing to write 104857604 bytes for big.png (cap 104857600 bytes)");
  EXPECT_EQ(files_below(out), std::vector<fs::path>{});
}

TEST_F(HelpExport, StopsAtTheFirstFailureKeepingEarlierFiles) {
  const std::vector<HelpHtmlExportFile> files = {
      {"first.html", "1"}, {"bad.png", "iVBO!w==", true}, {"later.html", "3"}};
  EXPECT_EQ(outcome(write_help_html_export(out.string(), files)),
            "decode base64 for bad.png: invalid symbol 33 at offset 4");
  // Files are handled in list order: first.html was written before the "!" (code 33) failed, and
  // later.html was not reached.
  EXPECT_EQ(files_below(out), std::vector<fs::path>{"first.html"});
}

}  // namespace
}  // namespace qv::reports
