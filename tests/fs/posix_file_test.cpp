/*
 * Writes and reads real files in a temporary directory through descriptor-based calls, covering
 * long writes, reads at an offset and the exact text of failures.
 */
#include "fs/posix_file.h"

#include "support/scoped.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

namespace qv::fs {
namespace {

TEST(PosixFile, WritesAllAndReadsAtOffsets) {
  const testing::ScopedTempDir temp;
  const auto path = temp.path() / "data.bin";
  {
    // The writer lives only in this inner scope, so it is destroyed before the file is opened for
    // reading.
    const PosixFile out(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    ASSERT_TRUE(out.is_open());
    ASSERT_TRUE(write_all(out.fd(), std::string(300'000, 'a') + "tail").ok());
  }
  auto file = PosixFile::open_for_reading(path);
  ASSERT_TRUE(file.ok()) << file.error();

  std::string bytes(8, '\0');
  // The file holds 300,004 bytes, so only six remain from offset 299,998 for a buffer of eight.
  const auto near_end = read_at(file->fd(), 299'998, bytes.data(), bytes.size());
  ASSERT_TRUE(near_end.ok());
  EXPECT_EQ(bytes.substr(0, *near_end), "aatail");  // fewer only where the file ends
  EXPECT_EQ(read_at(file->fd(), 400'000, bytes.data(), bytes.size()).value(), 0u);

  ASSERT_TRUE(read_exact_at(file->fd(), 300'000, bytes.data(), 4).ok());
  EXPECT_EQ(bytes.substr(0, 4), "tail");
  // Three bytes are left from here, and the exact read turns that shortfall into an error instead
  // of a smaller count.
  EXPECT_EQ(read_exact_at(file->fd(), 300'001, bytes.data(), 4).error(), "unexpected end of file");
}

TEST(PosixFile, FailuresCarryTheSystemText) {
  const testing::ScopedTempDir temp;
  EXPECT_EQ(PosixFile::open_for_reading(temp.path() / "missing").error(), "No such file or directory (os error 2)");
  char byte = 0;
  EXPECT_EQ(read_at(-1, 0, &byte, 1).error(), "Bad file descriptor (os error 9)");
  EXPECT_EQ(write_all(-1, "x").error(), "Bad file descriptor (os error 9)");
}

}  // namespace
}  // namespace qv::fs
