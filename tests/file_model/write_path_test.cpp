/*
 * Checks validate_writable_path, which accepts a target in two ways: a document extension passes
 * anywhere, and other names must be absolute and, once normalised, lie under a trusted root. The
 * roots are folders from the saved preferences, then the preference folder, a report folder under
 * HOME and TMPDIR. The fixture pins all of these so that messages can be compared whole.
 */
#include "file_model/write_path.h"

#include "support/memory_prefs.h"
#include "support/scoped.h"

#include <gtest/gtest.h>

namespace {

using qv::testing::ScopedEnv;

class WritePathTest : public ::testing::Test {
 protected:
  qv::testing::MemoryPrefsProvider preferences{{}, "/home/u/.prefs"};
  ScopedEnv home{"HOME", "/home/u"};
  ScopedEnv tmp{"TMPDIR", "/scratch/tmp/"};

  void set_data(const std::string& json) {
    qv::prefs::Preferences document;
    document.data = nlohmann::json::parse(json);
    ASSERT_TRUE(preferences.save(document).ok());
  }
  qv::Result<std::filesystem::path> validate(const std::string& path) const {
    return qv::file_commands::validate_writable_path(path, preferences);
  }
  // The roots present without any saved preference, in message order. TMPDIR is set with a
  // trailing slash but listed without it.
  static std::string roots_text() { return "/home/u/.prefs, /home/u/Documents/Quorvane Reports, /scratch/tmp"; }
};

TEST_F(WritePathTest, DocumentExtensionsPassAnywhere) {
  // The extension is compared without regard to case. The returned path is normalised but keeps
  // its case, and a relative one stays relative.
  const std::pair<const char*, const char*> cases[] = {
      {"/Users/u/Desktop/REPORT.HTML", "/Users/u/Desktop/REPORT.HTML"},
      {"out/notes.txt", "out/notes.txt"},
      {"/x/./y//chart.Svg", "/x/y/chart.Svg"},
  };
  for (const auto& [input, expected] : cases) {
    auto checked = validate(input);
    ASSERT_TRUE(checked.ok()) << input << ": " << checked.error();
    EXPECT_EQ(checked->string(), expected);
  }
}

TEST_F(WritePathTest, OtherFilesMustLieUnderATrustedRoot) {
  // A spill directory that is not a string adds no root: the message below lists only the report
  // directory before the fixed ones.
  set_data(R"({"reportDirectory": "/Users/u/Reports", "spillDirectory": 5})");
  EXPECT_EQ(validate("/Users/u/Reports/2024/out.bin")->string(), "/Users/u/Reports/2024/out.bin");
  EXPECT_EQ(validate("/scratch/tmp/a/../b.dat")->string(), "/scratch/tmp/b.dat");
  // Containment goes by whole path components, so "ReportsOld" is not inside "Reports" although
  // the text starts the same.
  EXPECT_EQ(validate("/Users/u/ReportsOld/out.bin").error(),
            "Refusing to write outside the trusted directories. Target: /Users/u/ReportsOld/out.bin\n"
            "Trusted roots: /Users/u/Reports, " +
                roots_text());
}

TEST_F(WritePathTest, NamesWithoutADocumentExtensionFallThroughToTheRootTest) {
  // ".html" is a bare name without an extension, ".gz" is no document extension, and a final dot
  // leaves an empty one.
  for (const char* name : {".html", "archive.tar.gz", "ends.with.dot."}) {
    auto checked = validate(std::string("/elsewhere/") + name);
    EXPECT_FALSE(checked.ok()) << name;
  }
  // The two ".." steps remove "x" and "tmp", giving /scratch/etc/data.bin, so the test must look
  // at the normalised path.
  EXPECT_EQ(validate("/scratch/tmp/x/../../etc/data.bin").error(),
            "Refusing to write outside the trusted directories. Target: /scratch/etc/data.bin\n"
            "Trusted roots: " +
                roots_text());
}

TEST_F(WritePathTest, RelativePathsAreRefusedWithTheirQuotedName) {
  set_data(R"({"reportDirectory": "", "spillDirectory": "."})");
  EXPECT_EQ(validate("results.bin").error(),
            "Refusing to write a relative path (\"results.bin\"); pass an absolute path under the report or spill "
            "directory.");
  // A relative root never contains an absolute target, not even one that normalised to nothing.
  EXPECT_FALSE(validate("/anywhere/x.bin").ok());
}

}  // namespace
