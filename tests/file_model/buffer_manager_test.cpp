/*
 * Opens real files in a temporary folder and checks what a buffer manager answers about them:
 * counts, lengths, text, changes on disk and reuse of the stored index. The manager indexes line
 * positions on open, then serves ranges with an exclusive end from a page in memory, a page read
 * ahead, or a direct read. A read can move the page and the read-ahead, so the steps within the
 * paging tests depend on their order. Sidecars are written in the background, so tests that
 * inspect them wait for the queue first.
 */
#include "file_model/buffer_manager.h"

#include "file_model/index_cache.h"
#include "file_model/line_lengths_encoding.h"
#include "support/scoped.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <iomanip>
#include <limits>

namespace qv::file_model {
namespace {

using qv::testing::ScopedEnv;
using qv::testing::ScopedTempDir;

// Plain integers make pages easy to compare and print; the end is exclusive.
std::pair<std::uint64_t, std::uint64_t> range(const PageBuffer& page) {
  return {page.start_line.value, page.end_line.value};
}

// The lengths of the page's data route answer, read as the page reads them.
std::vector<std::uint16_t> decode_line_lengths(const std::string& encoded, std::size_t count) {
  // The last byte names the form. One form holds two bytes per line. The other holds one byte per
  // line, followed by a two-byte entry for each line whose byte is 255. Lengths 3 and 300 in that
  // form are 3, 255, 0x2C, 0x01 and then the form byte.
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(encoded.data());
  // Low byte first. The bytes widen to int before the shift, so the high byte is not lost.
  const auto u16_at = [bytes](std::size_t at) { return static_cast<std::uint16_t>(bytes[at] | bytes[at + 1] << 8); };
  std::vector<std::uint16_t> lengths(count);
  if (bytes[encoded.size() - 1] == static_cast<std::uint8_t>(LineLengthsForm::kTwoByte)) {
    EXPECT_EQ(encoded.size(), 2 * count + 1);
    for (std::size_t line = 0; line < count; ++line) lengths[line] = u16_at(2 * line);
    return lengths;
  }
  // The two-byte entries begin right after the one-byte column and are taken in line order.
  std::size_t at = count;
  for (std::size_t line = 0; line < count; ++line) {
    lengths[line] = bytes[line];
    // 255 is a marker here, so a line of exactly 255 bytes also needs a two-byte entry.
    if (bytes[line] == 255) {
      lengths[line] = u16_at(at);
      at += 2;
    }
  }
  // The one extra byte is the form byte; equality shows that no entry was left over or missing.
  EXPECT_EQ(at + 1, encoded.size());
  return lengths;
}

// Gives each test its own folder and points the index cache into it, so that no sidecar from
// another test or from the user's own cache is picked up.
class BufferManagerTest : public ::testing::Test {
 protected:
  // Sidecar writes still queued would recreate the removed temporary folder.
  void TearDown() override { qv::index_cache::wait_for_background_writes(); }
  std::filesystem::path write(const std::string& name, const std::string& bytes) {
    auto path = dir_ / name;
    qv::testing::write_file(path, bytes);
    return path;
  }
  std::unique_ptr<BufferManager> open(const std::filesystem::path& path) {
    auto manager = BufferManager::open("id", path);
    EXPECT_TRUE(manager.ok()) << manager.error();
    return std::move(manager).value();
  }
  // Each line holds its own number, so the text returned shows which line was really read. The
  // stream closes on return, so the file is complete before the caller opens it.
  std::filesystem::path numbered(std::uint64_t lines) {
    std::ofstream out(dir_ / "numbered.log", std::ios::binary);
    for (std::uint64_t i = 0; i < lines; ++i) out << i << '\n';
    return dir_ / "numbered.log";
  }

  // Must stay declared before cache_, whose initialiser uses the folder's path; members are also
  // destroyed in reverse, so the folder goes last.
  ScopedTempDir dir_;
  ScopedEnv cache_{"HGT_QV_CACHE_DIR", (dir_ / "cache").string()};
};

TEST_F(BufferManagerTest, EmptyFile) {
  auto manager = open(write("empty.log", ""));
  EXPECT_EQ(manager->metadata().lineCount, 0u);
  EXPECT_EQ(manager->metadata().maxLineLength, 0u);
  EXPECT_TRUE(manager->holds_file_descriptor());
  // Asking past the end of a file without lines is a success with nothing in it.
  EXPECT_TRUE(manager->get_lines(LineNumber(0), LineNumber(10)).value().empty());
}

TEST_F(BufferManagerTest, LineEndsReadBack) {
  // Text and length can differ: the length leaves out one CR before the LF, while reading strips
  // the whole run of them. "abc\r\r\n" thus reads as "abc" with length 4. A CR inside a line
  // neither ends it nor is removed.
  struct Case {
    std::string bytes;
    std::string text;
    std::uint16_t length;
  } cases[] = {{"abc\r\n", "abc", 3}, {"abc\r\r\n", "abc", 4}, {"abc\r", "abc", 3}, {"a\rb\n", "a\rb", 3}};
  for (const Case& c : cases) {
    auto manager = open(write("one.log", c.bytes));
    auto lines = manager->read_lines_direct(LineNumber(0), LineNumber(5)).value();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].text, c.text);
    EXPECT_EQ(manager->line_lengths(), std::vector<std::uint16_t>{c.length});
  }
}

// Lengths are taken many lines a step within a block; each must still come out as its own line's
// length: CR LF or LF ends, empty and over-long lines, at a block's edges and a last line without
// a line feed.
TEST_F(BufferManagerTest, LineLengthsOfEveryLineAcrossBlocks) {
  constexpr std::size_t kLines = 10'000;  // past the first two blocks of 4,096 and 8,192 lines
  std::string bytes;
  std::vector<std::uint16_t> expected;
  for (std::size_t i = 0; i < kLines; ++i) {
    // Lengths run from 0 to 299, so they fall on both sides of 255, where the compact encoding
    // needs its longer entries.
    std::size_t length = (i * 37) % 300;
    if (i % 13 == 0) length = 0;
    // Comes after the rule for empty lines, because 4,095 is a multiple of 13 and would otherwise
    // end up empty. These lines sit on both sides of the first block edge and inside the second
    // block.
    if (i == 4'095 || i == 4'096 || i == 5'003) length = 70'000 + i;
    bytes += std::string(length, 'x');
    if (i + 1 < kLines) bytes += i % 3 == 0 ? "\r\n" : "\n";
    // Lengths are stored in 16 bits and stop at 65,535 instead of wrapping: 74,095 would otherwise
    // turn into 8,559.
    expected.push_back(static_cast<std::uint16_t>(std::min<std::size_t>(length, 65'535)));
  }
  auto manager = open(write("lengths.log", bytes));
  ASSERT_EQ(manager->metadata().lineCount, kLines);
  EXPECT_EQ(manager->line_lengths(), expected);
  // Ranges that start and end inside blocks, on their edges and at the last line.
  for (const auto& [start, end] : std::vector<std::pair<std::size_t, std::size_t>>{
           {0, 1}, {3, 4'095}, {4'095, 4'097}, {4'090, 10'000}, {5'000, 5'009}, {9'990, kLines}}) {
    std::vector<std::uint16_t> range(end - start);
    // The lengths go into the caller's buffer as two bytes per line, so it must hold 2 * (end -
    // start) bytes.
    manager->write_line_lengths(LineNumber(start), LineNumber(end), reinterpret_cast<char*>(range.data()));
    EXPECT_EQ(range, std::vector<std::uint16_t>(expected.begin() + start, expected.begin() + end))
        << start << "-" << end;
    // The encoded form of the same range must decode to the same lengths, whichever of the two
    // forms the encoder picks.
    EXPECT_EQ(decode_line_lengths(encode_line_lengths(*manager, LineNumber(start), LineNumber(end)), end - start),
              range)
        << start << "-" << end;
  }
}

TEST_F(BufferManagerTest, LinesLongerThanOneReadBlock) {
  const std::string long_line(300'000, 'x');
  // Mixes LF, CR LF and an unterminated end around the long lines, and puts a two-byte character
  // at the end of one, so joining the blocks must not lose or split bytes.
  auto manager = open(write("long.log", "a\n" + long_line + "\r\n" + long_line + "\xC3\xA9\nnext"));
  auto lines = manager->read_lines_direct(LineNumber(0), LineNumber(9)).value();
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[1].text, long_line);
  EXPECT_EQ(lines[2].text, long_line + "\xC3\xA9");
  EXPECT_EQ(lines[3].text, "next");
  EXPECT_EQ(manager->get_lines(LineNumber(1), LineNumber(2)).value().at(0).text.size(), 300'000u);
}

TEST_F(BufferManagerTest, FileShrunkAfterOpenGivesFewerLines) {
  const auto path = write("shrink.log", "one\ntwo\nthree\n");
  auto manager = open(path);
  qv::testing::write_file(path, "one\n");
  // The index still lists three lines, but just four bytes are left to read; the missing lines are
  // dropped without an error.
  EXPECT_EQ(manager->read_lines_direct(LineNumber(0), LineNumber(3)).value().size(), 1u);
}

// A page read while the log was cut short is not kept: once the log is whole again, its lines are.
TEST_F(BufferManagerTest, PageCutShortByAShrunkFileIsReadAgain) {
  const auto path = numbered(12);
  const std::string whole = qv::testing::read_file(path);
  OpenOptions small_pages;
  small_pages.page_size = 4;
  small_pages.preload_margin = 1;
  auto opened = BufferManager::open("id", path, small_pages);
  ASSERT_TRUE(opened.ok()) << opened.error();
  BufferManager& manager = **opened;
  qv::testing::write_file(path, "0\n1\n2\n3\n4\n5\n6\n7\n8\n");
  EXPECT_EQ(manager.get_lines(LineNumber(8), LineNumber(10)).value().size(), 1u);
  qv::testing::write_file(path, whole);
  // The same request must reach the file again; had the short page been kept, this would still
  // give one line.
  const auto lines = manager.get_lines(LineNumber(8), LineNumber(10)).value();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1].text, "9");
}

TEST_F(BufferManagerTest, InvalidUtf8IsReplacedInEveryReadPath) {
  // One bad byte in the first page and one past it; lengths stay the indexed byte counts.
  std::string bytes = "caf\xE9 latin-1\r\n";
  // These lines push the second bad line to index 20,003, beyond the first page of 20,000 lines.
  // The total is 1 + 20,002 + 2 = 20,005.
  for (int i = 0; i < 20'002; ++i) bytes += "ok\n";
  bytes += "bad \xFF\xC3 here\nlast\n";
  auto manager = open(write("bad.log", bytes));
  EXPECT_EQ(manager->metadata().lineCount, 20'005u);
  // Counts the bytes in the file, where the bad byte is one; its replacement takes three in UTF-8,
  // so the returned text is 14 bytes long.
  EXPECT_EQ(manager->line_lengths().front(), 12u);
  EXPECT_EQ(manager->get_lines(LineNumber(0), LineNumber(1)).value().at(0).text, "caf\uFFFD latin-1");
  const auto direct = manager->read_lines_direct(LineNumber(20'003), LineNumber(20'005)).value();
  ASSERT_EQ(direct.size(), 2u);
  // Two bad bytes in a row give two replacement characters: 0xFF is never valid, and 0xC3 lacks
  // its second byte.
  EXPECT_EQ(direct[0].text, "bad \uFFFD\uFFFD here");
  EXPECT_EQ(direct[1].text, "last");
  EXPECT_EQ(manager->get_lines(LineNumber(20'003), LineNumber(20'004)).value().at(0).text, "bad \uFFFD\uFFFD here");
  EXPECT_EQ(manager->get_lines_with_meta(LineNumber(0), LineNumber(1)).value().at(0).text, "caf\uFFFD latin-1");
  EXPECT_TRUE(manager->holds_file_descriptor());
}

TEST(LineReadTest, LinesOverTheCapAreCutWithANoteAndTheReadGoesOn) {
  ScopedTempDir dir;
  const auto path = dir / "cut.log";
  // A 3-byte character straddles the cap of 8: the cut backs up to its start.
  qv::testing::write_file(path, "short\n1234567\xE2\x82\xACtail\nabcdefghij\r\n" + std::string(600'000, 'z') + "\nend");
  auto file = qv::file_reader::open_read_only(path).value();
  // Offset and length of each line without its line end. The third starts at 21 and has 10 bytes,
  // and CR LF takes two more, so the fourth starts at 33.
  std::vector<std::pair<std::uint64_t, std::uint32_t>> pairs{{0, 5}, {6, 14}, {21, 10}, {33, 600'000}, {600'034, 3}};
  const LineIndex index = LineIndex::from_packed(pairs, 600'000);
  qv::file_reader::LineArena arena;
  const std::uint64_t size = std::filesystem::file_size(path);
  ASSERT_TRUE(qv::file_reader::read_lines(file, index, size, LineNumber(0), LineNumber(5), arena, 8).ok());
  ASSERT_EQ(arena.line_count(), 5u);
  const std::string note = qv::file_reader::cut_line_note(8);
  EXPECT_EQ(arena.text(0), "short");
  // The character covers bytes 7 to 9 of the line, so a cut at 8 would split it; only the seven
  // bytes before it are kept.
  EXPECT_EQ(arena.text(1), "1234567" + note);
  EXPECT_EQ(arena.text(2), "abcdefgh" + note);
  EXPECT_EQ(arena.text(3), "zzzzzzzz" + note);
  EXPECT_EQ(arena.text(4), "end");
  EXPECT_EQ(arena.first_cut, LineNumber(1));
  EXPECT_LT(arena.bytes.capacity(), 2'000'000u) << "a long line is skipped, not held";
}

// Peak resident memory since the last reset, in bytes.
std::uint64_t peak_rss_bytes() {
  // The kernel gives this value in units of 1,024 bytes. The number is parsed up to the unit that
  // follows it, and 0 is returned when the entry is not there.
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stoull(line.substr(6)) * 1024;
  }
  return 0;
}

TEST_F(BufferManagerTest, GiantSparseLineOpensInBoundedMemory) {
  // 4.5 GB of zero bytes without a line break, then one short line: the length does not fit 32 bits.
  constexpr std::uint64_t kGiant = 4'500'000'000;
  const auto path = dir_ / "giant.log";
  {
    std::ofstream out(path, std::ios::binary);
    // Seeking beyond the end before writing leaves a hole that reads as zeros, so on a file system
    // with sparse files this takes hardly any disk space.
    out.seekp(static_cast<std::streamoff>(kGiant));
    out << "\ntail\n";
  }
  std::ofstream("/proc/self/clear_refs") << "5";  // resets the peak to the current size
  // Taken after the reset, so that a higher peak from earlier tests cannot hide what this open
  // uses.
  const std::uint64_t before = peak_rss_bytes();
  auto manager = open(path);
  ASSERT_TRUE(manager);
  EXPECT_LT(peak_rss_bytes() - before, 512ull << 20);

  EXPECT_EQ(manager->metadata().lineCount, 2u);
  EXPECT_EQ(manager->metadata().maxLineLength, std::numeric_limits<std::uint32_t>::max()) << "saturated, not wrapped";
  // The second line starts after the zeros and one line feed, at 4,500,000,001, which is beyond 32
  // bits; offsets must therefore be kept wider than the saturated length.
  EXPECT_EQ(manager->index().entry(LineNumber(1)).offset().value, kGiant + 1);
  EXPECT_EQ(manager->line_lengths(), (std::vector<std::uint16_t>{65535, 4}));
  // A page read cuts the giant line at the page cap and adds a note, so the lines after it remain
  // reachable.
  const auto page = manager->get_lines(LineNumber(0), LineNumber(2)).value();
  ASSERT_EQ(page.size(), 2u);
  EXPECT_EQ(page[0].text, std::string(qv::file_reader::kPageLineCap, '\0') +
                              qv::file_reader::cut_line_note(qv::file_reader::kPageLineCap));
  EXPECT_EQ(page[1].text, "tail");
  // A direct read does not cut: it refuses a line over its cap, so callers never take shortened
  // text for the whole line.
  EXPECT_EQ(manager->read_lines_direct(LineNumber(0), LineNumber(1)).error(),
            "Line 0 too large to read into memory (over the cap of 104857600 bytes / 100 MiB).");
  EXPECT_EQ(manager->read_lines_direct(LineNumber(1), LineNumber(2)).value().at(0).text, "tail");
}

TEST_F(BufferManagerTest, PageAndReadAheadTrace) {
  auto manager = open(numbered(100'000));
  using R = std::pair<std::uint64_t, std::uint64_t>;
  EXPECT_EQ(range(manager->page()), R(0, 20'000));

  EXPECT_EQ(manager->get_lines(LineNumber(0), LineNumber(100)).value().size(), 100u);
  EXPECT_FALSE(manager->preloaded().has_value());

  auto near_end = manager->get_lines(LineNumber(19'600), LineNumber(19'700)).value();
  EXPECT_EQ(near_end.front().text, "19600");
  ASSERT_TRUE(manager->preloaded().has_value());
  EXPECT_EQ(range(*manager->preloaded()), R(20'000, 40'000));

  // The page read ahead now becomes the current one. As the request lies at its front, the
  // neighbour read ahead next is the page before it.
  auto next = manager->get_lines(LineNumber(20'000), LineNumber(20'100)).value();
  EXPECT_EQ(next.front().text, "20000");
  EXPECT_EQ(range(manager->page()), R(20'000, 40'000));
  ASSERT_TRUE(manager->preloaded().has_value());
  EXPECT_EQ(range(*manager->preloaded()), R(0, 20'000));

  // A jump centres the new page on the request: its middle is 50,050, and 10,000 lines on either
  // side give 40,050 to 60,050. Both edges are far away, so nothing is read ahead. These lines are
  // short, and the jump still loads a whole page.
  auto far = manager->get_lines(LineNumber(50'000), LineNumber(50'100)).value();
  EXPECT_EQ(far.front().line_number, LineNumber(50'000));
  EXPECT_EQ(range(manager->page()), R(40'050, 60'050));
  EXPECT_FALSE(manager->preloaded().has_value());

  // A request wider than a page is cut around its middle, 25,000, and so begins at 15,000 instead
  // of the asked 0. Callers have to go by the line numbers returned, not by what they asked for.
  auto wide = manager->get_lines(LineNumber(0), LineNumber(50'000)).value();
  ASSERT_EQ(wide.size(), 20'000u);
  EXPECT_EQ(wide.front().text, "15000");
  EXPECT_EQ(wide.back().text, "34999");

  // A start at the line count and an empty range both succeed with no lines, and the direct read
  // clips an end beyond the file.
  EXPECT_TRUE(manager->get_lines(LineNumber(100'000), LineNumber(100'010)).value().empty());
  EXPECT_TRUE(manager->get_lines(LineNumber(10), LineNumber(10)).value().empty());
  EXPECT_EQ(manager->read_lines_direct(LineNumber(99'990), LineNumber(200'000)).value().size(), 10u);
}

TEST_F(BufferManagerTest, JumpReadsOnlyAroundTheAskedLines) {
  // 100-byte lines: a whole page would be 2 MB, the jump's window is 1,100 lines.
  constexpr std::uint64_t kLineBytes = 100;
  {
    std::ofstream out(dir_ / "wide.log", std::ios::binary);
    // Padding to 99 digits plus the line feed makes each line exactly 100 bytes, so bytes read
    // convert directly into lines.
    for (std::uint64_t i = 0; i < 100'000; ++i) out << std::setw(kLineBytes - 1) << std::setfill('0') << i << '\n';
  }
  auto manager = open(dir_ / "wide.log");
  using R = std::pair<std::uint64_t, std::uint64_t>;
  // The counter also includes reads made while opening, so only differences between two readings
  // are compared.
  std::uint64_t before = manager->bytes_read();
  auto jump = manager->get_lines(LineNumber(70'000), LineNumber(70'100)).value();
  ASSERT_EQ(jump.size(), 100u);
  EXPECT_EQ(std::stoull(jump.front().text), 70'000u);
  EXPECT_EQ(std::stoull(jump.back().text), 70'099u);
  // The window is the request with 500 lines on each side: 500 + 100 + 500 = 1,100 lines, or
  // 110,000 bytes.
  EXPECT_EQ(range(manager->page()), R(69'500, 70'600));
  EXPECT_EQ(manager->bytes_read() - before, 1'100 * kLineBytes);

  // Moving inside the window reads nothing, not even ahead.
  before = manager->bytes_read();
  EXPECT_EQ(manager->get_lines(LineNumber(69'550), LineNumber(69'650)).value().size(), 100u);
  EXPECT_EQ(manager->bytes_read(), before);
  EXPECT_FALSE(manager->preloaded().has_value());

  // Scrolling on past its edge loads a whole page centred on the request, which reads ahead again.
  auto on = manager->get_lines(LineNumber(70'550), LineNumber(70'650)).value();
  EXPECT_EQ(std::stoull(on.front().text), 70'550u);
  // The middle of the request is 70,600, so the page reaches 10,000 lines to each side of it.
  EXPECT_EQ(range(manager->page()), R(60'600, 80'600));
  manager->get_lines(LineNumber(80'200), LineNumber(80'300)).value();
  ASSERT_TRUE(manager->preloaded().has_value());
  // The page read ahead is clipped at the end of the file and holds 19,400 lines instead of
  // 20,000.
  EXPECT_EQ(range(*manager->preloaded()), R(80'600, 100'000));

  // A jump wider than a page is cut to the page centred on it, as any request is.
  auto wide = manager->get_lines(LineNumber(0), LineNumber(30'000)).value();
  ASSERT_EQ(wide.size(), 20'000u);
  // The middle of the request is 15,000, so the page starts 10,000 lines earlier.
  EXPECT_EQ(std::stoull(wide.front().text), 5'000u);
}

// A log that only grew, or was only touched, still holds the lines indexed at its open; one that
// shrank, was replaced, or had its indexed bytes rewritten does not. Every later check reports
// the change again.
TEST_F(BufferManagerTest, GrowthIsToldFromChangeOnDisk) {
  const std::string text = "one\ntwo\nthree";  // unterminated: what is appended continues the line
  // The text is 13 bytes and the appended part 11, so the growth case expects 13 and 24.
  const auto n = static_cast<std::uint64_t>(text.size());
  // Moves the modification time by a clear step, so the result does not depend on how finely the
  // file system records time.
  const auto later = [](const std::filesystem::path& path) {
    std::filesystem::last_write_time(path, std::filesystem::last_write_time(path) + std::chrono::seconds(10));
  };
  struct Case {
    const char* name;
    std::function<void(const std::filesystem::path&)> change;
    // Holds the size at open, the size now, and whether the file merely grew; empty means that the
    // indexed lines still stand.
    std::optional<FileChange> expected;
  };
  const Case cases[] = {
      {"grew", [](const auto& path) { std::ofstream(path, std::ios::app) << " more\nfour\n"; },
       FileChange{n, n + 11, true}},
      {"touched", later, std::nullopt},
      {"shrank", [](const auto& path) { std::filesystem::resize_file(path, 8); }, FileChange{n, 8, false}},
      {"replaced",
       [&](const auto& path) {
         // Writing beside the log and renaming over it puts a different file under the same path,
         // which counts as a change even though the text and size are equal.
         qv::testing::write_file(path.string() + ".new", text);
         std::filesystem::rename(path.string() + ".new", path);
       },
       FileChange{n, n, false}},
      {"rewritten in place",
       [&](const auto& path) {
         // Opening for both reading and writing keeps the old content, so three bytes are
         // overwritten and the size stays 13; size alone cannot show this change.
         std::ofstream(path, std::ios::in | std::ios::out) << "ONE";
         later(path);  // a time of its own, as a rewrite after the open has
       },
       FileChange{n, n, false}},
  };
  for (const Case& c : cases) {
    const auto path = write(std::string(c.name) + ".log", text);
    auto manager = open(path);
    c.change(path);
    // Checked twice because the first check must not take the new state as its baseline and then
    // report nothing.
    for (int i = 0; i < 2; ++i) EXPECT_EQ(manager->check_file_changed_on_disk().value(), c.expected) << c.name;
    const bool same_lines = !c.expected || c.expected->only_grew;
    // The descriptor is given up once the lines no longer match, so later reads cannot mix the old
    // index with other content.
    EXPECT_EQ(manager->holds_file_descriptor(), same_lines) << c.name;
    EXPECT_EQ(require_indexed_lines_on_disk(*manager).ok(), same_lines) << c.name;
    if (!same_lines) continue;
    // Only the indexed bytes are read, also by a reader sharing the index.
    const std::vector<LineDescriptor> indexed{{"one", LineNumber(0)}, {"two", LineNumber(1)}, {"three", LineNumber(2)}};
    // After the growth the last line on disk is "three more", but the index ends it at "three",
    // and the appended "four" is not a line yet.
    EXPECT_EQ(manager->read_lines_direct(LineNumber(0), LineNumber(9)).value(), indexed) << c.name;
    auto sharing = manager->reader_sharing_index();
    EXPECT_EQ(sharing->metadata(), manager->metadata());
    EXPECT_EQ(sharing->get_lines(LineNumber(0), LineNumber(9)).value(), indexed) << c.name;
  }
  const auto path = write("gone.log", text);
  auto manager = open(path);
  std::filesystem::remove(path);
  // A path that is gone is an error of its own, not reported as a file that shrank to nothing.
  auto missing = manager->check_file_changed_on_disk();
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "Failed to stat file: No such file or directory (os error 2)");
}

// A sidecar whose header checks out but whose table is garbage, or a replaced file of the same
// size and times, opens with the file's own lines, and the sidecar is written anew.
TEST_F(BufferManagerTest, UntrustworthySidecarsAreIndexedAgain) {
  const auto path = numbered(1000);
  // Opened just to have the index stored; the manager is dropped at once, and the wait below
  // ensures that the sidecar is on disk before it is read.
  open(path);
  qv::index_cache::wait_for_background_writes();
  const auto sidecar = qv::index_cache::sidecar_path(path).value();
  std::string bytes = qv::testing::read_file(sidecar);
  // The first 112 bytes stay as they are and the rest is overwritten, so the damage can be noticed
  // only from the table. The check also keeps the fill within the string.
  ASSERT_GT(bytes.size(), 112u);
  std::fill(bytes.begin() + 112, bytes.end(), '\x7f');
  qv::testing::write_file(sidecar, bytes);
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  const auto lines_read = [&] {
    auto manager = open(path);
    EXPECT_EQ(manager->metadata().lineCount, 1000u);
    return manager->get_lines(LineNumber(998), LineNumber(1000)).value();
  };
  auto lines = lines_read();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].text, "998");
  qv::index_cache::wait_for_background_writes();
  // Loading works again, which shows that the damaged sidecar was replaced and not merely passed
  // over.
  EXPECT_TRUE(qv::index_cache::try_load(path).has_value());

  // The same size and modification time, other lines: as `cp -p` leaves a replaced log.
  const auto other = dir_ / "other.log";
  {
    std::ofstream out(other, std::ios::binary);
    for (std::uint64_t i = 0; i < 1000; ++i) out << (i % 2 ? "ab\n" : "\n");
  }
  // The 1,000 short lines take 2,000 bytes. Extending the file to the original's 3,890 adds zeros
  // without a line feed, which form one more line, so the right count differs from the 1,000 that
  // a stale sidecar would give.
  std::filesystem::resize_file(other, std::filesystem::file_size(path));
  // The first entry is the access time and the second the modification time; both take the value
  // saved before the log was replaced.
  const timespec times[2] = {st.st_mtim, st.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, other.c_str(), times, 0), 0);
  std::filesystem::rename(other, path);
  auto replaced = open(path);
  EXPECT_NE(replaced->metadata().lineCount, 1000u);
}

TEST_F(BufferManagerTest, ReleaseClosesAndNextReadReopens) {
  auto manager = open(numbered(30'000));
  manager->release_pinned_resources();
  EXPECT_FALSE(manager->holds_file_descriptor());
  // Releasing closes the file but keeps the page, so lines within the first 20,000 are answered
  // without opening it again.
  EXPECT_EQ(manager->get_lines(LineNumber(0), LineNumber(5)).value().size(), 5u);  // from the page
  EXPECT_FALSE(manager->holds_file_descriptor());
  EXPECT_EQ(manager->get_lines(LineNumber(25'000), LineNumber(25'005)).value().at(0).text, "25000");
  EXPECT_TRUE(manager->holds_file_descriptor());
}

TEST_F(BufferManagerTest, RefusesWhatIsNotARegularFile) {
  const auto fifo = dir_ / "pipe";
  // Opening a pipe for reading normally blocks until a writer appears, and none does here, so the
  // refusal must come without such a wait.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  for (const auto& path : {fifo, dir_.path()}) {
    auto manager = BufferManager::open("id", path);
    ASSERT_FALSE(manager.ok());
    EXPECT_EQ(manager.error(), "Not a regular file: " + path.string() + " (only regular files can be opened as logs)");
  }
  auto missing = BufferManager::open("id", dir_ / "nope.log");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "Failed to read file metadata: No such file or directory (os error 2)");
}

TEST_F(BufferManagerTest, LinesWithMetaDecorateStoredLines) {
  auto manager = open(write("meta.log", "abcdef\nxyz\n"));
  manager->set_line_meta(LineNumber(0),
                         {qv::line_meta::Replace{1, 3, "WXYZ"}, qv::line_meta::Decorate{4, 6, {}, "#0f0", false}});
  auto lines = manager->get_lines_with_meta(LineNumber(0), LineNumber(2)).value();
  ASSERT_EQ(lines.size(), 2u);
  // Bytes 1 to 3, "bc", give way to four characters, so the text grows by two.
  EXPECT_EQ(lines[0].text, "aWXYZdef");
  // Decoration positions refer to the stored line and are moved with the text: the start at 4 lies
  // behind the replacement and shifts by 4 - 2 = 2 to 6.
  EXPECT_EQ(lines[0].decorations.at(0).start, 6u);
  // A line without stored metadata still appears in the answer, unchanged and with no decorations.
  EXPECT_EQ(lines[1], (qv::line_meta::LineWithMeta{LineNumber(1), "xyz", {}}));
}

}  // namespace
}  // namespace qv::file_model
