/*
 * Drives the workspace trust commands by name, as a caller would, with JSON arguments in and JSON
 * or error text out. Trust is held as SHA-256 hashes of file content in a preferences file, so the
 * tests look at both the answers and that file. The fixture points the preferences folder into a
 * temporary directory, which is how one test's trusted list stays apart from the next. Within a
 * test the calls build on each other: what one adds, saves or removes decides what the later ones
 * answer.
 */
#include "app/workspace_trust.h"

#include "app/commands.h"
#include "app/dispatcher.h"
#include "app/launch_config.h"
#include "app/startup.h"
#include "prefs/prefs.h"
#include "support/scoped.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

using qv::testing::read_file;
using qv::testing::write_file;

// SHA-256 of "abc" and of the empty input.
constexpr const char* kAbc = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
constexpr const char* kEmpty = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

// The framework builds a new fixture object for each test, so each starts with its own directory
// and without a preferences file.
class WorkspaceTrustTest : public ::testing::Test {
 protected:
  // Must stay the first member: members are initialised in declaration order, and the next one
  // builds its path from this directory.
  qv::testing::ScopedTempDir dir;
  qv::testing::ScopedEnv prefs_dir{"HGT_QV_PREFS_DIR", (dir / "prefs").string()};
  // The last argument runs a task at once on the calling thread, so work handed to it is finished
  // when it returns.
  qv::app::Dispatcher dispatcher{qv::app::all_commands(),
                                 qv::app::shared_states(std::make_shared<qv::app::LaunchConfig>()),
                                 [](const std::function<void()>& task) { task(); }};
  // Errors come back as "error " plus their text, so one string comparison covers both outcomes.
  // The callback writes to a local by reference and therefore has to run before this method
  // returns; if it has not run by then, "no answer" is what the test sees.
  std::string call(std::string_view name, const nlohmann::json& args) {
    std::string answer = "no answer";
    dispatcher.dispatch(name, args.dump(), nullptr,
                        [&](qv::Result<std::string> r) { answer = r ? r.value() : "error " + r.error(); });
    return answer;
  }
  std::string path(const std::string& name) const { return (dir / name).string(); }
  std::filesystem::path prefs_file() const { return dir / "prefs" / "preferences.qvpref"; }
};

TEST_F(WorkspaceTrustTest, TrustFollowsTheBytes) {
  write_file(dir / "a.qvworkspace", "abc");
  write_file(dir / "copy.qvbatch", "abc");
  // Answers are JSON text, so a bare hash arrives inside double quotes.
  const std::string abc = std::string("\"") + kAbc + "\"";
  EXPECT_EQ(call("workspace_check_trust", {{"filePath", path("a.qvworkspace")}}),
            std::string(R"({"hash":)") + abc + R"(,"isTrusted":false})");
  EXPECT_FALSE(std::filesystem::exists(prefs_file()));  // checking writes nothing

  EXPECT_EQ(call("workspace_add_trust", {{"filePath", path("a.qvworkspace")}}), abc);
  // A different name and extension with the same three bytes: only the hash counts.
  EXPECT_EQ(call("workspace_check_trust", {{"filePath", path("copy.qvbatch")}}),
            std::string(R"({"hash":)") + abc + R"(,"isTrusted":true})");

  // Adding again writes nothing: the file keeps its modification time and content.
  const std::string stored = read_file(prefs_file());
  // Sets the time to the file clock's epoch, which a fresh write would not produce, so a rewrite
  // with identical content would still show.
  std::filesystem::last_write_time(prefs_file(), std::filesystem::file_time_type());
  EXPECT_EQ(call("workspace_add_trust", {{"filePath", path("copy.qvbatch")}}), abc);
  EXPECT_EQ(std::filesystem::last_write_time(prefs_file()), std::filesystem::file_time_type());
  EXPECT_EQ(read_file(prefs_file()), stored);

  // One changed byte gives another hash, so the path trusted above is untrusted again.
  write_file(dir / "a.qvworkspace", "abd");
  const std::string changed = call("workspace_check_trust", {{"filePath", path("a.qvworkspace")}});
  EXPECT_EQ(changed.find(kAbc), std::string::npos);
  EXPECT_NE(changed.find("\"isTrusted\":false"), std::string::npos);

  write_file(dir / "empty.qvworkspace", "");
  EXPECT_EQ(call("workspace_add_trust", {{"filePath", path("empty.qvworkspace")}}), std::string("\"") + kEmpty + "\"");
  // The list keeps the order of adding, and the second add of "abc" left no duplicate.
  EXPECT_EQ(call("workspace_list_trusted", nullptr), nlohmann::json({kAbc, kEmpty}).dump());

  // A save from the page never changes the trusted list.
  EXPECT_EQ(call("prefs_save", {{"prefs", {{"workspace", {{"trusted_qvbatch_hashes", {"sent"}}}}}}}), "null");
  EXPECT_EQ(call("workspace_list_trusted", nullptr), nlohmann::json({kAbc, kEmpty}).dump());
}

// The caller sends the text it read and parsed: trust follows those bytes, not the file as it is
// by the time the question arrives.
TEST_F(WorkspaceTrustTest, TrustOfTheParsedContent) {
  write_file(dir / "w.qvworkspace", "abd");
  const std::string abc = std::string("\"") + kAbc + "\"";
  // The disk holds "abd" and the request carries "abc", so the hash in the answer tells which of
  // the two was used.
  const nlohmann::json parsed = {{"filePath", path("w.qvworkspace")}, {"content", "abc"}};
  EXPECT_EQ(call("workspace_check_trust", parsed), std::string(R"({"hash":)") + abc + R"(,"isTrusted":false})");
  EXPECT_EQ(call("workspace_add_trust", parsed), abc);
  EXPECT_EQ(call("workspace_list_trusted", nullptr), nlohmann::json({kAbc}).dump());
  // Without content the file itself is hashed, and "abd" was not trusted.
  EXPECT_NE(call("workspace_check_trust", {{"filePath", path("w.qvworkspace")}}).find("\"isTrusted\":false"),
            std::string::npos);
  EXPECT_NE(call("workspace_check_trust", parsed).find("\"isTrusted\":true"), std::string::npos);
  // The content is enough: a file gone since it was read does not matter.
  EXPECT_NE(call("workspace_check_trust", {{"filePath", path("gone.qvworkspace")}, {"content", "abc"}})
                .find("\"isTrusted\":true"),
            std::string::npos);
}

TEST_F(WorkspaceTrustTest, RemovingTrust) {
  qv::prefs::Preferences document;
  // "h1" is stored twice on purpose: one removal has to take out both copies, leaving only "h2".
  document.workspace.trusted_qvbatch_hashes = {"h1", "h2", "h1"};
  ASSERT_TRUE(qv::prefs::save(document).ok());
  std::filesystem::last_write_time(prefs_file(), std::filesystem::file_time_type());
  // Hashes are compared with letter case, so "H1" matches nothing; removing an absent hash still
  // answers null.
  EXPECT_EQ(call("workspace_remove_trust", {{"hash", "H1"}}), "null");
  EXPECT_EQ(call("workspace_remove_trust", {{"hash", "h3"}}), "null");
  EXPECT_EQ(std::filesystem::last_write_time(prefs_file()), std::filesystem::file_time_type());  // nothing written
  EXPECT_EQ(call("workspace_remove_trust", {{"hash", "h1"}}), "null");
  EXPECT_EQ(call("workspace_list_trusted", nullptr), R"(["h2"])");
}

TEST_F(WorkspaceTrustTest, UnreadableFilesAndFailedSaves) {
  EXPECT_EQ(call("workspace_check_trust", {{"filePath", path("missing.qvworkspace")}}),
            "error Cannot read workspace file: No such file or directory (os error 2)");
  // The path is the temporary directory itself, which exists but cannot be read as a file.
  EXPECT_EQ(call("workspace_add_trust", {{"filePath", dir.path().string()}}),
            "error Cannot read workspace file: Is a directory (os error 21)");
  EXPECT_FALSE(std::filesystem::exists(prefs_file()));

  // The preferences folder path is taken by a file: the save fails and its text is the answer.
  write_file(dir / "prefs", "not a folder");
  write_file(dir / "w.qvworkspace", "abc");
  const std::string answer = call("workspace_add_trust", {{"filePath", path("w.qvworkspace")}});
  // Searching backwards from position 0 can match only at the start, so this is a prefix test that
  // leaves the rest of the system's message open.
  EXPECT_EQ(answer.rfind("error ", 0), 0u) << answer;
  // The hash whose save failed must not linger in the list.
  EXPECT_EQ(call("workspace_list_trusted", nullptr), "[]");
}

}  // namespace
