/*
 * Exercises the paired rows file and index that results are spilled to, from writing and reading
 * back through naming and settling to sweeping and probing the folder. The helpers write_rows and
 * read_rows drive the writer's create, append and commit sequence and the callback reader, so most
 * tests compare plain vectors and exact error texts. The index is decoded from its raw bytes,
 * eight per row, apart from the library's own reader. Tests that touch files do so in a temporary
 * folder of their own, and the naming and sweeping tests rely on the launch prefix staying the
 * same for the whole process.
 */
#include "regex_analysis/model/spill_files.h"

#include "support/eventually.h"
#include "support/scoped.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <future>
#include <utility>

namespace {

namespace dr = qv::regex_analysis::disk_results;
using qv::testing::read_file;
using qv::testing::ScopedTempDir;
using qv::testing::write_file;

using Rows = std::vector<std::pair<uint64_t, std::string>>;

// The index is built from ends, which holds for each row the size of the text up to and including
// its newline: {"ab", "c"} gives "ab\nc\n" and ends {3, 5}. If the append fails, the writer is
// dropped without a commit, so its temporary files go as well.
qv::Status write_rows(const std::filesystem::path& rows, const std::filesystem::path& index,
                      const std::vector<std::string>& texts) {
  auto writer = dr::RowFileWriter::create(rows, index);
  if (!writer) return std::move(writer).take_error();
  std::string lines;
  std::vector<size_t> ends;
  for (const auto& text : texts) {
    lines += text + "\n";
    ends.push_back(lines.size());
  }
  QV_TRY_STATUS(writer->append_lines(lines, ends));
  return writer->commit();
}

// Gathers rows in the order the reader calls back, which the tests then compare with the order
// asked. The text is copied because a string_view does not own its bytes and Rows outlives the
// read.
qv::Result<Rows> read_rows(const std::filesystem::path& rows, const std::filesystem::path& index,
                           const std::vector<size_t>& numbers) {
  Rows got;
  QV_TRY_STATUS(dr::read_row_texts(rows, index, numbers, [&](uint64_t n, std::string_view text) {
    got.emplace_back(n, std::string(text));
    return qv::success();
  }));
  return got;
}

// Decodes the index as little-endian 64-bit numbers on any host, by starting at the highest byte
// (at + 7) and shifting down to the lowest. A tail shorter than eight bytes is ignored, so the
// file size has to be checked separately where it matters.
std::vector<uint64_t> index_entries(const std::filesystem::path& index) {
  const std::string bytes = read_file(index);
  std::vector<uint64_t> entries;
  for (size_t at = 0; at + 8 <= bytes.size(); at += 8) {
    uint64_t value = 0;
    for (int i = 7; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
    entries.push_back(value);
  }
  return entries;
}

uint64_t now_seconds() {
  return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count());
}

// Members are initialised in the order declared, so dir must stay first: both paths are built from
// it.
class SpillFiles : public ::testing::Test {
 protected:
  ScopedTempDir dir;
  std::filesystem::path rows = dir / "r.jsonl";
  std::filesystem::path index = dir / "r.jsonl.idx";
};

TEST_F(SpillFiles, OffsetsFollowRowLengthsAndTemporaryFilesAreRenamed) {
  // 120 and 95 characters with a newline each make 217 bytes, and the second row starts after 120
  // + 1, at 121.
  ASSERT_TRUE(write_rows(rows, index, {std::string(120, 'a'), std::string(95, 'b')}).ok());
  EXPECT_EQ(read_file(rows).size(), 217u);
  EXPECT_EQ(index_entries(index), (std::vector<uint64_t>{0, 121}));
  EXPECT_EQ(std::filesystem::file_size(index), 16u);

  // Writing again under the same names replaces both files instead of appending to them, so the
  // offsets start over at 0.
  ASSERT_TRUE(write_rows(rows, index, {"x"}).ok());
  EXPECT_EQ(read_file(rows), "x\n");
  EXPECT_EQ(index_entries(index), (std::vector<uint64_t>{0}));
  EXPECT_FALSE(std::filesystem::exists(dir / "r.jsonl.qv-tmp"));
  EXPECT_FALSE(std::filesystem::exists(dir / "r.jsonl.idx.qv-tmp"));

  // With no rows the commit still puts both files in place, each empty.
  ASSERT_TRUE(write_rows(rows, index, {}).ok());
  EXPECT_EQ(std::filesystem::file_size(rows), 0u);
  EXPECT_EQ(std::filesystem::file_size(index), 0u);
}

TEST_F(SpillFiles, CreatesTheSpillFolderAndReportsWhatCannotBeCreated) {
  // Neither "a" nor "b" exists yet, so the writer has to make the whole chain of parent folders.
  const auto nested = dir / "a" / "b" / "r.jsonl";
  ASSERT_TRUE(write_rows(nested, dir / "a" / "b" / "r.jsonl.idx", {"x"}).ok());
  EXPECT_EQ(read_file(nested), "x\n");

  // A plain file stands where a folder is needed, so the failure comes from making the folder,
  // before any rows file is opened.
  write_file(dir / "file", "");
  const auto blocked = write_rows(dir / "file" / "r.jsonl", dir / "file" / "r.jsonl.idx", {"x"});
  EXPECT_EQ(blocked.error(), "Cannot create spill directory: Not a directory (os error 20)");

  // A folder under the index's temporary name makes only that half of the pair uncreatable. The
  // rows file's temporary could be made, and must be gone once creation has failed.
  std::filesystem::create_directory(dir / "r2.jsonl.idx.qv-tmp");
  const auto index_blocked = write_rows(dir / "r2.jsonl", dir / "r2.jsonl.idx", {"x"});
  EXPECT_EQ(index_blocked.error(),
            "Cannot create " + (dir / "r2.jsonl.idx.qv-tmp").string() + ": Is a directory (os error 21)");
  EXPECT_FALSE(std::filesystem::exists(dir / "r2.jsonl.qv-tmp")) << "no temporary file is left behind";
}

TEST_F(SpillFiles, AWriterDroppedBeforeItsCommitLeavesNoFiles) {
  {
    // The inner block ends the writer's life before the folder is inspected. The one row is two
    // bytes with its newline, hence the end of 2.
    auto writer = dr::RowFileWriter::create(rows, index);
    ASSERT_TRUE(writer.ok());
    ASSERT_TRUE(writer->append_lines("x\n", std::vector<size_t>{2}).ok());
  }
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST_F(SpillFiles, ReadsChosenRowsInTheOrderAsked) {
  std::vector<std::string> texts;
  texts.reserve(10);
  for (int i = 0; i < 10; ++i) texts.push_back("row" + std::to_string(i));
  ASSERT_TRUE(write_rows(rows, index, texts).ok());
  // Row 7 is asked for twice and comes twice, and neither repeats nor backward steps are sorted
  // away.
  EXPECT_EQ(*read_rows(rows, index, {7, 2, 7}), (Rows{{7, "row7"}, {2, "row2"}, {7, "row7"}}));
  // Ten rows are numbered 0 to 9, so the entry of row 10 would start at byte 80, just where the
  // index ends. The whole read then fails, although row 9 is readable.
  EXPECT_EQ(read_rows(rows, index, {9, 10}).error(), "Index read (row 10): failed to fill whole buffer");
  // An empty request succeeds even though neither file exists.
  EXPECT_TRUE(read_rows(dir / "none", dir / "none.idx", {}).value().empty());
}

TEST_F(SpillFiles, MissingFilesAreNamedInTheError) {
  ASSERT_TRUE(write_rows(rows, index, {"a"}).ok());
  // The rows file goes first and the index second, which tells the two messages apart: when both
  // are missing, it is the index that is named.
  std::filesystem::remove(rows);
  EXPECT_EQ(read_rows(rows, index, {0}).error(),
            "Cannot open " + rows.string() + ": No such file or directory (os error 2)");
  std::filesystem::remove(index);
  EXPECT_EQ(read_rows(rows, index, {0}).error(),
            "Cannot open index " + index.string() + ": No such file or directory (os error 2)");
}

TEST_F(SpillFiles, TruncatedRowsFileAndCarriageReturns) {
  ASSERT_TRUE(write_rows(rows, index, {"r0", "r1", "r2", "r3", "r4", "r5", "r6"}).ok());
  // The index still lists seven rows of three bytes each while the rows file now ends at byte 15.
  // Rows 5 and 6 start at 15 and 18, so they are left out without an error, and a caller must
  // expect fewer rows than it asked for.
  write_file(rows, "r0\nr1\nr2\nr3\nr4\n");
  EXPECT_EQ(*read_rows(rows, index, {4, 5, 6, 0}), (Rows{{4, "r4"}, {0, "r0"}}));

  write_file(rows, "a\r\nbb\r\n");
  // Two entries, 0 and 3, as "a\r\n" takes three bytes. The length of 16 must be given because the
  // literal holds zero bytes, at the first of which a plain C string would end. The carriage
  // return is dropped along with the newline.
  write_file(index, std::string("\0\0\0\0\0\0\0\0\3\0\0\0\0\0\0\0", 16));
  EXPECT_EQ(*read_rows(rows, index, {1, 0}), (Rows{{1, "bb"}, {0, "a"}}));

  // The index of the step before still starts with 0, so row 0 is found; the byte 0xff can occur
  // nowhere in valid UTF-8.
  write_file(rows, "\xff\n");
  EXPECT_EQ(read_rows(rows, index, {0}).error(), "JSONL read (row 0): stream did not contain valid UTF-8");
}

TEST_F(SpillFiles, LongRowsCrossTheReadBlock) {
  const std::string long_row(200'000, 'z');
  // The last row starts at 2 + 200,001 = 200,003, so a wrong offset after the long row would show
  // in its neighbour.
  ASSERT_TRUE(write_rows(rows, index, {"a", long_row, "c"}).ok());
  EXPECT_EQ(*read_rows(rows, index, {1, 2, 0}), (Rows{{1, long_row}, {2, "c"}, {0, "a"}}));
}

TEST_F(SpillFiles, ReadsAllLinesSkippingBlankOnes) {
  const std::string long_row(300'000, 'y');
  write_file(rows, "a\n\n  \n" + long_row + "\r\n b \nlast");
  Rows got;
  ASSERT_TRUE(dr::read_all_row_texts(rows, [&](uint64_t n, std::string_view text) {
                got.emplace_back(n, std::string(text));
                return qv::success();
              }).ok());
  EXPECT_EQ(got, (Rows{{0, "a"}, {3, long_row}, {4, "b"}, {5, "last"}}));

  const auto failed = dr::read_all_row_texts(
      rows, [&](uint64_t n, std::string_view) { return n == 3 ? qv::errorf("bad line {}", n) : qv::success(); });
  EXPECT_EQ(failed.error(), "bad line 3");
  EXPECT_EQ(dr::read_all_row_texts(dir / "none", [](uint64_t, std::string_view) { return qv::success(); }).error(),
            "Cannot open " + (dir / "none").string() + ": No such file or directory (os error 2)");
}

TEST(SpillNames, LaunchPrefixCarriesTimePidAndSanitizedUser) {
  {
    // The dot and the space each turn into an underscore.
    qv::testing::ScopedEnv user("USER", "j.doe smith");
    EXPECT_EQ(dr::make_launch_prefix(1700000000, 42), "1700000000_42_j_doe_smith");
  }
  {
    // An empty USER still counts as a name, so the prefix ends in a bare underscore instead of
    // falling back to "unknown".
    qv::testing::ScopedEnv user("USER", "");
    EXPECT_EQ(dr::make_launch_prefix(5, 1), "5_1_");
  }
  {
    // USER is not valid UTF-8 here, so USERNAME is taken in its place. Its two-byte letter becomes
    // a single underscore, since characters are replaced and not bytes.
    qv::testing::ScopedEnv user("USER", "\xff");
    qv::testing::ScopedEnv username("USERNAME", "m\xc3\xbcller");
    EXPECT_EQ(dr::make_launch_prefix(5, 1), "5_1_m_ller");
  }
  qv::testing::ScopedEnv user("USER", std::nullopt);
  qv::testing::ScopedEnv username("USERNAME", std::nullopt);
  EXPECT_EQ(dr::make_launch_prefix(5, 1), "5_1_unknown");
}

TEST(SpillNames, IdsCannotLeaveTheSpillFolder) {
  const std::string& prefix = dr::launch_prefix();
  EXPECT_EQ(dr::jsonl_path("/spill", "ra_1", "node_3"), "/spill/qv_" + prefix + "_ra_1_node_3.jsonl");
  EXPECT_EQ(dr::index_path("/spill", "ra_1", "node_3"), "/spill/qv_" + prefix + "_ra_1_node_3.jsonl.idx");
  // Each dot and slash becomes an underscore: the six characters of "../../" and the joining
  // underscore give the seven before "etc". The hyphen is kept.
  EXPECT_EQ(dr::jsonl_path("/spill", "ra-1", "../../etc/x\xc3\xa9"),
            "/spill/qv_" + prefix + "_ra-1_______etc_x_.jsonl");
  // The prefix must not change between calls. One made anew from the clock would lead to other
  // paths than those already written.
  EXPECT_EQ(dr::launch_prefix(), prefix);
}

// A run's pair lies beside the node's own until it settles under the node's names.
TEST(SpillNames, ARunsPairSettlesUnderTheNodesNames) {
  qv::testing::ScopedTempDir dir;
  // The paths are not const because settle_run_files rewrites both to the node's names, as the
  // checks after it show.
  std::filesystem::path rows = dr::run_jsonl_path(dir.path(), "ra_1", "node_3");
  std::filesystem::path index = dr::run_index_path(dir.path(), "ra_1", "node_3");
  EXPECT_EQ(rows.filename(), "qv_" + dr::launch_prefix() + "_ra_1_node_3.run.jsonl");
  EXPECT_EQ(index.filename(), "qv_" + dr::launch_prefix() + "_ra_1_node_3.run.jsonl.idx");
  EXPECT_TRUE(dr::is_run_file(rows));
  EXPECT_FALSE(dr::is_run_file(dr::jsonl_path(dir.path(), "ra_1", "node_3")));
  // A rows file of the node is there already but no index, so settling has to replace the one and
  // simply put the other in place.
  qv::testing::write_file(dr::jsonl_path(dir.path(), "ra_1", "node_3"), "old\n");
  qv::testing::write_file(rows, "new\n");
  qv::testing::write_file(index, "index");
  ASSERT_TRUE(dr::settle_run_files(rows, index).ok());
  EXPECT_EQ(rows, dr::jsonl_path(dir.path(), "ra_1", "node_3"));
  EXPECT_EQ(index, dr::index_path(dir.path(), "ra_1", "node_3"));
  EXPECT_EQ(qv::testing::read_file(rows), "new\n");
  EXPECT_EQ(qv::testing::read_file(index), "index");
  EXPECT_FALSE(std::filesystem::exists(dr::run_jsonl_path(dir.path(), "ra_1", "node_3")));
}

// The id of a process that has ended.
std::string ended_pid() {
  const pid_t child = ::fork();
  // _exit runs no exit handlers and flushes no stdio buffers, which the child holds as copies of
  // its parent's.
  if (child == 0) ::_exit(0);
  ::waitpid(child, nullptr, 0);
  // Only once waitpid has reaped the child is its id free; until then it remains as a zombie, and
  // a check for the process could still find it.
  return std::to_string(child);
}

TEST(SpillSweep, DeletesOnlyOldFilesOfOtherLaunchesThatHaveEnded) {
  ScopedTempDir dir;
  const std::string own = dr::jsonl_path(dir.path(), "ra_1", "node_1").filename().string();
  const std::string ended = ended_pid();
  // The boundary is exact to the second; repeat if the clock ticked during the attempt.
  for (int attempt = 0; attempt < 3; ++attempt) {
    const uint64_t now = now_seconds();
    // At an age of exactly 604800 seconds a file stays and at 604801 it goes. Both names carry the
    // ended process, so the age alone decides between them.
    const std::string kept = "qv_" + std::to_string(now - 604800) + "_" + ended + "_u_ra_1_node_1.jsonl";
    const std::string old = "qv_" + std::to_string(now - 604801) + "_" + ended + "_u_ra_1_node_1.jsonl.idx";
    // Another window of the user, open for longer than the age: its rows stay.
    const std::string running =
        "qv_" + std::to_string(now - 2 * 604800) + "_" + std::to_string(::getppid()) + "_u_ra_1_node_1.jsonl";
    // The names after the first three each miss the pattern: a time that is no number, a letter
    // before "qv_", another ending, or nothing after the time.
    const std::vector<std::string> left_alone = {
        kept, own, running, "qv_x1_u.jsonl", "xqv_1_u.jsonl", "qv_1_u.jsonl.qv-tmp", "qv_1_u.txt", "qv_1.jsonl"};
    for (const auto& name : left_alone) write_file(dir / name, "");
    write_file(dir / old, "");
    // The plus sign is accepted as part of the number, so this file dates from second 1. Its "u"
    // stands where a process id would and does not keep it from being swept, which makes the
    // second of the two deletions.
    write_file(dir / "qv_+1_u.jsonl", "");

    qv::testing::CapturedStderr err;
    const size_t deleted = dr::sweep_orphan_spill_files(dir.path(), 604800);
    const std::string printed = err.take();
    // If the second has changed, the kept file may have reached 604801 and been swept rightly, so
    // the counts prove nothing.
    if (now_seconds() != now) continue;
    EXPECT_EQ(deleted, 2u);
    EXPECT_EQ(printed, "[spill] swept 2 orphan file(s) older than 604800s from " + dir.path().string() + "\n");
    EXPECT_FALSE(std::filesystem::exists(dir / old));
    EXPECT_FALSE(std::filesystem::exists(dir / "qv_+1_u.jsonl"));
    for (const auto& name : left_alone) EXPECT_TRUE(std::filesystem::exists(dir / name)) << name;
    return;
  }
  FAIL() << "clock kept ticking during the sweep";
}

TEST(SpillSweep, KeepsOwnLaunchAtAnyAgeAndIgnoresMissingFolders) {
  ScopedTempDir dir;
  const auto own = dr::jsonl_path(dir.path(), "ra_1", "node_1");
  write_file(own, "");
  // stoull stops at the first underscore, so "1700000000_42_u" gives 1700000000, the launch time.
  const uint64_t launched = std::stoull(dr::launch_prefix());
  // Older than the launch by a second at least: an age of 0 would sweep anything but its own.
  ASSERT_TRUE(qv::testing::eventually([&] { return now_seconds() > launched; }, std::chrono::seconds(3)));
  // With a limit of 0 the age no longer protects the file, so what keeps it is the prefix of its
  // own launch.
  EXPECT_EQ(dr::sweep_orphan_spill_files(dir.path(), 0), 0u);
  EXPECT_TRUE(std::filesystem::exists(own));

  qv::testing::CapturedStderr err;
  // A missing folder means there is nothing to sweep: the count is 0 and nothing is printed.
  EXPECT_EQ(dr::sweep_orphan_spill_files(dir / "missing", 0), 0u);
  EXPECT_EQ(err.take(), "");
}

TEST(SpillProbe, ProvesTheFolderWritableAndLeavesNoProbe) {
  ScopedTempDir dir;
  ASSERT_TRUE(dr::verify_write_access(dir / "new" / "spill").ok());
  EXPECT_TRUE(std::filesystem::is_directory(dir / "new" / "spill"));
  EXPECT_FALSE(std::filesystem::exists(dir / "new" / "spill" / ".qv_write_test"));

  write_file(dir / "plain", "");
  EXPECT_EQ(dr::verify_write_access(dir / "plain" / "x").error(),
            "Cannot create directory " + (dir / "plain" / "x").string() + ": Not a directory (os error 20)");

  const auto locked = dir / "locked";
  // Mode 0555 lets the folder be listed and entered but nothing be created in it. The superuser is
  // not held back by mode bits, so the probe has to go through run_unprivileged, with its outcome
  // as a string.
  std::filesystem::create_directory(locked);
  ::chmod(locked.c_str(), 0555);
  const std::string outcome = qv::testing::run_unprivileged([&] {
    const auto status = dr::verify_write_access(locked);
    return status.ok() ? std::string("ok") : status.error();
  });
  EXPECT_EQ(outcome, "Directory " + locked.string() + " exists but is not writable: Permission denied (os error 13)");
  EXPECT_FALSE(std::filesystem::exists(locked / ".qv_write_test"));
}

TEST(SpillProbe, LinksPlantedInASharedSpillFolderAreNotFollowed) {
  ScopedTempDir dir;
  write_file(dir / "victim", "precious");
  std::filesystem::create_directory(dir / "spill");
  // Both links stand at names that the probe and the writer are about to create. Following either
  // one would write into the victim, so both calls must fail and its text must stay as it was.
  std::filesystem::create_symlink(dir / "victim", dir / "spill" / ".qv_write_test");
  std::filesystem::create_symlink(dir / "victim", dir / "spill" / "r.jsonl.qv-tmp");
  EXPECT_FALSE(dr::verify_write_access(dir / "spill").ok());
  EXPECT_FALSE(dr::RowFileWriter::create(dir / "spill" / "r.jsonl", dir / "spill" / "r.jsonl.idx").ok());
  EXPECT_EQ(read_file(dir / "victim"), "precious");
}

// Whether a descriptor of this process still refers to the file that was (dev, ino).
bool held_open(dev_t device, ino_t inode) {
  // On Linux each entry here leads to an open file, and stat reaches that file even after its name
  // is deleted. Device and inode therefore identify it where a path no longer can.
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    struct stat info {};
    if (::stat(entry.path().c_str(), &info) == 0 && info.st_dev == device && info.st_ino == inode) return true;
  }
  return false;
}

// The renames that put rows under a node's names (the commit of a write, the settling of a run's
// pair) and the deletion of a node's files drop what lay there: a file is let go once its name is
// gone (freed off the calling thread, never kept open), and a FIFO planted in a shared spill folder
// holds none of them up.
TEST(SpillNames, DroppedFilesAreLetGoAndAPlantedFifoHoldsNothingUp) {
  // One way to drop the rows file of node "n" in the given folder. leaves_new_rows says what must
  // be seen afterwards: a file with "new\n" under the same name, or none.
  struct Road {
    std::string name;
    std::function<qv::Status(const std::filesystem::path&)> drop_own_rows;
    bool leaves_new_rows;
  };
  const std::vector<Road> roads = {
      {"commit",
       [](const std::filesystem::path& dir) {
         return write_rows(dr::jsonl_path(dir, "ra_1", "n"), dr::index_path(dir, "ra_1", "n"), {"new"});
       },
       true},
      {"settle",
       [](const std::filesystem::path& dir) {
         std::filesystem::path rows = dr::run_jsonl_path(dir, "ra_1", "n");
         std::filesystem::path index = dr::run_index_path(dir, "ra_1", "n");
         write_file(rows, "new\n");
         // Eight zero bytes are one index entry, offset 0 for the single row.
         write_file(index, std::string(8, '\0'));
         return dr::settle_run_files(rows, index);
       },
       true},
      {"delete",
       [](const std::filesystem::path& dir) {
         dr::delete_row_files(dr::jsonl_path(dir, "ra_1", "n"), dr::index_path(dir, "ra_1", "n"));
         return qv::success();
       },
       false},
  };
  for (const Road& road : roads) {
    SCOPED_TRACE(road.name);
    ScopedTempDir dir;
    const std::filesystem::path own_rows = dr::jsonl_path(dir.path(), "ra_1", "n");
    // Compares the content where new rows are due, because a file exists under that name before
    // the drop too.
    const auto dropped_as_asked = [&] {
      return road.leaves_new_rows ? read_file(own_rows) == "new\n" : !std::filesystem::exists(own_rows);
    };
    write_file(own_rows, "old\n");
    struct stat old {};
    // Device and inode are noted before the drop, as the name will then belong to another file or
    // to none.
    ASSERT_EQ(::stat(own_rows.c_str(), &old), 0);
    ASSERT_TRUE(road.drop_own_rows(dir.path()).ok());
    EXPECT_TRUE(dropped_as_asked());
    // Polls, since the descriptor may stay open for a moment after the road has returned.
    EXPECT_TRUE(qv::testing::eventually([&] { return !held_open(old.st_dev, old.st_ino); }));

    std::filesystem::remove(own_rows);  // the delete road removed it already
    // Opening a FIFO for reading normally blocks until a writer opens it, so a road that opened
    // whatever lies under the name would hang here.
    ASSERT_EQ(::mkfifo(own_rows.c_str(), 0600), 0);
    // Run on another thread, a hang becomes a failure after ten seconds instead of stalling the
    // test program.
    auto dropped = std::async(std::launch::async, [&] { return road.drop_own_rows(dir.path()).ok(); });
    if (dropped.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
      // The test cannot just return, because the future of std::async waits for its task when
      // destroyed. Opening the FIFO for writing releases a blocked reader, and O_NONBLOCK makes
      // that open fail at once if no reader is there.
      ADD_FAILURE() << "waits for a writer of the FIFO";
      ::close(::open(own_rows.c_str(), O_WRONLY | O_NONBLOCK));  // lets the waiting open go
    }
    EXPECT_TRUE(dropped.get());
    EXPECT_TRUE(dropped_as_asked());
  }
}
}  // namespace
