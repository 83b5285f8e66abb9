/*
 * Checks process tags, which pair a process id with its start time, and the temporary folders
 * named by them. Each user has one folder under TMPDIR, and each process has its own inside it,
 * both closed to other users. The start time tells a running process from an earlier one with the
 * same id, and clearing up at start relies on that to delete only what ended processes left.
 */
#include "fs/owned_folder.h"

#include "fs/process_tag.h"
#include "support/scoped.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <set>

namespace {

using qv::testing::ScopedEnv;
using qv::testing::ScopedTempDir;
using qv::testing::write_file;

// Uses lstat so that a link is not followed. The zeroed struct gives 0 for a path that does not
// exist.
mode_t permissions_of(const std::filesystem::path& path) {
  struct stat info {};
  ::lstat(path.c_str(), &info);
  return info.st_mode & 0777;
}

TEST(ProcessTag, NamesTellLiveProcessesFromEndedOnes) {
  const qv::fs::ProcessTag self = qv::fs::current_process_tag();
  EXPECT_EQ(self.pid, ::getpid());
  EXPECT_GT(self.start_ticks, 0u);
  EXPECT_EQ(qv::fs::parse_process_tag(self.text()), self);
  EXPECT_TRUE(qv::fs::process_is_running(self));
  // The id is in use, but the start time differs, so the tag names another process and counts as
  // ended.
  EXPECT_FALSE(qv::fs::process_is_running({self.pid, self.start_ticks + 1}));
  const pid_t child = ::fork();
  // _exit leaves without running exit handlers or the rest of the tests in the child.
  if (child == 0) ::_exit(0);
  ::waitpid(child, nullptr, 0);
  EXPECT_FALSE(qv::fs::process_is_running({child, 1}));
  // A tag remembered from before the fork would still carry the parent's id, so the child has to
  // work out its own.
  const std::string forked =
      qv::testing::run_in_child([] { return true; }, "", [] { return qv::fs::current_process_tag().text(); });
  const auto child_tag = qv::fs::parse_process_tag(forked);
  ASSERT_TRUE(child_tag) << forked;
  EXPECT_NE(child_tag->pid, self.pid) << "a forked child is a process of its own";
  // Both parts must be plain digits with one dash between them: signs, letters, missing parts and
  // a third part are refused. So are id 0 and 99999999999, which is above the 32-bit maximum of
  // 2,147,483,647.
  for (const char* text : {"", "12", "12-", "-3", "+1-2", "1-+2", "a-1", "1-2-3", "0-5", "99999999999-1"}) {
    EXPECT_FALSE(qv::fs::parse_process_tag(text)) << text;
  }
}

TEST(OwnedFolder, OnlyARealFolderOfThisUserIsTakenAndItIsNarrowedToTheOwner) {
  ScopedTempDir dir;
  std::filesystem::create_directory(dir / "wide");
  ::chmod((dir / "wide").c_str(), 0777);
  write_file(dir / "file", "x");
  std::filesystem::create_directory(dir / "elsewhere");
  // The link leads to a proper folder of this user, so being a link is the only ground for
  // refusing it.
  std::filesystem::create_directory_symlink(dir / "elsewhere", dir / "link");
  EXPECT_TRUE(qv::fs::ensure_owner_only_folder(dir / "new").ok());
  // A folder that already exists is accepted, but its 0777 is cut down to 0700.
  EXPECT_TRUE(qv::fs::ensure_owner_only_folder(dir / "wide").ok());
  EXPECT_EQ(permissions_of(dir / "new"), 0700u);
  EXPECT_EQ(permissions_of(dir / "wide"), 0700u);
  EXPECT_EQ(qv::fs::ensure_owner_only_folder(dir / "file").error(),
            "Refusing to use " + (dir / "file").string() + ": it is not a folder");
  EXPECT_EQ(qv::fs::ensure_owner_only_folder(dir / "link").error(),
            "Refusing to use " + (dir / "link").string() + ": it is a symbolic link");
  // Giving a folder to another user needs root, so this case is checked only then.
  if (::geteuid() == 0) {
    std::filesystem::create_directory(dir / "theirs");
    ASSERT_EQ(::chown((dir / "theirs").c_str(), 65534, 65534), 0);
    EXPECT_EQ(qv::fs::ensure_owner_only_folder(dir / "theirs").error(),
              "Refusing to use " + (dir / "theirs").string() + ": it belongs to another user");
  }
}

TEST(OwnedFolder, StartUpRemovesOnlyTheFoldersOfEndedProcesses) {
  ScopedTempDir dir;
  // Both folder paths are worked out from TMPDIR, so this keeps the test away from the real
  // temporary folder.
  ScopedEnv tmp{"TMPDIR", dir.path().string()};
  ASSERT_TRUE(qv::fs::create_process_temp_folder("reports").ok());
  const std::filesystem::path mine = qv::fs::process_temp_folder("reports");
  const std::filesystem::path user = qv::fs::user_temp_folder("reports");
  EXPECT_EQ(user, dir / ("reports-" + std::to_string(::geteuid())));
  EXPECT_EQ(mine.parent_path(), user);
  EXPECT_EQ(permissions_of(user), 0700u);
  EXPECT_EQ(permissions_of(mine), 0700u);
  write_file(mine / "a.pdf", "mine");
  const qv::fs::ProcessTag self = qv::fs::current_process_tag();
  // This process's id with another start time: judged by the id alone, the folder would look in
  // use and be kept.
  const std::filesystem::path ended = user / qv::fs::ProcessTag{self.pid, self.start_ticks + 1}.text();
  // A nested folder with a file in it makes the removal work through the whole tree.
  std::filesystem::create_directories(ended / "ra_1");
  write_file(ended / "ra_1" / "node_2_generated.pdf", "old");
  // The name is not a tag, so it cannot be tied to an ended process and must be left.
  std::filesystem::create_directory(user / "notes");

  std::set<std::string> removed;
  // The callback is told of each folder with an error text, which is empty when the removal
  // worked.
  qv::fs::remove_ended_process_folders("reports", [&](const std::filesystem::path& folder, const std::string& error) {
    EXPECT_EQ(error, "");
    removed.insert(folder.string());
  });
  EXPECT_EQ(removed, std::set<std::string>{ended.string()});
  EXPECT_FALSE(std::filesystem::exists(ended));
  EXPECT_TRUE(std::filesystem::exists(mine / "a.pdf"));
  EXPECT_TRUE(std::filesystem::exists(user / "notes"));
}

TEST(OwnedFolder, APlantedUserFolderIsRefused) {
  ScopedTempDir dir;
  ScopedEnv tmp{"TMPDIR", dir.path().string()};
  std::filesystem::create_directory(dir / "attacker");
  // The link stands exactly where the user's folder would be made, so creation meets it first.
  std::filesystem::create_directory_symlink(dir / "attacker", qv::fs::user_temp_folder("reports"));
  const qv::Status made = qv::fs::create_process_temp_folder("reports");
  ASSERT_FALSE(made.ok());
  EXPECT_TRUE(made.error().ends_with(": it is a symbolic link")) << made.error();
  // Nothing may be created through the link before the refusal, so its destination must still be
  // empty.
  EXPECT_TRUE(std::filesystem::is_empty(dir / "attacker"));
}

}  // namespace
