/*
 * Exercises atomic writes and copies on real folders: the content goes into a temporary beside the
 * target, which is then renamed over it. The failure tests therefore check that the old target
 * survives, and errors are recognised by the step they name. A temporary's name carries the tag of
 * the process that made it, which lets a later write into the folder clear those of ended
 * processes.
 */
#include "fs/atomic_fs.h"

#include "fs/process_tag.h"
#include "support/scoped.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <set>

namespace {

using qv::testing::read_file;
using qv::testing::ScopedTempDir;
using qv::testing::write_file;

// A set makes the comparison independent of the order in which the folder is listed.
std::set<std::string> names_in(const std::filesystem::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.insert(entry.path().filename().string());
  return names;
}

// The name a temporary of `tag` for `target` takes.
std::string temporary_name(const std::string& target, const qv::fs::ProcessTag& tag, int sequence = 0) {
  return fmt::format("{}.{}-{}.qv-tmp", target, tag.text(), sequence);
}

TEST(WriteAtomic, CreatesMissingFoldersAndReplacesTheTarget) {
  ScopedTempDir dir;
  const auto target = dir / "a/b/c.json";
  ASSERT_TRUE(qv::atomic_fs::write_atomic(target, "first").ok());
  EXPECT_EQ(read_file(target), "first");
  ASSERT_TRUE(qv::atomic_fs::write_atomic(target, "second").ok());
  EXPECT_EQ(read_file(target), "second");
  // Both writes went through temporaries, so a single name shows that each was renamed away.
  EXPECT_EQ(names_in(dir / "a/b"), std::set<std::string>{"c.json"});
}

TEST(WriteAtomic, ReadOnlyFolderFailsAtCreateAndLeavesTheTarget) {
  ScopedTempDir dir;
  const auto target = dir / "keep.json";
  write_file(target, "old");
  ::chmod(dir.path().c_str(), 0555);
  // Root ignores folder permissions, so the write runs as an unprivileged user there.
  const std::string outcome = qv::testing::run_unprivileged([&] {
    auto written = qv::atomic_fs::write_atomic(target, "new");
    // Success and failure come back as one string, so a write that wrongly succeeds gives "ok" and
    // fails both checks on the message.
    return written.ok() ? std::string("ok") : written.error();
  });
  ::chmod(dir.path().c_str(), 0755);
  // The prefix ends in a dot because the step names the temporary, whose name is the target's plus
  // a dot and the tag.
  EXPECT_TRUE(outcome.starts_with("create(" + target.string() + ".")) << outcome;
  EXPECT_TRUE(outcome.ends_with(".qv-tmp): Permission denied (os error 13)")) << outcome;
  EXPECT_EQ(read_file(target), "old");
}

TEST(WriteAtomic, AFailedStepLeavesTheTargetAndNoTemporary) {
  // A folder in the target's place makes the last step fail, also as root; a file size limit
  // makes the write fail as a full disk does.
  ScopedTempDir dir;
  const auto taken = dir / "taken";
  // The inner folder shows afterwards that the failed rename left the folder's content alone.
  std::filesystem::create_directories(taken / "inside");
  auto renamed = qv::atomic_fs::write_atomic(taken, "new");
  ASSERT_FALSE(renamed.ok());
  EXPECT_TRUE(renamed.error().starts_with("rename(" + taken.string() + ".")) << renamed.error();
  EXPECT_TRUE(renamed.error().find(".qv-tmp -> " + taken.string() + "): ") != std::string::npos) << renamed.error();
  EXPECT_TRUE(std::filesystem::is_directory(taken / "inside"));

  const auto full = dir / "full.txt";
  write_file(full, "old");
  // The 1 MiB body is far above the 4,096 byte limit, so the temporary is created but writing it
  // fails.
  const std::string outcome = qv::testing::run_with_file_size_limit(4096, [&] {
    auto written = qv::atomic_fs::write_atomic(full, std::string(1 << 20, 'x'));
    return written.ok() ? std::string("ok") : written.error();
  });
  EXPECT_TRUE(outcome.starts_with("write(" + full.string() + ".")) << outcome;
  EXPECT_TRUE(outcome.ends_with("File too large (os error 27)")) << outcome;
  EXPECT_EQ(read_file(full), "old");
  // One listing covers both failures: neither the failed rename nor the failed write left its
  // temporary behind.
  EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"full.txt", "taken"}));
}

TEST(WriteAtomic, PrivateWritesAreOwnerOnlyAndReplacementsKeepThePermissions) {
  ScopedTempDir dir;
  const auto secret = dir / "secret.txt";
  ASSERT_TRUE(qv::atomic_fs::write_atomic_private(secret, "token").ok());
  const auto kept = dir / "kept.txt";
  write_file(kept, "old");
  ::chmod(kept.c_str(), 0640);
  // The rename puts a new file in the old one's place, so the 0640 mode survives only if it is
  // carried over to the temporary.
  ASSERT_TRUE(qv::atomic_fs::write_atomic(kept, "new").ok());
  struct stat info {};
  ASSERT_EQ(::stat(secret.c_str(), &info), 0);
  // The mask drops the file type bits that stat returns along with the permissions.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(kept.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0640u);
  EXPECT_EQ(read_file(kept), "new");
}

TEST(WriteAtomic, APlantedLinkIsReplacedNotFollowed) {
  ScopedTempDir dir;
  const auto victim = dir / "victim";
  write_file(victim, "precious");
  std::filesystem::create_symlink(victim, dir / "out.pdf");
  // A rename replaces the link itself. Opening the target for writing would have followed it and
  // overwritten "victim".
  ASSERT_TRUE(qv::atomic_fs::write_atomic(dir / "out.pdf", "report").ok());
  EXPECT_EQ(read_file(victim), "precious");
  EXPECT_FALSE(std::filesystem::is_symlink(dir / "out.pdf"));
  EXPECT_EQ(read_file(dir / "out.pdf"), "report");
}

TEST(WriteAtomic, TheNextWriteIntoAFolderRemovesOnlyTemporariesOfEndedProcesses) {
  ScopedTempDir dir;
  const qv::fs::ProcessTag self = qv::fs::current_process_tag();
  const qv::fs::ProcessTag restarted{self.pid, self.start_ticks + 1};  // same id, another process
  // The child exits at once and is waited for, which frees its id, so a tag with that id names a
  // process that has ended.
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ::waitpid(child, nullptr, 0);
  const qv::fs::ProcessTag ended{child, 7};
  // Belongs to this running process, so it must stay; the high sequence keeps it apart from names
  // the write below may take.
  const std::string live = temporary_name("a.json", self, 99);
  for (const std::string& name : {live, temporary_name("a.json", restarted), temporary_name("b.csv", ended),
                                  std::string("a.json.qv-tmp"), std::string("notes.1-2.txt")}) {
    write_file(dir / name, "left");
  }
  ASSERT_TRUE(qv::atomic_fs::write_atomic(dir / "c.txt", "new").ok());
  // The temporary for b.csv goes although the write was to c.txt, so clearing covers the folder,
  // not one target. "a.json.qv-tmp" stays because it has no tag, and "notes.1-2.txt" because it
  // lacks the suffix.
  EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{live, "a.json.qv-tmp", "notes.1-2.txt", "c.txt"}));
}

TEST(WriteAtomic, CopiesReplaceTheTargetWhole) {
  ScopedTempDir dir;
  // 3 MiB, compared in full below, so a copy that stopped early would show.
  const std::string big(3 << 20, 'q');
  write_file(dir / "source.pdf", big);
  write_file(dir / "copy.pdf", "old copy");
  ASSERT_TRUE(qv::atomic_fs::copy_atomic(dir / "source.pdf", dir / "copy.pdf").ok());
  EXPECT_EQ(read_file(dir / "copy.pdf"), big);
  // The source fails to open, and the good copy made before must still be there whole.
  auto missing = qv::atomic_fs::copy_atomic(dir / "none.pdf", dir / "copy.pdf");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "open(" + (dir / "none.pdf").string() + "): No such file or directory (os error 2)");
  EXPECT_EQ(read_file(dir / "copy.pdf"), big);
  EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"source.pdf", "copy.pdf"}));
}

}  // namespace
