#include "regex_analysis/model/result_line.h"

#include "regex_analysis/model/capture_helpers.h"
#include "regex_analysis/model/result_line_json.h"
#include "regex_analysis/model/spill_store.h"
#include "support/scoped.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string_view>
#include <vector>

namespace {

namespace dr = qv::regex_analysis::disk_results;
using qv::LineNumber;
using qv::regex_analysis::capture_helpers::CaptureSchema;
using qv::regex_analysis::model::CaptureNames;
using qv::regex_analysis::model::NamedValues;
using qv::regex_analysis::model::ResultLine;

constexpr std::string_view kLine = "GET /a status=200 ms=";

// The row a search of "(?P<verb>\S+) (?P<path>\S+) status=(?P<status>\d+) ms=(?P<ms>\d*)" makes of
// kLine: groups 1 to 4, the last one empty, named in another order than their numbers.
ResultLine named_row() {
  static const CaptureSchema schema =
      CaptureSchema::for_pattern("(?P<verb>\\S+) (?P<path>\\S+) status=(?P<status>\\d+) ms=(?P<ms>\\d*)");
  const std::vector<std::string_view> captures{
      {}, kLine.substr(0, 3), kLine.substr(4, 2), kLine.substr(14, 3), kLine.substr(21, 0)};
  return ResultLine(LineNumber(4), kLine, captures, schema.names);
}

const NamedValues kNamed{{"path", "/a"}, {"status", "200"}, {"verb", "GET"}};

TEST(ResultLineNames, NamedGroupsReadTheirCapturesInNameOrderAndSkipEmptyOnes) {
  const ResultLine row = named_row();
  const auto named = row.scoped_captures();
  EXPECT_EQ(named, kNamed);
  EXPECT_EQ(named.size(), 3u);
  EXPECT_EQ(named.at("status"), "200");
  EXPECT_EQ(named.find("path")->second, "/a");
  EXPECT_FALSE(named.contains("ms"));  // matched the empty text
  EXPECT_FALSE(named.contains("other"));
  EXPECT_THROW((void)named.at("ms"), std::out_of_range);
  // The same row with its names stored as values is equal to it, and written the same way.
  ResultLine stored(LineNumber(4), kLine, std::vector<std::string_view>{{}, "GET", "/a", "200", ""}, kNamed);
  EXPECT_EQ(row, stored);
  EXPECT_EQ(qv::regex_analysis::model::result_line_json(row), qv::regex_analysis::model::result_line_json(stored));
  EXPECT_EQ(ResultLine(row), row);
}

TEST(ResultLineNames, NameListsAreSharedAndSortedWithTheFirstGroupOfANameWinning) {
  const std::vector<std::pair<size_t, std::string>> groups{{1, "b"}, {2, "a"}, {3, "b"}};
  const CaptureNames* names = CaptureNames::intern(groups);
  EXPECT_EQ(names, CaptureNames::intern(groups));
  ASSERT_EQ(names->entries().size(), 2u);
  EXPECT_EQ(names->entries()[0].name, "a");
  EXPECT_EQ(names->entries()[1].group, 1u);
  EXPECT_EQ(CaptureNames::intern({}), nullptr);
}

TEST(ResultLineNames, ChangesKeepTheNamedTextsTheRowHad) {
  ResultLine row = named_row();
  row.set_display_text("rewritten");
  row.set_original_text(kLine);
  EXPECT_EQ(row.scoped_captures(), kNamed);
  row.set_captures({"", "PUT", "/b", "500", "7"});
  EXPECT_EQ(row.scoped_captures(), kNamed);
  EXPECT_EQ(row.parts().scoped_captures, kNamed);
  row.set_scoped_captures({{"a.1", "x"}});
  EXPECT_EQ(row.scoped_captures(), (NamedValues{{"a.1", "x"}}));
}

TEST(ResultLineNames, SpilledNamedRowsReadBackEqual) {
  qv::testing::ScopedTempDir dir;
  const std::vector<ResultLine> rows{named_row(), ResultLine(LineNumber(5), "plain")};
  ASSERT_TRUE(dr::write_results(rows, dir / "n.jsonl", dir / "n.jsonl.idx").ok());
  const auto read = dr::load_fully(dir / "n.jsonl");
  ASSERT_TRUE(read.ok()) << read.error();
  EXPECT_EQ(*read, rows);
}

}  // namespace
