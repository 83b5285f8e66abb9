/*
 * Checks the disk cache of line indexes: an index is written to a sidecar file, and loading
 * returns it only while the log still matches what the sidecar's header recorded. The fixture
 * gives each test its own log and cache folder through environment variables. Most tests write a
 * log and its sidecar, change one thing, and then look at whether the load hits and which files
 * remain. Others start a second process, to write at the same time or to quit with writes queued,
 * or cover size limits, eviction and the choice of folder.
 */
#include "file_model/index_cache.h"

#include "file_model/file_read_commands.h"
#include "support/scoped.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace qv::index_cache {
namespace {

using qv::file_model::LineIndex;
using qv::testing::ScopedEnv;
using qv::testing::ScopedTempDir;
namespace stdfs = std::filesystem;

// Sets the access and modification times. The change time cannot be set: the system moves it to
// the present on this call, and several tests depend on that.
void set_mtime(const stdfs::path& path, std::int64_t seconds, long nanoseconds = 0) {
  const timespec times[2] = {{seconds, nanoseconds}, {seconds, nanoseconds}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

class IndexCacheTest : public ::testing::Test {
 protected:
  // Each call rewrites the same app.log, so a later call replaces the content of an earlier one.
  stdfs::path log(const std::string& bytes = "abc\ndef\n") {
    auto path = dir_ / "app.log";
    qv::testing::write_file(path, bytes);
    return path;
  }
  // Two lines as offset and length, "abc" at 0 and "def" at 4 after the line feed; the last
  // argument is the longest length. It fits the default log and is not computed from the file.
  LineIndex sample() { return LineIndex::from_packed({{0, 3}, {4, 3}}, 3); }
  stdfs::path root() { return dir_ / "cache" / "qvindex"; }

  ScopedTempDir dir_;
  // The blanks and the tab around the value must be trimmed away, or the cache would not land in
  // root().
  ScopedEnv cache_{"HGT_QV_CACHE_DIR", "  " + (dir_ / "cache").string() + "\t"};
  // Unset, so the default cap holds whatever the caller's environment says.
  ScopedEnv cap_{"HGT_QV_CACHE_MAX_BYTES", std::nullopt};
};

TEST_F(IndexCacheTest, WritesTheDocumentedBytesAndLoadsThem) {
  const auto source = log();
  // One millisecond short of the next second, so a header that rounded instead of cutting would
  // hold 1'700'000'001.
  set_mtime(source, 1'700'000'000, 999'000'000);
  auto written = write(source, sample());
  ASSERT_TRUE(written.ok()) << written.error();
  EXPECT_EQ(written->parent_path(), root());
  // A key of 64 characters and the 8 of ".qvindex".
  EXPECT_EQ(written->filename().string().size(), 64u + 8u);
  const std::string bytes = qv::testing::read_file(*written);
  // A header of 112 bytes, then 12 bytes per line: 8 for the offset and 4 for the length.
  ASSERT_EQ(bytes.size(), 112u + 24u);
  EXPECT_EQ(bytes.substr(0, 8), std::string("QVINDEX\0", 8));
  // Fields such as those at 12, 20 and 28 are not aligned to 8 bytes, so the value is copied out
  // instead of read through a pointer.
  const auto u64_at = [&](std::size_t at) {
    std::uint64_t v;
    std::memcpy(&v, bytes.data() + at, 8);
    return v;
  };
  EXPECT_EQ(u64_at(12), 8u);              // source size
  EXPECT_EQ(u64_at(20), 1'700'000'000u);  // whole seconds
  EXPECT_EQ(u64_at(28), 2u);
  struct stat st {};
  ASSERT_EQ(::stat(source.c_str(), &st), 0);
  EXPECT_EQ(u64_at(48), static_cast<std::uint64_t>(st.st_dev));
  EXPECT_EQ(u64_at(56), static_cast<std::uint64_t>(st.st_ino));
  EXPECT_EQ(u64_at(64), static_cast<std::uint64_t>(st.st_ctim.tv_sec));
  EXPECT_EQ(u64_at(112 + 12), 4u);  // second entry's offset
  auto loaded = try_load(source);
  ASSERT_TRUE(loaded.has_value());
  EXPECT_EQ(loaded->line_count(), 2u);
  EXPECT_EQ(loaded->entry(qv::LineNumber(1)).length(), 3u);
  EXPECT_EQ(loaded->max_line_length(), 3u);
}

// Lines ended by LF, CR LF, nothing, and a CR at the very end come back as they were written.
TEST_F(IndexCacheTest, EveryKindOfLineEndLoadsBackAsWritten) {
  const auto source = log("ab\r\n\nc\rd\n\r\nend\r");
  // Offsets count the line ends and lengths do not: "ab" ends with two bytes, so the next line
  // starts at 4. The lone CR inside "c\rd" belongs to the line, giving length 3, while the CR at
  // the very end of the file is left out of "end".
  const std::vector<std::pair<std::uint64_t, std::uint32_t>> pairs{{0, 2}, {4, 0}, {5, 3}, {9, 0}, {11, 3}};
  ASSERT_TRUE(write(source, LineIndex::from_packed(pairs, 3)).ok());
  const auto loaded = try_load(source);
  ASSERT_TRUE(loaded.has_value());
  std::vector<std::pair<std::uint64_t, std::uint32_t>> read_back;
  loaded->for_each_entry([&](const auto& entry) { read_back.emplace_back(entry.offset_bytes, entry.length_bytes); });
  EXPECT_EQ(read_back, pairs);
}

TEST_F(IndexCacheTest, ValidityFollowsSizeAndWholeSeconds) {
  const auto source = log();
  set_mtime(source, 1'600'000'000, 100);
  ASSERT_TRUE(write(source, sample()).ok());
  set_mtime(source, 1'600'000'000, 900'000'000);  // a touch within the second changes the change time
  EXPECT_FALSE(try_load(source).has_value());
  // Writing again replaces the stale sidecar with one that carries the present times.
  ASSERT_TRUE(write(source, sample()).ok());
  EXPECT_TRUE(try_load(source).has_value());
  set_mtime(source, 1'600'000'001);
  EXPECT_FALSE(try_load(source).has_value());
}

// A file replaced by another of the same size and times (cp -p, rsync -t) is not served the old
// index, whether it is a new file (other inode) or rewritten in place with its times put back.
TEST_F(IndexCacheTest, ReplacedFileOfTheSameSizeAndTimesMisses) {
  const auto source = log();
  set_mtime(source, 1'600'000'000);
  ASSERT_TRUE(write(source, sample()).ok());
  const auto other = dir_ / "other.log";
  qv::testing::write_file(other, "xyz\nuvw\n");
  set_mtime(other, 1'600'000'000);
  // The rename puts a file with another inode under the old name; its size of 8 bytes and its
  // modification time match.
  stdfs::rename(other, source);
  EXPECT_FALSE(try_load(source).has_value());

  ASSERT_TRUE(write(source, sample()).ok());
  ASSERT_TRUE(try_load(source).has_value());
  // Again 8 bytes, but the second line now has 2 characters, so the old index would cut it
  // wrongly. With the modification time put back, the change time still differs.
  qv::testing::write_file(source, "abc\nde\nf");  // in place; only its edges could tell
  set_mtime(source, 1'600'000'000);
  EXPECT_FALSE(try_load(source).has_value());
}

TEST_F(IndexCacheTest, SourceChangedSinceTheScanGetsNoSidecar) {
  const auto source = log("abc\n");
  set_mtime(source, 1'600'000'000);
  struct stat st {};
  ASSERT_EQ(::stat(source.c_str(), &st), 0);
  // Stands for the state of the log when its scan began, while it held 4 bytes.
  const SourceStamp scanned = stamp_of(st).value();
  ASSERT_TRUE(write(source, sample(), scanned).ok());
  // Removes the sidecar just written, so the count of 0 below shows that the refused write added
  // none.
  ASSERT_TRUE(clear_index_cache().ok());
  qv::testing::write_file(source, "abc\ndef\n");
  set_mtime(source, 1'600'000'000);
  // The log has grown to 8 bytes since the stamp. Writing would give an index of the old content a
  // header that matches the new file, and later loads would accept it.
  auto written = write(source, sample(), scanned);
  ASSERT_FALSE(written.ok());
  EXPECT_EQ(written.error(), "the file changed while it was indexed; it is indexed again at its next open");
  EXPECT_EQ(index_cache_stats().value().fileCount, 0u);
  // Without a scan stamp the header takes the values at the write.
  ASSERT_TRUE(write(source, sample()).ok());
  EXPECT_TRUE(try_load(source).has_value());
}

TEST_F(IndexCacheTest, DamagedSidecarsAreMissesAndDeleted) {
  const auto source = log();
  const auto sidecar = write(source, sample()).value();
  const std::string good = qv::testing::read_file(sidecar);
  // Overwrites one line's entry in an intact sidecar, leaving the header and the other entry as
  // they were.
  const auto with_entry = [&](std::size_t entry, std::uint64_t offset, std::uint32_t length) {
    std::string bytes = good;
    std::memcpy(bytes.data() + 112 + 12 * entry, &offset, 8);
    std::memcpy(bytes.data() + 112 + 12 * entry + 8, &length, 4);
    return bytes;
  };
  // The log has 8 bytes and lines at 0 and 4, each 3 long. An entry (4, 9) ends at 13, past the
  // file; (4, 4) fits the file but exceeds the recorded maximum of 3. The first line ends at 3 and
  // a line break takes 1 or 2 bytes, so the next may start at 4 or 5, not 6. A count of all ones
  // times 12 bytes would overflow 64 bits.
  struct Case {
    std::string name;
    std::string bytes;
    bool loads;
    bool kept;  // a stale or intact sidecar stays for the next write to replace
  } cases[] = {
      {"one byte short", good.substr(0, good.size() - 1), false, false},
      {"extra bytes", good + "junk", true, true},
      {"reserved word set", good.substr(0, 40) + std::string(8, '\x7f') + good.substr(48), true, true},
      {"older version", good.substr(0, 8) + std::string("\x01\0\0\0", 4) + good.substr(12), false, false},
      {"other magic", "QVINDEY" + good.substr(7), false, false},
      {"header only", good.substr(0, 111), false, false},
      {"huge line count", good.substr(0, 28) + std::string(8, '\xff') + good.substr(36), false, false},
      {"garbage entries", good.substr(0, 112) + std::string(24, '\x5a'), false, false},
      {"line past the end", with_entry(1, 4, 9), false, false},
      {"lines out of order", with_entry(1, 1, 1), false, false},
      {"first line not at the start", with_entry(0, 1, 2), false, false},
      {"longer than the maximum", with_entry(1, 4, 4), false, false},
      {"a gap no line break leaves", with_entry(1, 6, 2), false, false},
      {"other digest", good.substr(0, 80) + std::string(32, '\0') + good.substr(112), false, true},
  };
  for (const Case& c : cases) {
    // Written anew for each case, because an earlier one may have deleted the file.
    qv::testing::write_file(sidecar, c.bytes);
    EXPECT_EQ(try_load(source).has_value(), c.loads) << c.name;
    EXPECT_EQ(stdfs::exists(sidecar), c.kept) << c.name;
  }
}

// A FIFO where the sidecar or its temporary file belongs neither hangs the open nor the write.
TEST_F(IndexCacheTest, FifoInPlaceOfTheSidecarIsPassedBy) {
  const auto source = log();
  const auto sidecar = sidecar_path(source).value();
  // sidecar_path only computes the name, so the folder has to be made by hand before anything can
  // be planted in it.
  stdfs::create_directories(sidecar.parent_path());
  ASSERT_EQ(::mkfifo(sidecar.c_str(), 0600), 0);
  EXPECT_FALSE(try_load(source).has_value());
  ASSERT_TRUE(write(source, sample()).ok());
  // The write put a regular file in the place of the FIFO.
  EXPECT_TRUE(try_load(source).has_value());

  // Writes go through temporaries created new, so one planted beside the sidecar is never opened.
  auto planted = sidecar;
  planted += ".qv-tmp";
  ASSERT_EQ(::mkfifo(planted.c_str(), 0600), 0);
  EXPECT_TRUE(write(source, sample()).ok());
  EXPECT_TRUE(try_load(source).has_value());
}

// Two windows of one user indexing the same log at once: every write of both processes lands
// whole, and no temporary is left behind.
TEST_F(IndexCacheTest, TwoProcessesWritingOneSidecarAtOnceBothSucceed) {
  const auto source = log();
  constexpr int kWrites = 300;
  // Counts failures instead of asserting, since a failed check in the child would not reach the
  // parent's test result.
  const auto failures = [&] {
    int failed = 0;
    for (int i = 0; i < kWrites; ++i) failed += write(source, sample()).ok() ? 0 : 1;
    return failed;
  };
  const pid_t other = ::fork();
  ASSERT_GE(other, 0);
  // _exit skips the destructors, which would delete the folder the parent still uses. An exit
  // status keeps only 8 bits, so 256 failures would look like 0 without the limit of 100.
  if (other == 0) ::_exit(std::min(failures(), 100));
  // The parent writes before it waits, so that both processes are at work together.
  EXPECT_EQ(failures(), 0);
  int status = 0;
  ASSERT_EQ(::waitpid(other, &status, 0), other);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "writes of the other process that failed";
  EXPECT_TRUE(try_load(source).has_value());
  std::vector<std::string> names;
  for (const auto& entry : stdfs::directory_iterator(root())) names.push_back(entry.path().filename().string());
  // One sidecar and nothing else, however the writes overlapped.
  EXPECT_EQ(names, std::vector<std::string>{sidecar_path(source).value().filename().string()});
}

// A process that quits with sidecar writes queued does not wait for them: the queued ones are
// dropped and the one under way leaves no temporary behind.
TEST_F(IndexCacheTest, QuittingDropsQueuedWritesAndTheirTemporaries) {
  constexpr int kLogs = 8;
  std::vector<std::string> arguments{QV_INDEX_CACHE_QUIT_HELPER};
  for (int i = 0; i < kLogs; ++i) {
    const stdfs::path source = dir_ / ("log" + std::to_string(i) + ".log");
    qv::testing::write_file(source, "abc\n");
    arguments.push_back(source.string());
  }
  // execv needs a list of pointers closed by a null one. They point into `arguments`, which must
  // not change from here on. The list is built before the fork, leaving the child nothing to do
  // but start the helper.
  std::vector<char*> argv;
  argv.reserve(arguments.size() + 1);
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  const pid_t helper = ::fork();
  ASSERT_GE(helper, 0);
  if (helper == 0) {
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(helper, &status, 0), helper);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0);
  int sidecars = 0;
  std::vector<std::string> others;
  // The folder may be missing if the helper quit before its first write began.
  if (stdfs::exists(root())) {
    for (const auto& entry : stdfs::directory_iterator(root())) {
      if (entry.path().extension() == ".qvindex") {
        ++sidecars;
      } else {
        others.push_back(entry.path().filename().string());
      }
    }
  }
  // How many writes finish depends on timing, so any number from 0 to 7 passes.
  EXPECT_LT(sidecars, kLogs) << "quitting waited for the queued writes";
  EXPECT_EQ(others, std::vector<std::string>{}) << "temporaries left behind";
}

TEST_F(IndexCacheTest, EmptyLogGivesHeaderOnlySidecar) {
  const auto source = log("");
  // An empty index has no entries after the header. Loading it must give an index of zero lines,
  // which differs from a miss.
  const auto sidecar = write(source, LineIndex()).value();
  EXPECT_EQ(stdfs::file_size(sidecar), 112u);
  auto loaded = try_load(source);
  ASSERT_TRUE(loaded.has_value());
  EXPECT_EQ(loaded->line_count(), 0u);
}

TEST_F(IndexCacheTest, OversizedIndexIsRefusedBeforeTouchingDisk) {
  qv::file_model::LineIndexBuilder lines;  // of one byte each
  // The smallest count over the cap: 43'690'658 * 12 + 112 = 524'288'008 bytes, while one line
  // fewer gives 524'287'996. Lines of one byte and a line feed start at every second byte.
  for (std::uint64_t line = 0; line < 43'690'658; ++line) lines.push(2 * line, 1, false);
  LineIndex index;
  index.append_blocks(lines.take_blocks(), 1);
  auto written = write(log(), index);
  ASSERT_FALSE(written.ok());
  EXPECT_EQ(written.error(), "sidecar would be 524288008 bytes; cap is 524288000");
  EXPECT_FALSE(stdfs::exists(root()));
}

TEST_F(IndexCacheTest, SymlinkSharesSidecarAndMissingPathKeysByText) {
  const auto source = log();
  stdfs::create_symlink(source, dir_ / "link.log");
  // The link is resolved first, so a log opened by either name uses one sidecar.
  EXPECT_EQ(sidecar_path(dir_ / "link.log").value(), sidecar_path(source).value());
  // A path that does not exist cannot be resolved and is keyed as written, so the extra "." gives
  // another name.
  EXPECT_NE(sidecar_path(dir_ / "gone.log").value(), sidecar_path(dir_ / "." / "gone.log").value());
}

TEST_F(IndexCacheTest, CacheRootFallbacks) {
  {
    // A value of blanks counts as unset, and the folder is then taken from HOME.
    ScopedEnv blank("HGT_QV_CACHE_DIR", "   ");
    ScopedEnv home("HOME", "/home/someone");
    EXPECT_EQ(cache_root().value(), stdfs::path("/home/someone/.harrowgate/.quorvane/cache/qvindex"));
  }
  ScopedEnv unset("HGT_QV_CACHE_DIR", std::nullopt);
  ScopedEnv no_home("HOME", std::nullopt);
  const std::string no_home_text = "could not determine user home directory";
  // With no folder to be found, loading is a plain miss, while writing, statistics and clearing
  // return the error.
  EXPECT_FALSE(try_load(log()).has_value());
  EXPECT_EQ(write(log(), sample()).error(), no_home_text);
  EXPECT_EQ(index_cache_stats().error(), no_home_text);
  EXPECT_EQ(clear_index_cache().error(), no_home_text);
}

TEST_F(IndexCacheTest, MaxBytesParsing) {
  // Blanks around the number and one leading plus are accepted; otherwise only digits count.
  // Anything else falls back to the default, as does a number past the largest 64-bit value,
  // 18446744073709551615. Zero is a valid cap.
  struct Case {
    std::optional<std::string> value;
    std::uint64_t expected;
  } cases[] = {
      {std::nullopt, kDefaultMaxTotalBytes},
      {" 1234 ", 1234},
      {"+77", 77},
      {"0", 0},
      {"-5", kDefaultMaxTotalBytes},
      {"1e9", kDefaultMaxTotalBytes},
      {"10MB", kDefaultMaxTotalBytes},
      {"", kDefaultMaxTotalBytes},
      {"+", kDefaultMaxTotalBytes},
      {"18446744073709551615", 18446744073709551615u},
      {"18446744073709551616", kDefaultMaxTotalBytes},
  };
  for (const Case& c : cases) {
    ScopedEnv env("HGT_QV_CACHE_MAX_BYTES", c.value);
    EXPECT_EQ(max_cache_total_bytes(), c.expected) << c.value.value_or("<unset>");
  }
}

TEST_F(IndexCacheTest, EvictionOldestFirstAndOnlySidecars) {
  stdfs::create_directories(root());
  // Each file has 100 bytes, so the totals below can be counted in files.
  const auto put = [&](const std::string& name, std::int64_t seconds) {
    qv::testing::write_file(root() / name, std::string(100, 'x'));
    set_mtime(root() / name, seconds);
  };
  put("c.qvindex", 300);
  put("a.qvindex", 100);
  put("b.qvindex", 200);
  // These three are older than the sidecars and would go first if eviction counted them, but none
  // has exactly the extension .qvindex; a bare ".qvindex" is a name without an extension.
  put("upper.QVINDEX", 1);
  put("left.qvindex.qv-tmp", 1);
  put(".qvindex", 1);
  EXPECT_EQ(evict_lru(1000).value(), 0u);
  // From 300 bytes, removing a leaves 200 and removing b leaves 100, which is within 150.
  EXPECT_EQ(evict_lru(150).value(), 2u);
  EXPECT_FALSE(stdfs::exists(root() / "a.qvindex"));
  EXPECT_FALSE(stdfs::exists(root() / "b.qvindex"));
  EXPECT_TRUE(stdfs::exists(root() / "c.qvindex"));
  EXPECT_TRUE(stdfs::exists(root() / "upper.QVINDEX"));

  auto stats = qv::file_commands::index_cache_stats().value();
  // The size of c alone, and the default cap of 5 GiB.
  EXPECT_EQ(stats.dump(),
            R"({"dir":")" + root().string() + R"(","fileCount":1,"totalBytes":100,"maxTotalBytes":5368709120})");
  EXPECT_EQ(qv::file_commands::clear_index_cache().value(), 1);
  EXPECT_TRUE(stdfs::exists(root() / "left.qvindex.qv-tmp"));
  EXPECT_TRUE(stdfs::exists(root() / ".qvindex"));
}

TEST_F(IndexCacheTest, ZeroCapDeletesTheNewSidecarToo) {
  ScopedEnv cap("HGT_QV_CACHE_MAX_BYTES", "0");
  // Eviction runs after the write and spares not even the new file. The write still succeeds, so a
  // returned path does not promise that the file exists.
  const auto sidecar = write(log(), sample()).value();
  EXPECT_FALSE(stdfs::exists(sidecar));
}

TEST_F(IndexCacheTest, NoFolderYet) {
  // A cache folder that does not exist counts as an empty one, not as an error.
  EXPECT_EQ(evict_lru(0).value(), 0u);
  EXPECT_EQ(clear_index_cache().value(), 0u);
  EXPECT_EQ(index_cache_stats().value().fileCount, 0u);
}

}  // namespace
}  // namespace qv::index_cache
