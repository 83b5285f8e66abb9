/*
 * Checks how a finished report page is copied to a path built from a pattern of tags. The fixture
 * tests set the pattern on a report's generated node through save(), which then runs the auto-save
 * on one source page, and they judge it by the returned path or warning and by the file on disk.
 * HOME points into the temporary folder, so the default report folder lands there too.
 */
#include "reports/report_autosave.h"

#include "support/scoped.h"

#include <gtest/gtest.h>

namespace {

using namespace qv::reports;
namespace model = qv::regex_analysis::model;
using qv::testing::read_file;
using qv::testing::ScopedEnv;
using qv::testing::ScopedTempDir;
using qv::testing::write_file;

TEST(ReportAutosave, SanitizesPathComponents) {
  EXPECT_EQ(sanitize_path_component("CON.log"), "_CON.log");
  EXPECT_EQ(sanitize_path_component("nul"), "_nul");
  // A device name counts as reserved only as a whole: com10 has one digit too many, so it gets no
  // underscore in front.
  EXPECT_EQ(sanitize_path_component("com10"), "com10");
  // Replacement goes by character, not by byte: U+0085 takes two bytes in UTF-8 but yields one
  // underscore, so it and \x01 together give the two before the e.
  EXPECT_EQ(sanitize_path_component("a:b?c/d\x01\u0085e"), "a_b_c_d__e");
  EXPECT_EQ(sanitize_path_component(".hidden"), ".hidden");
}

class AutosaveTest : public ::testing::Test {
 protected:
  ScopedTempDir dir;
  // Built from dir, so it has to stay declared below it; the members further down depend on their
  // order in the same way.
  ScopedEnv home{"HOME", (dir.path() / "home").string()};
  model::RegexTree tree;
  std::string report = tree.add_report("root", "R").value();
  // A new report's children are the template at index 0 and the generated node at index 1;
  // auto-save settings belong to the latter.
  std::string generated = tree.find_node(report)->children[1];
  std::filesystem::path output = dir.path() / "out.html";
  std::filesystem::path reports = dir.path() / "reports";

  void SetUp() override {
    write_file(output, "page");
    std::filesystem::create_directories(reports);
    tree.find_node(report)->report_output_format = model::ReportOutputFormat::Html;
  }
  AutosaveOutcome save(const std::string& pattern, const std::optional<std::string>& base,
                       const std::optional<std::string>& log = "/logs/CON.txt") {
    EXPECT_TRUE(tree.set_generated_auto_save(generated, true, pattern).ok());
    return try_report_autosave(tree, generated, log, base, output);
  }
};

TEST_F(AutosaveTest, ExpandsTagsAndForcesTheExtension) {
  tree.variables.set_user("%g:env%", "prod:1");
  // The value prod:1 becomes prod_1, the unknown variable expands to nothing, and .pdf gives way
  // to .html because the report's format is Html.
  const auto outcome = save(
      "{{report_autosave:reportDir}}/{{report_autosave:logFilename}}_"
      "{{report_autosave:globalVar name=\"env\"}}{{report_autosave:globalVar name=\"none\"}}.pdf",
      reports.string() + "/");
  ASSERT_FALSE(outcome.warning) << *outcome.warning;
  EXPECT_EQ(outcome.saved_path, (reports / "_CON.txt_prod_1.html").string());
  EXPECT_EQ(read_file(reports / "_CON.txt_prod_1.html"), "page");
  // An extension that matches apart from case is kept as typed, while a foreign one such as .v2 is
  // replaced.
  EXPECT_EQ(save("sub/../kept.HTML", reports.string()).saved_path, (reports / "kept.HTML").string());
  EXPECT_EQ(save("name.v2", reports.string()).saved_path, (reports / "name.html").string());
  write_file(reports / "name.html", "old");
  EXPECT_TRUE(save("name", reports.string()).saved_path);
  EXPECT_EQ(read_file(reports / "name.html"), "page");
}

TEST_F(AutosaveTest, Refusals) {
  // A blank pattern is passed over silently; one that only becomes empty once its tags are
  // expanded earns a warning.
  EXPECT_FALSE(save(" ", reports.string()).warning);
  EXPECT_EQ(save("{{report_autosave:logFilename}}", reports.string(), std::nullopt).warning,
            "Report auto-save: Auto-save path is empty after expanding tags.");
  const auto escaped = save("../outside.html", reports.string()).warning;
  ASSERT_TRUE(escaped);
  EXPECT_TRUE(
      escaped->starts_with("Report auto-save: Auto-save path escapes the configured report directory.\n  Resolved: " +
                           (dir.path() / "outside.html").string()))
      << *escaped;
  // Below a folder that was given explicitly, missing subfolders are reported and not created.
  EXPECT_EQ(save("missing/x.html", reports.string()).warning,
            "Report auto-save: Auto-save folder does not exist: " + (reports / "missing").string());
  EXPECT_EQ(try_report_autosave(tree, "node_99", std::nullopt, std::nullopt, output).warning,
            "Auto-save skipped: generated node 'node_99' missing");
  ASSERT_TRUE(tree.set_generated_auto_save(generated, false, "x").ok());
  const auto off = try_report_autosave(tree, generated, std::nullopt, reports.string(), output);
  EXPECT_FALSE(off.warning || off.saved_path);
}

TEST_F(AutosaveTest, DefaultFolderIsCreated) {
  const auto outcome = save("daily/{{report_autosave:sessionFilename}}", std::nullopt);
  const auto expected = dir.path() / "home" / "Documents" / "Quorvane Reports" / "daily" / "unsaved.html";
  ASSERT_FALSE(outcome.warning) << *outcome.warning;
  EXPECT_EQ(outcome.saved_path, expected.string());
  EXPECT_EQ(read_file(expected), "page");
}

// The window sends the default folder it adopted on a fresh start as the report folder; it does
// not exist yet on a new account, and is made like the default one.
TEST_F(AutosaveTest, DefaultFolderPassedByNameIsCreated) {
  const auto folder = dir.path() / "home" / "Documents" / "Quorvane Reports";
  // Both spellings must be recognised as the default folder, and removing it first makes each pass
  // start without it.
  for (const std::string& base : {folder.string(), folder.string() + "/"}) {
    std::filesystem::remove_all(folder);
    const auto outcome = save("daily/{{report_autosave:sessionFilename}}", base);
    ASSERT_FALSE(outcome.warning) << *outcome.warning;
    EXPECT_EQ(read_file(folder / "daily" / "unsaved.html"), "page");
  }
}

}  // namespace
