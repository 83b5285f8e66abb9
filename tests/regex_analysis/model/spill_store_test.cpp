/*
 * Checks that result rows survive the way to disk and back, whether handed over at once or piece
 * by piece through a ResultsWriter. A finished write yields a handle to the rows file and index
 * together with the widest text of each capture column, and the tests compare both with the rows
 * and with the bytes on disk. Stored fixture files pin the exact format. Further tests cover
 * failing writes, error texts, rows in another JSON form and paging by a view order.
 */
#include "regex_analysis/model/spill_store.h"

#include "regex_analysis/model/result_line_json.h"
#include "support/scoped.h"

#include <gtest/gtest.h>
#include <oneapi/tbb/global_control.h>
#include <sys/resource.h>

#include <csignal>
#include <limits>

namespace {

namespace dr = qv::regex_analysis::disk_results;
using qv::regex_analysis::model::CaptureCellStyle;
using qv::regex_analysis::model::DecorationRange;
using qv::regex_analysis::model::ResultLine;
using qv::testing::read_file;
using qv::testing::ScopedTempDir;
using qv::testing::write_file;

const std::filesystem::path kFixtures = std::filesystem::path(QV_FIXTURES_DIR) / "spill";

// Callers that pass captures leave the first one empty: it stands for the whole match, and the
// width tests below expect column "0" to take the display text.
ResultLine row(uint64_t line, std::string display, std::vector<std::string> captures = {}) {
  ResultLine::Parts r;
  r.line_number = qv::LineNumber(line);
  r.display_text = std::move(display);
  r.captures = std::move(captures);
  return r;
}

// The two rows of the fixture files: every kind of field, escapes and non-ASCII text.
std::vector<ResultLine> fixture_rows() {
  ResultLine first = row(7, "GET /a \"q\" 200", {"", "GET", "200"});
  DecorationRange decoration;
  decoration.start = 0;
  decoration.end = 3;
  decoration.fg_color = "#f00";
  decoration.bold = true;
  first.set_decorations({decoration});
  CaptureCellStyle green;
  green.bg_color = "#0f0";
  first.set_capture_styles({{"status", green}, {"verb", CaptureCellStyle{}}});
  first.set_scoped_captures({{"a.1", "GET"}, {"user", "j\u00e9"}});
  ResultLine second = row(9, "caf\u00e9 \\ ok");
  second.set_original_text("x\ty");
  return {first, second};
}

class SpillStore : public ::testing::Test {
 protected:
  ScopedTempDir dir;
  std::filesystem::path rows_path = dir / "n.jsonl";
  std::filesystem::path index_path = dir / "n.jsonl.idx";

  // A failed write is recorded and an empty handle returned, so the test goes on to its own checks
  // without reading a value that is not there.
  dr::DiskResults write(const std::vector<ResultLine>& rows) {
    auto written = dr::write_results(rows, rows_path, index_path);
    EXPECT_TRUE(written.ok()) << written.error();
    return written.ok() ? written->first : dr::DiskResults{};
  }
};

TEST_F(SpillStore, WritesTheFilesByteForByteAndReadsThemBack) {
  const auto rows = fixture_rows();
  const dr::DiskResults handle = write(rows);
  // Comparing with stored bytes catches a change of key order, escaping or offset width, which
  // reading back alone would miss if writer and reader changed together.
  EXPECT_EQ(read_file(rows_path), read_file(kFixtures / "two_rows.jsonl"));
  EXPECT_EQ(read_file(index_path), read_file(kFixtures / "two_rows.jsonl.idx"));
  EXPECT_EQ(handle.row_count, 2u);
  EXPECT_EQ(handle.jsonl_path, rows_path);
  EXPECT_EQ(handle.index_path, index_path);
  EXPECT_FALSE(handle.view_order);

  EXPECT_EQ(*dr::read_rows(rows_path, index_path, {1, 0}), (std::vector<ResultLine>{rows[1], rows[0]}));
  EXPECT_EQ(*dr::load_fully(rows_path), rows);
}

TEST_F(SpillStore, ZeroRowsGiveEmptyFiles) {
  auto written = dr::write_results({}, rows_path, index_path);
  ASSERT_TRUE(written.ok());
  EXPECT_EQ(written->first.row_count, 0u);
  // Without rows no column is known, so there are no entries at all, not blank ones.
  EXPECT_TRUE(written->second.empty());
  EXPECT_EQ(read_file(rows_path), "");
  EXPECT_EQ(read_file(index_path), "");
}

TEST_F(SpillStore, WidestCapturesCountScalarValuesAndKeepTheFirstOfEqualLength) {
  // A row with named values counts under its names only: "web-01" goes to "host", while the longer
  // numbered capture and the display text "named", at five characters, widen neither "1" nor "0".
  ResultLine named = row(4, "named", {"", "ignored because the row has named values"});
  named.set_scoped_captures({{"host", "web-01"}});
  // For column "0" the lengths are 3, 4 and 4, so the second row wins and the third, only equal,
  // does not replace it. "no captures" is longer but its row has none and is not counted. The
  // empty third capture of the first row makes no entry "2".
  const std::vector<ResultLine> rows = {row(0, "abc", {"", "xy", ""}),
                                        row(1, "\u00e9\u00e9\u00e9\u00e9", {"", "z"}),  // 4 characters in 8 bytes
                                        row(2, "defg", {"", "\u00e9\u00e9"}),  // as long as "xy": the first stays
                                        row(3, "no captures"), named};
  auto written = dr::write_results(rows, rows_path, index_path);
  ASSERT_TRUE(written.ok());
  EXPECT_EQ(written->second, (dr::WidestCaptures{{"0", "\u00e9\u00e9\u00e9\u00e9"}, {"1", "xy"}, {"host", "web-01"}}));
}

TEST_F(SpillStore, ManyRowsKeepTheirOrderAndTheirWidestCaptures) {
  // More rows than one formatting batch, so they are made JSON in many parallel pieces.
  std::vector<ResultLine> rows;
  for (uint64_t i = 0; i < 70'000; ++i)
    rows.push_back(row(i, "line " + std::to_string(i), {"", std::to_string(i % 997)}));
  // The other captures have at most three digits, so the widest one sits in the very last row and
  // is lost if the final piece is left out.
  rows[69'999] = row(69'999, "late", {"", "a capture wider than any other"});
  const dr::DiskResults handle = write(rows);
  EXPECT_EQ(handle.row_count, rows.size());
  EXPECT_EQ(*dr::load_fully(rows_path), rows);
  EXPECT_EQ(*dr::read_rows(rows_path, index_path, {69'999, 256, 255, 0}),
            (std::vector<ResultLine>{rows[69'999], rows[256], rows[255], rows[0]}));
  auto written = dr::write_results(rows, rows_path, index_path);
  ASSERT_TRUE(written.ok());
  // Every row from 10,000 to 69,998 has a display text of ten characters, and the earliest must
  // win however the parallel pieces finish.
  EXPECT_EQ(written->second, (dr::WidestCaptures{{"0", "line 10000"}, {"1", "a capture wider than any other"}}));
}

// Rows handed over piece by piece, as a search spills them while it runs.
dr::ResultsWriter write_in_pieces(const std::vector<ResultLine>& rows, size_t piece_rows,
                                  const std::filesystem::path& rows_path, const std::filesystem::path& index_path,
                                  qv::Status& added) {
  // The outcome of adding goes out through the parameter, so after a failure the caller still
  // holds the writer and can commit or drop it.
  auto writer = dr::ResultsWriter::create(rows_path, index_path);
  EXPECT_TRUE(writer.ok()) << writer.error();
  added = qv::success();
  // Stops at the first failed piece. The last piece is cut to what remains: 140,000 rows by 1,700
  // make 82 full pieces and one of 600.
  for (size_t start = 0; start < rows.size() && added.ok(); start += piece_rows) {
    added = writer->add(
        std::vector<ResultLine>(rows.begin() + static_cast<ptrdiff_t>(start),
                                rows.begin() + static_cast<ptrdiff_t>(std::min(start + piece_rows, rows.size()))));
  }
  return std::move(writer).value();
}

TEST_F(SpillStore, RowsAddedInPiecesGiveTheSameFilesOnAnyNumberOfThreads) {
  // Several times the rows that may wait to be written, so that adding them waits (and formats) too.
  std::vector<ResultLine> rows;
  for (uint64_t i = 0; i < 140'000; ++i)
    rows.push_back(row(i, "row " + std::to_string(i), {"", std::to_string(i % 89)}));
  rows[123'456] = row(123'456, "wide", {"", "the widest capture of all"});
  // The files written in one go are the standard that each round below has to match byte for byte.
  write(rows);
  const std::string expected_rows = read_file(rows_path);
  const std::string expected_index = read_file(index_path);
  for (const size_t threads : {size_t{1}, size_t{4}}) {
    SCOPED_TRACE(threads);
    // The limit holds only while this object lives, so it ends with each round.
    const oneapi::tbb::global_control budget(oneapi::tbb::global_control::max_allowed_parallelism, threads);
    const auto pieces_path = dir / "pieces.jsonl";
    const auto pieces_index = dir / "pieces.jsonl.idx";
    qv::Status added;
    dr::ResultsWriter writer = write_in_pieces(rows, 1'700, pieces_path, pieces_index, added);
    ASSERT_TRUE(added.ok()) << added.error();
    auto committed = writer.commit();
    ASSERT_TRUE(committed.ok()) << committed.error();
    EXPECT_EQ(committed->first.row_count, rows.size());
    // Six-digit numbers begin at row 100,000, the first with ten characters; later ones only equal
    // it.
    EXPECT_EQ(committed->second, (dr::WidestCaptures{{"0", "row 100000"}, {"1", "the widest capture of all"}}));
    // Comparing inside EXPECT_TRUE reports a mismatch as plain false, where EXPECT_EQ would print
    // both whole files.
    EXPECT_TRUE(read_file(pieces_path) == expected_rows);
    EXPECT_TRUE(read_file(pieces_index) == expected_index);
  }
}

TEST_F(SpillStore, AFailingWriteIsReportedAndAWriterDroppedUnfinishedLeavesNoFiles) {
  std::vector<ResultLine> rows;
  // At more than 100 bytes a row this comes to over 5,000,000 bytes, far past the limit of
  // 1,048,576.
  for (uint64_t i = 0; i < 50'000; ++i) rows.push_back(row(i, std::string(100, 'x')));
  {
    // Files may not grow past 1 MiB, as on a full disk: the rows file's writes fail.
    rlimit before{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
    // Growing past the limit raises SIGXFSZ, which ends the process by default. With the signal
    // ignored, the write fails with an error instead, and that is what the test needs.
    const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    // Only the soft limit is lowered. An unprivileged process could not raise the hard limit again
    // afterwards.
    const rlimit cap{1 << 20, before.rlim_max};
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &cap), 0);
    qv::Status added;
    dr::ResultsWriter writer = write_in_pieces(rows, 1'000, rows_path, index_path, added);
    auto committed = writer.commit();
    ::setrlimit(RLIMIT_FSIZE, &before);
    // Limit and handler belong to the whole process, so both are back before the checks run. The
    // limit is lifted first, so no write can meet it once the signal is deadly again.
    std::signal(SIGXFSZ, old_handler);
    // The failure may surface while rows are still being added or only at the commit, so the
    // earlier of the two is taken.
    const std::string failure = added.ok() ? (committed.ok() ? "" : committed.error()) : added.error();
    // rfind with position 0 can match only at the start, so this tests for a prefix; the system's
    // own words after it are left open.
    EXPECT_EQ(failure.rfind("JSONL write: ", 0), 0u) << failure;
  }
  {
    qv::Status added;
    // All rows are accepted and the writer then goes out of scope uncommitted. The folder must be
    // empty afterwards, which covers the failed write above as well.
    dr::ResultsWriter dropped = write_in_pieces(rows, 1'000, rows_path, index_path, added);
    ASSERT_TRUE(added.ok()) << added.error();
  }
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST_F(SpillStore, ParseErrorsNameTheRowOrLine) {
  write_file(rows_path,
             "{\"lineNumber\":1,\"originalText\":\"\",\"displayText\":\"a\",\"decorations\":[]}\n"
             "\n"
             "   \n"
             "{\"lineNumber\":2}\n");
  EXPECT_EQ(dr::load_fully(rows_path).error(), "JSON parse (line 3): missing field `originalText` at line 1 column 16");
  // A single zero entry puts row 0 at the start of the file. Read by index, a bad row is named by
  // its row number, not by its line.
  write_file(index_path, std::string(8, '\0'));
  write_file(rows_path, "{\"lineNumber\":-1}\n");
  EXPECT_EQ(dr::read_rows(rows_path, index_path, {0}).error(),
            "JSON parse (row 0): invalid value: integer `-1`, expected u64 at line 1 column 16");
}

TEST_F(SpillStore, RowsInAnotherFormReadThroughTheStrictReader) {
  // Other key order, an unknown key, \u escapes, null colours and missing optional lists.
  write_file(rows_path,
             "{\"displayText\":\"caf\\u00e9\",\"extra\":[1,{\"a\":2}],\"lineNumber\":3,\"originalText\":\"\","
             "\"decorations\":[{\"end\":2,\"start\":1,\"fgColor\":null}]}\n");
  // The expected row never sets a colour or the optional lists, so a null or missing key has to
  // read the same as one never set, and the unknown key must leave no trace.
  ResultLine expected = row(3, "caf\u00e9");
  DecorationRange decoration;
  decoration.start = 1;
  decoration.end = 2;
  expected.set_decorations({decoration});
  EXPECT_EQ(*dr::load_fully(rows_path), std::vector<ResultLine>{expected});

  // The head alone (what a child search reads) comes through the strict reader too, into a row
  // that held another text before.
  ResultLine head = row(8, "an earlier, longer text");
  // The text still ends in its newline, which is accepted. The decoration in it is not taken over,
  // and nothing of the row's earlier text may remain.
  ASSERT_TRUE(qv::regex_analysis::model::parse_result_line_head(read_file(rows_path), head).ok());
  EXPECT_EQ(head, row(3, "caf\u00e9"));
  // The form that result_line_json produces has to give the same head, again without the
  // decoration.
  ASSERT_TRUE(
      qv::regex_analysis::model::parse_result_line_head(qv::regex_analysis::model::result_line_json(expected), head)
          .ok());
  EXPECT_EQ(head, row(3, "caf\u00e9"));
}

TEST(SpillViewRange, PagesTheViewOrderOrTheFileOrder) {
  dr::DiskResults viewed;
  // The order holds row numbers of the file, while a range counts positions in that order. Its
  // three entries bound the paging, not the row count of ten.
  viewed.view_order = std::vector<size_t>{5, 3, 9};
  viewed.row_count = 10;
  constexpr size_t kMax = std::numeric_limits<size_t>::max();
  // From position 1 only two entries are left, so a request for five gives rows 3 and 9.
  EXPECT_EQ(dr::view_indices_for_range(viewed, 1, 5), (std::vector<size_t>{3, 9}));
  EXPECT_TRUE(dr::view_indices_for_range(viewed, 3, 5).empty());
  EXPECT_EQ(dr::view_indices_for_range(viewed, 0, kMax), (std::vector<size_t>{5, 3, 9}));

  dr::DiskResults plain;
  plain.row_count = 10;
  EXPECT_EQ(dr::view_indices_for_range(plain, 8, 5), (std::vector<size_t>{8, 9}));
  EXPECT_TRUE(dr::view_indices_for_range(plain, 12, 5).empty());
  // The count has to be cut to the rows left before it is added to the start: 7 plus the largest
  // size_t wraps round to 6, an end before the start.
  EXPECT_EQ(dr::view_indices_for_range(plain, 7, kMax), (std::vector<size_t>{7, 8, 9}));
  EXPECT_TRUE(dr::view_indices_for_range(plain, 3, 0).empty());
}

}  // namespace
