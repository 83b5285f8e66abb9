#include "fs/atomic_fs.h"

#include "support/scoped.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using qv::testing::read_file;
using qv::testing::ScopedTempDir;
using qv::testing::write_file;

TEST(WriteAtomic, CreatesMissingFoldersAndReplacesTheTarget) {
  ScopedTempDir dir;
  const auto target = dir / "a/b/c.json";
  ASSERT_TRUE(qv::atomic_fs::write_atomic(target, "first").ok());
  EXPECT_EQ(read_file(target), "first");
  ASSERT_TRUE(qv::atomic_fs::write_atomic(target, "second").ok());
  EXPECT_EQ(read_file(target), "second");
  EXPECT_FALSE(std::filesystem::exists(dir / "a/b/c.json.qv-tmp"));
}

TEST(WriteAtomic, AStaleSiblingIsTruncatedAndReused) {
  ScopedTempDir dir;
  const auto target = dir / "report.json";
  write_file(dir / "report.json.qv-tmp", std::string(4096, 'x'));
  ASSERT_TRUE(qv::atomic_fs::write_atomic(target, "ok").ok());
  EXPECT_EQ(read_file(target), "ok");
}

TEST(WriteAtomic, ReadOnlyFolderFailsAtCreateAndLeavesTheTarget) {
  ScopedTempDir dir;
  const auto target = dir / "keep.json";
  write_file(target, "old");
  ::chmod(dir.path().c_str(), 0555);
  // Root ignores folder permissions, so the write runs as an unprivileged user there.
  const std::string outcome = qv::testing::run_unprivileged([&] {
    auto written = qv::atomic_fs::write_atomic(target, "new");
    return written.ok() ? std::string("ok") : written.error();
  });
  ::chmod(dir.path().c_str(), 0755);
  EXPECT_EQ(outcome, "create(" + target.string() + ".qv-tmp): Permission denied (os error 13)");
  EXPECT_EQ(read_file(target), "old");
}

TEST(WriteAtomic, FailedRenameLeavesTheTarget) {
  // A folder in the target's place makes the last step fail, also as root.
  ScopedTempDir dir;
  const auto target = dir / "taken";
  std::filesystem::create_directories(target / "inside");
  auto written = qv::atomic_fs::write_atomic(target, "new");
  ASSERT_FALSE(written.ok());
  EXPECT_TRUE(written.error().starts_with("rename(" + target.string() + ".qv-tmp -> " + target.string() + "): "))
      << written.error();
  EXPECT_TRUE(std::filesystem::is_directory(target / "inside"));
}

TEST(WriteAtomic, PrivateWritesAreOwnerOnlyEvenOverAWideStaleSibling) {
  ScopedTempDir dir;
  const auto target = dir / "secret.txt";
  write_file(dir / "secret.txt.qv-tmp", "stale");
  ::chmod((dir / "secret.txt.qv-tmp").c_str(), 0644);
  ASSERT_TRUE(qv::atomic_fs::write_atomic_private(target, "token").ok());
  struct stat info {};
  ASSERT_EQ(::stat(target.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_EQ(read_file(target), "token");
}

}  // namespace
