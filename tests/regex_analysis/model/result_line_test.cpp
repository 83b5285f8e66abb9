#include "regex_analysis/model/result_line.h"

#include "regex_analysis/model/capture_helpers.h"
#include "regex_analysis/model/result_line_json.h"
#include "regex_analysis/model/result_rows.h"
#include "regex_analysis/model/spill_store.h"
#include "support/scoped.h"

#include <gtest/gtest.h>

#include <memory>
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
using qv::regex_analysis::model::ResultRows;

constexpr std::string_view kLine = "GET /a status=200 ms=";

// The row a search of "(?P<verb>\S+) (?P<path>\S+) status=(?P<status>\d+) ms=(?P<ms>\d*)" makes of
// kLine: groups 1 to 4, the last one empty, named in another order than their numbers.
const CaptureNames* kNames =
    CaptureSchema::for_pattern("(?P<verb>\\S+) (?P<path>\\S+) status=(?P<status>\\d+) ms=(?P<ms>\\d*)").names;
const std::vector<std::string_view> kCaptures{
    {}, kLine.substr(0, 3), kLine.substr(4, 2), kLine.substr(14, 3), kLine.substr(21, 0)};

ResultLine named_row() { return ResultLine(LineNumber(4), kLine, kCaptures, kNames); }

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

// A multi-pattern search's row: its groups serve its scoped keys alone, and a key whose group took
// no part stays, empty.
TEST(ResultLineNames, NamesOnlyRowsKeepEveryKeyAndShowNoCaptures) {
  const std::vector<std::pair<size_t, std::string>> keys{{0, "b.0"}, {1, "b.1"}, {2, "b.ms"}, {2, "ms"}};
  const CaptureNames* names = CaptureNames::intern(keys, CaptureNames::Groups::kNamesOnly);
  EXPECT_NE(names, CaptureNames::intern(keys));
  const std::string_view line = "GET /a ms=";
  const std::vector<std::string_view> groups{line.substr(0, 6), line.substr(4, 2), {}};
  const NamedValues stored{{"b.0", "GET /a"}, {"b.1", "/a"}, {"b.ms", ""}, {"ms", ""}};
  const ResultLine row(LineNumber(2), line, groups, names);
  EXPECT_EQ(row.capture_count(), 0u);
  EXPECT_TRUE(row.captures().empty());
  EXPECT_EQ(row.scoped_captures(), stored);
  EXPECT_EQ(row.scoped_captures().at("ms"), "");
  EXPECT_EQ(row.scoped_captures().size(), 4u);
  const ResultLine as_values(LineNumber(2), line, {}, stored);
  EXPECT_EQ(row, as_values);
  EXPECT_EQ(qv::regex_analysis::model::result_line_json(row), qv::regex_analysis::model::result_line_json(as_values));

  // A child row of it with empty groups keeps its keys too.
  const ResultLine child = ResultLine::showing_text_of(row, std::vector<std::string_view>(3), names);
  EXPECT_EQ(child.scoped_captures(), (NamedValues{{"b.0", ""}, {"b.1", ""}, {"b.ms", ""}, {"ms", ""}}));

  ResultLine changed = row;
  changed.set_display_text("rewritten");
  EXPECT_EQ(changed.scoped_captures(), stored);
  EXPECT_EQ(changed.capture_count(), 0u);
  changed.set_captures({"", "x"});
  EXPECT_EQ(changed.scoped_captures(), stored);
  EXPECT_EQ(changed.captures(), (std::vector<std::string>{"", "x"}));
  changed = row;
  changed.set_scoped_captures({{"a.1", "y"}});
  EXPECT_EQ(changed.scoped_captures(), (NamedValues{{"a.1", "y"}}));
  EXPECT_EQ(changed.capture_count(), 0u);

  qv::testing::ScopedTempDir dir;
  const std::vector<ResultLine> rows{row};
  ASSERT_TRUE(dr::write_results(rows, dir / "k.jsonl", dir / "k.jsonl.idx").ok());
  const auto read = dr::load_fully(dir / "k.jsonl");
  ASSERT_TRUE(read.ok()) << read.error();
  EXPECT_EQ(*read, rows);
}

// A child search's row of `parent`: captures are views into the parent's text.
ResultLine child_of(const ResultLine& parent, std::vector<std::string_view> captures) {
  return ResultLine::showing_text_of(parent, captures, nullptr);
}

TEST(ResultLineSharing, ChildRowsShowTheirParentsTextAndOutliveIt) {
  auto parent = std::make_unique<ResultLine>(named_row());
  parent->set_original_text("before");
  const std::string_view text = parent->display_text();
  // Without captures of its own, with a non-empty one, and a grandchild of the second.
  ResultLine plain = child_of(*parent, {{}});
  ResultLine grouped = child_of(*parent, {{}, text.substr(4, 2)});
  ResultLine grandchild = child_of(grouped, {{}, {}});
  for (const ResultLine* row : {&plain, &grouped, &grandchild}) {
    EXPECT_EQ(row->display_text().data(), text.data());
    EXPECT_EQ(row->line_number(), LineNumber(4));
    EXPECT_EQ(row->original_text(), "");
    EXPECT_TRUE(row->scoped_captures().empty());
  }
  EXPECT_EQ(plain.captures(), (std::vector<std::string>{""}));
  EXPECT_EQ(grouped.captures(), (std::vector<std::string>{"", "/a"}));
  EXPECT_EQ(grandchild.capture_count(), 2u);

  parent.reset();  // the node re-run or deleted
  EXPECT_EQ(plain.display_text(), kLine);
  EXPECT_EQ(grouped.capture(1), "/a");
  EXPECT_EQ(grandchild.display_text(), kLine);
  // As the spill files and the tools see them.
  EXPECT_EQ(qv::regex_analysis::model::result_line_json(grouped),
            R"({"lineNumber":4,"originalText":"","displayText":"GET /a status=200 ms=","decorations":[],)"
            R"("captures":["","/a"],"captureStyles":{}})");
}

// Rows held as positions among the rows they show, over two levels: each reads as a search
// without groups makes it of the row it shows, also after that row's node let its rows go.
TEST(ResultRowsShowing, PositionsReadAsTheRowsTheyShowAndOutliveThem) {
  auto parent = std::make_unique<ResultRows>(
      ResultRows::Block{named_row(), ResultLine(LineNumber(9), "other line"), ResultLine(LineNumber(12), "")});
  const ResultRows child = ResultRows::showing(*parent, {0, 2}, 1);
  const ResultRows grandchild = ResultRows::showing(child, {1}, 1);
  parent.reset();
  ASSERT_EQ(child.size(), 2u);
  const ResultLine first = child.row(0);
  EXPECT_EQ(first.display_text(), kLine);
  EXPECT_EQ(first.line_number(), LineNumber(4));
  EXPECT_EQ(first.captures(), (std::vector<std::string>{""}));
  EXPECT_EQ(first.original_text(), "");
  EXPECT_TRUE(first.scoped_captures().empty());
  EXPECT_EQ(child.row(1).line_number(), LineNumber(12));
  EXPECT_EQ(grandchild.row(0), child.row(1));
  EXPECT_EQ(grandchild.shown_row(0).line_number(), LineNumber(12));

  // As a list: made once, the same rows.
  EXPECT_EQ(&child.rows(), &child.rows());
  EXPECT_EQ(child.rows()[1], child.row(1));
  const ResultRows copy = child;  // NOLINT(performance-unnecessary-copy-initialization): the copy is under test
  EXPECT_TRUE(copy.shares_block_with(child));
  const ResultRows as_they_are(child.copy());
  EXPECT_EQ(child, as_they_are);
  EXPECT_FALSE(child.shares_block_with(as_they_are));
  EXPECT_NE(child, grandchild);
}

TEST(ResultLineSharing, ChangingARowLeavesTheRowsItSharesWithAsTheyWere) {
  ResultLine parent = named_row();
  parent.set_capture_styles({{"verb", {}}});
  ResultLine copy = parent;
  copy.set_capture_styles({});
  copy.set_display_text("other");
  EXPECT_EQ(parent.capture_styles().size(), 1u);
  EXPECT_EQ(parent.display_text(), kLine);

  ResultLine child = child_of(parent, {{}, {}});
  ResultLine changed = child;
  changed.set_captures({"", "captured elsewhere"});
  EXPECT_EQ(changed.display_text().data(), parent.display_text().data());
  EXPECT_EQ(changed.capture(1), "captured elsewhere");
  changed.set_original_text("was");
  changed.set_display_text("transformed");
  EXPECT_EQ(changed.display_text(), "transformed");
  EXPECT_EQ(changed.original_text(), "was");
  EXPECT_EQ(changed.capture(1), "captured elsewhere");
  EXPECT_EQ(child.captures(), (std::vector<std::string>{"", ""}));
  EXPECT_EQ(parent.display_text(), kLine);

  // A row shown from a parent with no text, and one shown with many empty captures.
  EXPECT_EQ(child_of(ResultLine(LineNumber(1), ""), {}), ResultLine(LineNumber(1), ""));
  const std::vector<std::string_view> many(12);
  EXPECT_EQ(child_of(parent, many).capture_count(), 12u);
}

TEST(ResultLineRegions, RowsMadeInRegionsReadAsOthersAndOutliveTheirSource) {
  std::vector<ResultLine> rows;
  rows.reserve(40'000);
  {
    qv::BlockRegions regions;
    // Past the first region's worth, which the allocator serves.
    for (int i = 0; i < 40'000; ++i) rows.emplace_back(LineNumber(4), kLine, kCaptures, kNames, &regions);
  }
  // A child search's rows, made in regions of their own: their blocks refer to their parents'.
  std::vector<ResultLine> children;
  children.reserve(rows.size());
  {
    qv::BlockRegions regions;
    for (const ResultLine& row : rows) {
      const std::vector<std::string_view> captures{{}, row.display_text().substr(4, 2)};
      children.push_back(ResultLine::showing_text_of(row, captures, nullptr, &regions));
    }
  }
  rows.erase(rows.begin(), rows.begin() + 20'000);
  for (const ResultLine& row : rows) EXPECT_EQ(row, named_row());
  rows.clear();
  for (const ResultLine& child : children) {
    EXPECT_EQ(child.display_text(), kLine);
    EXPECT_EQ(child.capture(1), "/a");
  }
  children.erase(children.begin() + 10'000, children.end());
  EXPECT_EQ(children.front().capture(1), "/a");
}

// The hand-back trims the allocator only when the rows it freed left much in its free lists.
TEST(ResultLineRegions, FreeingTellsWhatTheRowsLeftInTheAllocator) {
  using qv::regex_analysis::model::row_bytes_freed_to_allocator_here;
  constexpr int kRows = 40'000;
  std::vector<ResultLine> rows;
  rows.reserve(4 * kRows);
  for (int i = 0; i < kRows; ++i) rows.emplace_back(LineNumber(4), kLine, kCaptures, kNames);
  std::vector<ResultLine> copies = rows;
  const std::size_t before = row_bytes_freed_to_allocator_here();
  rows.clear();
  EXPECT_EQ(row_bytes_freed_to_allocator_here(), before);  // the copies still hold every block
  copies.clear();
  EXPECT_GE(row_bytes_freed_to_allocator_here() - before, kRows * kLine.size());

#if !defined(__SANITIZE_ADDRESS__)  // the address sanitizer has every block made by the allocator
  {
    qv::BlockRegions regions;
    for (int i = 0; i < 4 * kRows; ++i) rows.emplace_back(LineNumber(4), kLine, kCaptures, kNames, &regions);
  }
  const std::size_t in_regions = row_bytes_freed_to_allocator_here();
  rows.clear();
  // Only the first region's worth, which the allocator served, counts.
  EXPECT_LE(row_bytes_freed_to_allocator_here() - in_regions, std::size_t{3} << 20);
#endif
}

// A large block's rows are freed in parallel: rows copied out of it keep their texts, and what the
// other threads freed counts as freed by the last holder's thread, which decides on the trim.
TEST(ResultLineRegions, ALargeBlockFreedInParallelCountsItsFreesOnTheLastHoldersThread) {
  using qv::regex_analysis::model::row_bytes_freed_to_allocator_here;
  constexpr int kRows = 200'000;
  constexpr int kCopied = 1'000;
  std::vector<ResultLine> made;
  made.reserve(kRows);
  for (int i = 0; i < kRows; ++i) made.emplace_back(LineNumber(i), kLine, kCaptures, kNames);
  ResultRows rows(std::move(made));
  ResultRows shared = rows;
  const std::vector<ResultLine> copies(rows.begin(), rows.begin() + kCopied);
  const std::size_t before = row_bytes_freed_to_allocator_here();
  rows.clear();
  EXPECT_EQ(row_bytes_freed_to_allocator_here(), before);  // still held by `shared`
  shared.clear();
  EXPECT_GE(row_bytes_freed_to_allocator_here() - before, (kRows - kCopied) * kLine.size());
  for (int i = 0; i < kCopied; ++i) {
    EXPECT_EQ(copies[i].line_number(), LineNumber(i));
    EXPECT_EQ(copies[i].capture(2), "/a");
  }
}

}  // namespace
