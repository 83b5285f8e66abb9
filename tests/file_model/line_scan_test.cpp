#include "file_model/line_scan.h"

#include "support/scoped.h"
#include "text/utf8.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <limits>
#include <optional>
#include <random>
#include <stdexcept>

namespace qv::file_model {
namespace {

using Pairs = std::vector<std::pair<std::uint64_t, std::uint32_t>>;

Pairs pairs_of(const LineIndex& index) {
  Pairs out;
  for (std::uint64_t i = 0; i < index.line_count(); ++i) {
    const LineIndexEntry& e = index.entry(LineNumber(i));
    out.emplace_back(e.offset().value, e.length());
  }
  return out;
}

// The index a byte-at-a-time reading gives: a line ends at LF, less one CR before it, or at the end.
Pairs lines_read_bytewise(const std::string& bytes) {
  Pairs out;
  std::uint64_t start = 0;
  const auto end_line = [&](std::uint64_t end) {
    const std::uint64_t length = end - start - (end > start && bytes[end - 1] == '\r' ? 1 : 0);
    out.emplace_back(start, static_cast<std::uint32_t>(length));
  };
  for (std::uint64_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] != '\n') continue;
    end_line(i);
    start = i + 1;
  }
  if (start < bytes.size()) end_line(bytes.size());
  return out;
}

class ScanFixture : public ::testing::Test {
 protected:
  LineIndex scan(const std::string& bytes, const ScanOptions& options = {}, const ProgressReporter& report = {}) {
    const auto path = dir_ / "log.txt";
    qv::testing::write_file(path, bytes);
    const int fd = ::open(path.c_str(), O_RDONLY);
    auto index = scan_line_index(fd, bytes.size(), report, options);
    ::close(fd);
    EXPECT_TRUE(index.ok()) << index.error();
    return std::move(index).value();
  }
  qv::testing::ScopedTempDir dir_;
};

TEST_F(ScanFixture, LineEndTable) {
  struct Case {
    std::string bytes;
    Pairs lines;
    std::uint32_t max;
  } cases[] = {
      {"", {}, 0},
      {"abc\n", {{0, 3}}, 3},
      {"abc\r\n", {{0, 3}}, 3},
      {"abc\r\r\n", {{0, 4}}, 4},
      {"abc\r", {{0, 3}}, 3},
      {"a\rb\n", {{0, 3}}, 3},
      {"abc\nde", {{0, 3}, {4, 2}}, 3},
      {"\n\n", {{0, 0}, {1, 0}}, 0},
      {"\r\n", {{0, 0}}, 0},
  };
  for (const Case& c : cases) {
    const LineIndex index = scan(c.bytes);
    EXPECT_EQ(pairs_of(index), c.lines) << qv::text::debug_quote(c.bytes);
    EXPECT_EQ(index.max_line_length(), c.max);
  }
}

TEST_F(ScanFixture, SegmentsAndBlockEdgesGiveTheSequentialAnswer) {
  // Lines of random lengths with CR LF, lone CRs and a CR right at many block edges.
  std::mt19937 random(7);
  std::string bytes;
  for (int i = 0; i < 3000; ++i) {
    bytes.append(random() % 40, 'x');
    if (random() % 5 == 0) bytes += "\r";
    if (random() % 3 == 0) bytes += "y";
    bytes += random() % 2 ? "\r\n" : "\n";
  }
  // Over 64 KiB, so that the line feeds are looked for in more than one piece of a block.
  while (bytes.size() < (std::size_t{80} << 10)) bytes += bytes;
  bytes += "tail\r";
  const LineIndex sequential = scan(bytes, {.threads = 1});
  EXPECT_EQ(pairs_of(sequential), lines_read_bytewise(bytes));
  for (std::size_t block : {7u, 64u, 4096u}) {
    const LineIndex parallel = scan(bytes, {.threads = 5, .min_segment_bytes = 1, .block_bytes = block});
    EXPECT_EQ(pairs_of(parallel), pairs_of(sequential)) << block;
    EXPECT_EQ(parallel.max_line_length(), sequential.max_line_length());
  }
  EXPECT_EQ(sequential.entry(LineNumber(sequential.line_count() - 1)).length(), 4u);
}

TEST_F(ScanFixture, LinesOverTwoGibibytesApartGoToBlocksOfTheirOwn) {
  // A line starting 3 GiB past the one before it cannot share that line's block; the gap is a hole.
  constexpr std::uint64_t kFar = std::uint64_t{3} << 30;
  const auto path = dir_ / "sparse.log";
  qv::testing::write_file(path, "a\n");
  const int fd = ::open(path.c_str(), O_RDWR);
  ASSERT_EQ(::pwrite(fd, "b\nc\n", 4, static_cast<off_t>(kFar)), 4);
  auto index = scan_line_index(fd, kFar + 4, {}, {.threads = 1});
  ::close(fd);
  ASSERT_TRUE(index.ok()) << index.error();
  EXPECT_EQ(pairs_of(*index), (Pairs{{0, 1}, {2, static_cast<std::uint32_t>(kFar - 1)}, {kFar + 2, 1}}));
  EXPECT_EQ(index->max_line_length(), kFar - 1);
}

TEST_F(ScanFixture, ProgressComesAtLineEndsAndEndsWithTheTotals) {
  std::string bytes;
  for (int i = 0; i < 2000; ++i) bytes += "line " + std::to_string(i) + "\n";
  std::vector<IndexProgress> reports;
  const ScanOptions options{
      .threads = 4, .min_segment_bytes = 1, .block_bytes = 100, .progress_interval = std::chrono::nanoseconds(1)};
  const LineIndex index = scan(bytes, options, [&](const IndexProgress& p) { reports.push_back(p); });
  ASSERT_GE(reports.size(), 2u);
  for (std::size_t i = 0; i < reports.size(); ++i) {
    const IndexProgress& p = reports[i];
    EXPECT_TRUE(p.bytes_processed == 0 || bytes[p.bytes_processed - 1] == '\n') << p.bytes_processed;
    if (i > 0) {
      EXPECT_GE(p.bytes_processed, reports[i - 1].bytes_processed);
    }
    EXPECT_EQ(p.bytes_total, bytes.size());
  }
  EXPECT_EQ(reports.back(), (IndexProgress{bytes.size(), bytes.size(), 2000, index.max_line_length()}));
}

TEST_F(ScanFixture, QuickScanReportsOnlyTheFinalProgress) {
  std::vector<IndexProgress> reports;
  scan("", {}, [&](const IndexProgress& p) { reports.push_back(p); });
  EXPECT_EQ(reports, (std::vector<IndexProgress>{{0, 0, 0, 0}}));
}

TEST(LineIndex, FromPackedNumbersByPosition) {
  const LineIndex index = LineIndex::from_packed({{0, 5}, {6, 2}}, 9);
  EXPECT_EQ(index.line_count(), 2u);
  EXPECT_EQ(index.entry(LineNumber(1)).offset(), ByteOffset(6));
  EXPECT_EQ(index.max_line_length(), 9u);  // stored, not recomputed
}

// Lines kept relative to their block's first line: one far from it starts a block of its own,
// a length is read across the blocks' edge, and one too long for 32 bits stays saturated.
TEST(LineIndex, LinesGigabytesApartKeepTheirOffsetsAndLengths) {
  const Pairs pairs{{0, 2'999'999'998}, {3'000'000'000, 9}, {3'000'000'010, 4'294'967'295}, {9'000'000'000, 0}};
  const LineIndex index = LineIndex::from_packed(pairs, std::numeric_limits<std::uint32_t>::max());
  EXPECT_EQ(pairs_of(index), pairs);
  EXPECT_THROW(LineIndex::from_packed({{0, 3}, {9, 1}}, 3), std::invalid_argument) << "no line break spans 6 bytes";
}

// Stored entries converted on several threads, blocks at a time, give the lines one at a time
// gives; each kind of damage is refused wherever it lies, and a table of the kind only the
// one-at-a-time road reads (a line saturated at 32 bits) is left to it.
TEST(LineIndex, EntriesConvertedOnThreadsMatchTheOneAtATimeIndex) {
  constexpr std::size_t kLines = 2'200'000;  // two threads' worth
  std::vector<LineIndexEntry> entries(kLines);
  std::mt19937 random(5);
  std::uint64_t offset = 0;
  for (LineIndexEntry& entry : entries) {
    entry = {offset, static_cast<std::uint32_t>(random() % 200)};
    offset += entry.length_bytes + 1 + random() % 2;  // LF or CR LF
  }
  const std::uint64_t size = offset;
  const auto converted = [&](const std::vector<LineIndexEntry>& table, unsigned threads) {
    return LineIndex::from_entries(table.data(), table.size(), 200, size, threads);
  };
  const std::optional<LineIndex> index = converted(entries, 4);
  ASSERT_TRUE(index.has_value());
  LineIndexFromEntries one_at_a_time;
  for (const LineIndexEntry& entry : entries) ASSERT_TRUE(one_at_a_time.add(entry));
  EXPECT_EQ(pairs_of(*index), pairs_of(std::move(one_at_a_time).finish(200)));
  EXPECT_EQ(index->max_line_length(), 200u);

  struct Damage {
    const char* name;
    std::size_t at;
    LineIndexEntry entry;
  } damages[] = {
      {"longer than the maximum", kLines - 10, {entries[kLines - 10].offset_bytes, 201}},
      {"a gap no line break leaves",
       kLines / 2,
       {entries[kLines / 2].offset_bytes + 3, entries[kLines / 2].length_bytes}},
      {"out of order", kLines - 5, {entries[kLines - 7].offset_bytes, 0}},
      {"past the end", kLines - 1, {size + 1, 0}},
      {"saturated length", 7, {entries[7].offset_bytes, std::numeric_limits<std::uint32_t>::max()}},
  };
  for (const Damage& damage : damages) {
    std::vector<LineIndexEntry> damaged = entries;
    damaged[damage.at] = damage.entry;
    EXPECT_FALSE(converted(damaged, 4).has_value()) << damage.name;
    EXPECT_FALSE(converted(damaged, 1).has_value()) << damage.name;
  }
}

}  // namespace
}  // namespace qv::file_model
