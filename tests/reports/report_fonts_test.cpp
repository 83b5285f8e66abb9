/*
 * Covers the fonts that reports embed: importing a user's file into the preferences folder,
 * validating one, and choosing the regular and bold faces of a family. The tests take real fonts
 * from the resource folder as input and write copies and damaged files into a temporary folder.
 * The resource folder is a process-wide setting that one test changes, so SetUp sets it again
 * before each test.
 */
#include "reports/report_fonts.h"

#include "support/memory_prefs.h"
#include "support/scoped.h"

#include <gtest/gtest.h>

namespace qv::reports {
namespace {

using qv::testing::ScopedTempDir;
using qv::testing::write_file;

class ReportFontsTest : public ::testing::Test {
 protected:
  ScopedTempDir dir;
  // The second argument is the preferences folder; imported fonts are copied into report-fonts
  // below it.
  qv::testing::MemoryPrefsProvider preferences{{}, dir.path() / "prefs"};
  const std::filesystem::path shipped = std::filesystem::path(QV_RESOURCE_DIR) / "fonts";

  void SetUp() override { set_bundle_resource_dir(QV_RESOURCE_DIR); }
};

TEST_F(ReportFontsTest, ImportNamesTheCopyAfterTheFileAndReplacesIt) {
  // The extension is set apart and lower-cased. In the stem, spaces, dots and non-ASCII letters
  // each become one underscore, while hyphens stay: "My Font 2.0" turns into My_Font_2_0.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"My Font 2.0.ttf", "My_Font_2_0.ttf"}, {"Schrift-Ä.ttf", "Schrift-_.ttf"}, {"plain.TTF", "plain.ttf"}};
  for (const auto& [source, copy] : cases) {
    const auto path = dir.path() / source;
    std::filesystem::copy_file(shipped / "LiberationSans-Regular.ttf", path);
    const auto imported = ra_import_report_font(preferences, path.string());
    ASSERT_TRUE(imported.ok()) << imported.error();
    EXPECT_EQ(*imported, (dir.path() / "prefs" / "report-fonts" / copy).string());
    // The same path must come back, not a second, numbered copy.
    EXPECT_EQ(ra_import_report_font(preferences, path.string()).value(), *imported)
        << "importing again replaces the copy";
  }
}

TEST_F(ReportFontsTest, FilesThatCannotBeEmbeddedAreRefusedWithTheReason) {
  write_file(dir.path() / "x.otf", "not a font at all");
  write_file(dir.path() / "x.ttf", "not a font at all");
  const auto otf = ra_import_report_font(preferences, (dir.path() / "x.otf").string());
  ASSERT_FALSE(otf.ok());
  // Both files hold the same bytes, so the different advice comes from the extension. Only the
  // start is compared, since the parser's own reason follows.
  EXPECT_TRUE(
      otf.error().starts_with("This looks like a .otf font, which the PDF engine can't embed. Please choose a "
                              "TrueType .ttf font (for Korean/CJK, e.g. Nanum Gothic). ["))
      << otf.error();
  const auto ttf = ra_validate_report_font((dir.path() / "x.ttf").string());
  ASSERT_FALSE(ttf.ok());
  EXPECT_TRUE(ttf.error().starts_with("Not a usable TrueType (.ttf) font: ")) << ttf.error();
  EXPECT_TRUE(
      ra_validate_report_font((dir.path() / "missing.ttf").string()).error().starts_with("Could not read font file: "));
  EXPECT_TRUE(ra_validate_report_font((shipped / "LiberationMono-Bold.ttf").string()).ok());
  // This file was only validated, and validation must not leave a copy in the preferences folder.
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "prefs" / "report-fonts" / "x.ttf"));
}

TEST_F(ReportFontsTest, FamilyFromTheResourceFolderWithFallbacks) {
  // A path of blanks counts as no custom font at all.
  auto mono = load_report_family(FontFamilyKind::Mono, std::string("   "));
  ASSERT_TRUE(mono.ok()) << mono.error();
  EXPECT_EQ(mono->regular.path, shipped / "LiberationMono-Regular.ttf");
  EXPECT_EQ(mono->bold.path, shipped / "LiberationMono-Bold.ttf");
  // A custom font that has disappeared is no error; the shipped face takes its place.
  auto custom = load_report_family(FontFamilyKind::Sans, (dir.path() / "missing.ttf").string());
  ASSERT_TRUE(custom.ok());
  EXPECT_EQ(custom->regular.path, shipped / "LiberationSans-Regular.ttf");

  // A resource folder with only the regular face: it also serves as bold.
  std::filesystem::create_directories(dir.path() / "res" / "fonts");
  std::filesystem::copy_file(shipped / "LiberationSans-Regular.ttf",
                             dir.path() / "res" / "fonts" / "LiberationSans-Regular.ttf");
  set_bundle_resource_dir(dir.path() / "res");
  auto regular_only = load_report_family(FontFamilyKind::Sans, std::nullopt);
  ASSERT_TRUE(regular_only.ok());
  EXPECT_EQ(regular_only->bold.path, regular_only->regular.path);

  write_file(dir.path() / "res" / "fonts" / "LiberationSans-Regular.ttf", "broken");
  // Here nothing is left to fall back on, so loading fails. It also shows that the good result
  // loaded from this same path a moment ago is not reused.
  auto broken = load_report_family(FontFamilyKind::Sans, std::nullopt);
  ASSERT_FALSE(broken.ok());
  EXPECT_TRUE(broken.error().starts_with("font parse: ")) << broken.error();
}

}  // namespace
}  // namespace qv::reports
