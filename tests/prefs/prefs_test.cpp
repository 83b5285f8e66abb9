/*
 * Saves, loads and parses the preferences document against real files and checks both the
 * resulting values and the exact text printed to stderr. The fixture points HGT_QV_PREFS_DIR at a
 * temporary folder, so load and save work there and not in the user's own folder. A load that
 * fails still returns a document, the defaults, and reports the cause on stderr, while save and
 * parse return a result that must be checked with ok(). Stderr has to be captured before the call
 * whose output is wanted. The last test sets the environment itself to follow how the folder is
 * chosen.
 */
#include "prefs/prefs.h"

#include "fs/system_paths.h"
#include "prefs/prefs_commands.h"
#include "support/scoped.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

using qv::testing::CapturedStderr;
using qv::testing::read_file;
using qv::testing::ScopedEnv;
using qv::testing::ScopedTempDir;
using qv::testing::write_file;

// gtest builds a new fixture for each test, so each one starts with an empty folder and no
// preferences file.
class PrefsTest : public ::testing::Test {
 protected:
  // Must stay above prefs_dir, whose initialiser reads dir.path(). Members are destroyed in
  // reverse, so the variable is restored before the folder object goes.
  ScopedTempDir dir;
  ScopedEnv prefs_dir{"HGT_QV_PREFS_DIR", dir.path().string()};
  std::filesystem::path file() const { return dir / "preferences.qvpref"; }
};

TEST_F(PrefsTest, MissingFileGivesDefaultsSilently) {
  CapturedStderr err;
  const qv::prefs::Preferences loaded = qv::prefs::load();
  EXPECT_EQ(err.take(), "");
  EXPECT_EQ(loaded, qv::prefs::Preferences{});
  // The default document holds an empty object as its data. A file that exists but lacks the data
  // key gives null instead, as a later test shows.
  EXPECT_EQ(loaded.data, nlohmann::json::object());
}

TEST_F(PrefsTest, BrokenFilesGiveDefaultsWithOneDiagnostic) {
  struct Case {
    std::string content;
    std::string diagnostic_part;
  };
  // The version must be an integer that fits u32, so 1.0 fails by type and -1 by range. A repeated
  // key is an error rather than the last one winning. The array form of mcp has three places, so a
  // fourth element counts as trailing, as does a second document after the first.
  const Case cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"  \n ", "EOF while parsing a value"},
      {"{\"schema_version\": 1.0}", "invalid type: floating point `1.0`, expected u32"},
      {"{\"schema_version\": -1}", "invalid value: integer `-1`, expected u32"},
      {"{\"mcp\": null}", "invalid type: null, expected struct McpPrefs"},
      {"{\"mcp\": {\"token\": 5}}", "invalid type: integer `5`, expected a string"},
      {"{\"data\": {}, \"data\": {}}", "duplicate field `data`"},
      {"{\"workspace\": {\"trusted_qvbatch_hashes\": [1]}}", "expected a string"},
      {"{\"mcp\": [null, false, true, 1]}", "trailing characters"},
      {"{} {}", "trailing characters"},
  };
  for (const auto& c : cases) {
    write_file(file(), c.content);
    CapturedStderr err;
    const qv::prefs::Preferences loaded = qv::prefs::load();
    const std::string printed = err.take();
    EXPECT_EQ(loaded, qv::prefs::Preferences{}) << c.content;
    EXPECT_TRUE(printed.starts_with("[prefs] parse failed (" + file().string() + "): ")) << printed;
    EXPECT_NE(printed.find(c.diagnostic_part), std::string::npos) << printed;
    EXPECT_TRUE(printed.ends_with("; using defaults\n")) << printed;
    // One newline in the whole output means one diagnostic per load, with no parser message spread
    // over several lines.
    EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'), 1) << printed;
  }
}

TEST_F(PrefsTest, UnreadableFileReportsTheReadFailure) {
  std::filesystem::create_directory(file());  // a folder in the file's place
  CapturedStderr err;
  // A folder can be opened but not read as a file, which gives error 21 on Linux. The message says
  // "read failed", to set it apart from the "parse failed" of a file whose content is bad.
  EXPECT_EQ(qv::prefs::load(), qv::prefs::Preferences{});
  EXPECT_EQ(err.take(), "[prefs] read failed (" + file().string() + "): Is a directory (os error 21)\n");
}

TEST_F(PrefsTest, AnUnreadableFileIsKeptAsideBeforeTheFirstSave) {
  // The second text is built with an explicit length of 14 because it contains a zero byte, at
  // which a plain C string would end.
  const std::string cases[] = {
      "{\"schema_version\": 1, \"data\": {\"viewFontSize\": 1",  // truncated
      std::string("\x89PNG\0\xFF\xFE binary", 14),
      "{\"schema_version\": \"one\", \"data\": {\"mine\": true}}",  // a wrong type
  };
  for (const std::string& content : cases) {
    // Clears the copy kept by the previous case, which would otherwise be counted again below.
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) std::filesystem::remove(entry);
    write_file(file(), content);
    // The document is refused as a whole: in the third case the well-formed data with "mine" is
    // dropped along with the bad version. This load runs before the capture starts, so its own
    // diagnostic does not appear in the text compared below.
    EXPECT_EQ(qv::prefs::load(), qv::prefs::Preferences{});
    CapturedStderr err;
    // The first save finds the unreadable file and sets it aside; the second finds the fresh one
    // and must neither copy nor report anything.
    ASSERT_TRUE(qv::prefs::save(qv::prefs::Preferences{}).ok());
    ASSERT_TRUE(qv::prefs::save(qv::prefs::Preferences{}).ok());
    const std::string said = err.take();

    std::vector<std::filesystem::path> kept;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
      // Matched by prefix because the part after "bad-" is not fixed here. The full path found
      // this way is then used to check the message.
      if (entry.path().filename().string().starts_with("preferences.qvpref.bad-")) kept.push_back(entry.path());
    }
    ASSERT_EQ(kept.size(), 1u) << "one copy, kept by the first save only";
    EXPECT_EQ(read_file(kept[0]), content);
    EXPECT_EQ(said,
              "[prefs] kept the unreadable preferences file as " + kept[0].string() + "; saving fresh preferences\n");
    EXPECT_EQ(qv::prefs::load(), qv::prefs::Preferences{}) << "the fresh file reads";
  }
}

TEST_F(PrefsTest, VersionsDataAndArrayFormsLoadByTheRules) {
  // Version 0 and a missing version both become 1, while a higher one such as 7 is kept as it is
  // and not refused.
  const std::pair<const char*, uint32_t> versions[] = {
      {"{\"schema_version\": 0}", 1}, {"{}", 1}, {"{\"schema_version\": 7}", 7}};
  for (const auto& [text, expected] : versions) {
    write_file(file(), text);
    EXPECT_EQ(qv::prefs::load().schema_version, expected) << text;
  }
  // Both sections are in array form, where values go to fields by position: true is the second mcp
  // field, regenerate_token_each_start, and the absent third takes its default, false. The unknown
  // key is ignored.
  write_file(file(), R"({"schema_version": 1, "unknown": 3, "mcp": ["", true], "workspace": [["h"]]})");
  const qv::prefs::Preferences loaded = qv::prefs::load();
  EXPECT_TRUE(loaded.data.is_null());  // a file without `data`
  EXPECT_EQ(loaded.mcp.token, std::optional<std::string>(""));
  EXPECT_TRUE(loaded.mcp.regenerate_token_each_start);
  EXPECT_FALSE(loaded.mcp.allow_non_local_ollama);
  EXPECT_EQ(loaded.workspace.trusted_qvbatch_hashes, std::vector<std::string>{"h"});
}

TEST_F(PrefsTest, SavedFileHasTheFixedLayoutAndOwnerOnlyMode) {
  qv::prefs::Preferences document;
  document.data = nlohmann::json::parse(R"({"b": {"y": 1, "x": [2.5, "caf\u00e9"]}, "a": true})");
  document.mcp.token = "tok";
  document.workspace.trusted_qvbatch_hashes = {"abc"};
  ASSERT_TRUE(qv::prefs::save(document).ok());
  // Keys inside data come out sorted, a before b and x before y, but the sections keep a fixed
  // order that is not alphabetical. The escaped letter is written as its two UTF-8 bytes, and no
  // newline follows the last brace.
  EXPECT_EQ(read_file(file()),
            "{\n"
            "  \"schema_version\": 1,\n"
            "  \"data\": {\n"
            "    \"a\": true,\n"
            "    \"b\": {\n"
            "      \"x\": [\n"
            "        2.5,\n"
            "        \"caf\xC3\xA9\"\n"
            "      ],\n"
            "      \"y\": 1\n"
            "    }\n"
            "  },\n"
            "  \"mcp\": {\n"
            "    \"token\": \"tok\",\n"
            "    \"regenerate_token_each_start\": false,\n"
            "    \"allow_non_local_ollama\": false\n"
            "  },\n"
            "  \"workspace\": {\n"
            "    \"trusted_qvbatch_hashes\": [\n"
            "      \"abc\"\n"
            "    ]\n"
            "  }\n"
            "}");
  struct stat info {};
  ASSERT_EQ(::stat(file().c_str(), &info), 0);
  // The mask drops the file type bits, leaving the permissions. The file holds the token, so group
  // and others get no access.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_EQ(qv::prefs::load(), document);
}

TEST_F(PrefsTest, SaveCommandKeepsTheStoredTrustListAndTakesTheRestFromTheArgument) {
  qv::prefs::Preferences stored;
  stored.mcp.token = "old";
  stored.workspace.trusted_qvbatch_hashes = {"kept"};
  ASSERT_TRUE(qv::prefs::save(stored).ok());

  // The argument differs from the stored file in each part that matters: it brings its own trust
  // list, new data and no token.
  auto argument = qv::prefs::parse(
      R"({"schema_version": 1, "data": {"b": 1, "a": 2}, "workspace": {"trusted_qvbatch_hashes": ["sent"]}})");
  ASSERT_TRUE(argument.ok()) << argument.error();
  ASSERT_TRUE(qv::prefs::prefs_save_command(*argument).ok());
  const qv::prefs::Preferences saved = qv::prefs::load();
  EXPECT_EQ(saved.workspace.trusted_qvbatch_hashes, std::vector<std::string>{"kept"});
  EXPECT_EQ(saved.mcp.token, "old");  // a null token keeps the stored one
  // The data is replaced by the argument's, not merged. Its keys come out sorted, so the order
  // they were sent in is lost.
  EXPECT_EQ(saved.data.dump(), R"({"a":2,"b":1})");

  // A missing mcp section is accepted, as above, but an explicit null is a parse error.
  EXPECT_FALSE(qv::prefs::parse(R"({"mcp": null})").ok());

  argument->mcp.token = "new";
  ASSERT_TRUE(qv::prefs::prefs_save_command(*argument).ok());
  EXPECT_EQ(qv::prefs::load().mcp.token, "new");
}

// Uses no fixture, because here the variable itself is under test and HOME has to be known.
TEST(PreferencesFolder, EnvironmentRules) {
  ScopedEnv home("HOME", "/home/u");
  {
    // A value of blanks only counts as unset, so the folder falls back to one under HOME.
    ScopedEnv blank("HGT_QV_PREFS_DIR", "  \t ");
    EXPECT_EQ(qv::fs::preferences_folder()->string(), "/home/u/.harrowgate/.quorvane");
    EXPECT_EQ(*qv::prefs::prefs_path_command(), "/home/u/.harrowgate/.quorvane/preferences.qvpref");
  }
  {
    // Blanks around the path are trimmed, but the one inside "my prefs" stays.
    ScopedEnv padded("HGT_QV_PREFS_DIR", "  /srv/my prefs  ");
    EXPECT_EQ(qv::fs::preferences_folder()->string(), "/srv/my prefs");
  }
  ScopedEnv unset_prefs("HGT_QV_PREFS_DIR", std::nullopt);
  EXPECT_EQ(*qv::prefs::default_report_directory_command(), "/home/u/Documents/Quorvane Reports");
  // With neither variable set there is no folder to use. load still returns the defaults and names
  // the cause. This guard goes out of scope before the outer one, so HOME is put back in the right
  // order.
  ScopedEnv no_home("HOME", std::nullopt);
  EXPECT_EQ(qv::fs::preferences_folder().error(), "could not determine user home directory");
  CapturedStderr err;
  EXPECT_EQ(qv::prefs::load(), qv::prefs::Preferences{});
  EXPECT_EQ(err.take(), "[prefs] cannot resolve path: could not determine user home directory\n");
}

}  // namespace
