/*
 * Runs the search commands on text opened under the id "f" and checks both the summary they return
 * and the hits they store on the source. The parameterised tests go through a fixture that reopens
 * the text for each search, in memory or from a new temporary file, so both kinds of source must
 * give the same answers. The block tests build large files and compare the commands with a plain
 * loop over the decoded lines. Tests on files wait for background index writes before their
 * temporary folder goes.
 */
#include "file_model/search_commands.h"

#include "file_model/buffer_manager.h"
#include "file_model/index_cache.h"
#include "open_sources.h"
#include "support/scoped.h"
#include "text/regex.h"
#include "text/unicode.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace qv::search_commands {
namespace {

using qv::file_model::testing::open_text;
using qv::file_model::testing::source;
using qv::search::SearchSummary;

enum class Source { kMemory, kFile };

// The searches over a text held in memory and over a file, which is read straight from disk.
class SearchTest : public ::testing::TestWithParam<Source> {
 protected:
  qv::file_model::SessionHandle session = qv::file_model::make_session();
  qv::testing::ScopedTempDir dir;
  // Counts the file names used within one test. Each test gets a new fixture and folder, so it
  // starts from zero without clashes.
  int opened = 0;

  void open(const std::string& text) {
    if (GetParam() == Source::kMemory) return open_text(session, "f", text);
    // A new name for each text: the index cache would take a same-sized file written within the
    // same clock tick for the one before.
    const auto path = dir.path() / ("search-" + std::to_string(++opened) + ".log");
    qv::testing::write_file(path, text);
    // The registry lock is a temporary that ends with this statement, so it is no longer held when
    // a search follows.
    session->lock().value()->insert("f", std::move(qv::file_model::BufferManager::open("f", path)).value());
  }

  // Reopens "f" on each call, so hits of an earlier search are gone. A test about stored hits
  // surviving must call search_file directly.
  SearchSummary search(const std::string& text, const std::string& pattern, bool case_sensitive = true,
                       bool whole_word = false, std::optional<uint64_t> max = {}) {
    open(text);
    auto summary = search_file(session, "f", pattern, case_sensitive, whole_word, max);
    EXPECT_TRUE(summary.ok()) << summary.error();
    // A failure is already recorded by the expectation above; the default summary lets the test go
    // on without dereferencing an error.
    return summary.ok() ? *summary : SearchSummary{};
  }
  // Refers into the source currently open as "f". Call it again after each search, since the
  // reopening may leave an older reference dangling.
  const std::vector<qv::search::SearchMatch>& stored() { return source(session, "f").get_search_results(); }
  // Runs before the members are destroyed, so no background write is still at work when `dir` is
  // removed.
  void TearDown() override { qv::index_cache::wait_for_background_writes(); }
};

INSTANTIATE_TEST_SUITE_P(Sources, SearchTest, ::testing::Values(Source::kMemory, Source::kFile),
                         [](const auto& param_info) {
                           return param_info.param == Source::kMemory ? "Memory" : "File";
                         });

// One hit per matching line, the leftmost, with its span as half-open offsets within that line. In
// "x aa a" the pattern "a+" gives 2 to 4, and the later "a" is not listed. An empty pattern hits
// every line at 0 to 0, and the final line feed adds no extra line: "a\n\nb\n" has three. With
// whole words an empty pattern needs a word edge, so " cd" hits at 1 while "--" and the blank line
// do not.
TEST_P(SearchTest, FirstHitPerLine) {
  const struct {
    std::string text, pattern;
    bool case_sensitive, whole_word;
    std::vector<uint64_t> lines;
    std::vector<std::pair<uint64_t, uint64_t>> spans;
  } cases[] = {
      {"a\n\nb\n", "", true, false, {0, 1, 2}, {{0, 0}, {0, 0}, {0, 0}}},
      {"ab\n cd\n\n--\n", "", true, true, {0, 1}, {{0, 0}, {1, 1}}},
      {"xb\nb\n", "a|b", true, true, {0, 1}, {{1, 2}, {0, 1}}},
      {"x aa a\n", "a+", true, false, {0}, {{2, 4}}},
      {"ERROR here\nerror\n", "error", false, false, {0, 1}, {{0, 5}, {0, 5}}},
      {"ERROR here\nerror\n", "error", true, false, {1}, {{0, 5}}},
      {"cat concat\n", "cat", true, true, {0}, {{0, 3}}},
  };
  for (const auto& c : cases) {
    const SearchSummary summary = search(c.text, c.pattern, c.case_sensitive, c.whole_word);
    EXPECT_EQ(summary, (SearchSummary{c.lines.size(), c.lines, true})) << c.pattern;
    // Stops the test on a size mismatch, because the loop below indexes the stored hits by the
    // length of the expected spans.
    ASSERT_EQ(stored().size(), c.spans.size()) << c.pattern;
    for (size_t i = 0; i < c.spans.size(); ++i) {
      EXPECT_EQ(std::make_pair(stored()[i].matchStart, stored()[i].matchEnd), c.spans[i]) << c.pattern;
      // The whole match is not itself listed as a group, so patterns without parentheses leave the
      // list empty.
      EXPECT_TRUE(stored()[i].captureGroups.empty());
    }
  }
}

TEST_P(SearchTest, ListsOnlyTheGroupsThatTookPart) {
  // The match covers "ERROR " with its space, 0 to 6, while group 1 ends at 5. Group 2 matched
  // nothing and is left out, not listed as empty.
  search("ERROR disk\n", "(?<lvl>WARN|ERROR) (x)?");
  ASSERT_EQ(stored().size(), 1u);
  EXPECT_EQ(stored()[0].captureGroups, (std::vector<qv::search::CaptureGroup>{{1, "lvl", "ERROR", 0, 5}}));
  EXPECT_EQ(stored()[0].lineText, "ERROR disk");
  // Compares the dumped text, so the key names and their order are fixed as well as the values.
  EXPECT_EQ(qv::search::to_json(stored()[0]).dump(),
            R"({"lineNumber":0,"lineText":"ERROR disk","matchStart":0,"matchEnd":6,)"
            R"("captureGroups":[{"index":1,"name":"lvl","text":"ERROR","start":0,"end":5}]})");
  search("ab\n", "(a)(?P<n>b)");
  // The first listed entry is group 1, the unnamed "(a)", so its name reads as null; only the
  // second group is named.
  EXPECT_EQ(qv::search::to_json(stored()[0])["captureGroups"][0]["name"], nullptr);
}

TEST_P(SearchTest, StopsAtTheHitLimit) {
  const std::string ten = "m\n-\n-\n-\n-\nm\n-\n-\n-\nm\n";
  EXPECT_EQ(search(ten, "m", true, false, 2), (SearchSummary{2, {0, 5}, false}));
  EXPECT_EQ(stored().size(), 2u);
  EXPECT_EQ(search("m\n-\n-\n-\n-\nm\n", "m", true, false, 2), (SearchSummary{2, {0, 5}, true}));
  EXPECT_EQ(search(ten, "m", true, false, 0), (SearchSummary{0, {}, false}));
  EXPECT_TRUE(stored().empty());
  // An empty text has nothing left to scan, so it is complete even with a limit of zero.
  EXPECT_EQ(search("", "m", true, false, 0), (SearchSummary{0, {}, true}));
}

TEST_P(SearchTest, ScansAcrossChunks) {
  std::string text;
  for (int i = 0; i < 12'001; ++i) text += (i == 4'999 || i == 5'000 || i == 12'000) ? "hit\n" : "-\n";
  EXPECT_EQ(search(text, "hit"), (SearchSummary{3, {4'999, 5'000, 12'000}, true}));
  // A limit reached on a chunk's last line stops at the next chunk's first; on the file's last, completes.
  EXPECT_EQ(search(text, "hit", true, false, 1), (SearchSummary{1, {4'999}, false}));
  // The third hit is on the last line, so reaching the limit there leaves nothing unread.
  EXPECT_EQ(search(text, "hit", true, false, 3), (SearchSummary{3, {4'999, 5'000, 12'000}, true}));
}

// A new session with `bytes` written to a file in `dir` and opened as "f".
qv::file_model::SessionHandle session_with_file(const qv::testing::ScopedTempDir& dir, const std::string& bytes) {
  // A fixed name is enough here: each caller has its own folder and opens one file in it.
  const auto path = dir.path() / "blocks.log";
  qv::testing::write_file(path, bytes);
  auto session = qv::file_model::make_session();
  session->lock().value()->insert("f", std::move(qv::file_model::BufferManager::open("f", path)).value());
  return session;
}

// The hits of a plain line-by-line scan: every line read and matched on its own.
std::vector<qv::search::SearchMatch> line_by_line(qv::file_model::TextBuffer& source, const std::string& pattern,
                                                  bool case_sensitive) {
  const auto regex = qv::text::Regex::compile(pattern, {.case_insensitive = !case_sensitive});
  EXPECT_TRUE(regex.ok()) << pattern;
  // The range is half-open, so the line count as its end takes in the last line.
  const auto lines = source.read_lines_direct(qv::LineNumber(0), qv::LineNumber(source.metadata().lineCount));
  std::vector<qv::search::SearchMatch> hits;
  qv::text::Captures groups;
  for (const auto& line : *lines) {
    // Yields only the first match in the line, which is the one hit per line that the command
    // reports.
    if (!regex->captures(line.text, groups)) continue;
    qv::search::SearchMatch hit{line.line_number, line.text, groups.span(0)->start, groups.span(0)->end, {}};
    // Group 0 is the whole match, already in `hit`, so the listing starts at 1. A group without a
    // span is skipped but the index is kept. For "status=5 id=77 z", "(?<k>\\w+)=(\\d+)(z)?" lists
    // groups 1 and 2 and no 3.
    for (size_t i = 1; i < groups.size(); ++i) {
      if (const auto span = groups.span(i)) {
        hit.captureGroups.push_back({i, groups.names()[i], std::string(*groups.text(i)), span->start, span->end});
      }
    }
    hits.push_back(std::move(hit));
  }
  return hits;
}

// Block matching over whole chunks must give what matching each line would: anchors at line
// edges, CR LF ends, bytes that are not UTF-8, case folding past the literal prefilter, and
// matches that could run on across a line feed in a block.
TEST(SearchFileBlocks, AnswersAsLineByLine) {
  std::string bytes;
  // Six line shapes repeated 2,500 times give 15,000 lines. The blank line before "x" matters for
  // "\\s+x": in a block the line feeds count as whitespace before "x", but no single line has
  // whitespace there, so no hit is due.
  for (int i = 0; i < 2'500; ++i) {
    bytes += "GET /a status=503 id=7\r\n";
    bytes += "STATUS=500 caf\xc3 \xff\xfe ok\n";
    bytes += "  post ok \r\n";
    bytes += "\n";
    bytes += "x\n";
    bytes += "status=5 id=77 z\n";
  }
  const qv::testing::ScopedTempDir dir;
  const auto session = session_with_file(dir, bytes);
  qv::file_model::TextBuffer& source = qv::file_model::testing::source(session, "f");
  ASSERT_GT(source.metadata().lineCount, 10'000u);

  const struct {
    std::string pattern;
    bool case_sensitive;
  } cases[] = {
      {"status=5[0-9]{2}", true},
      {"status=5[0-9]{2}", false},
      {"^GET", true},
      {"ok$", true},
      {"^$", true},
      {"caf.", true},
      {"\\xff|\\x{fffd}", true},
      {"\\s+x", true},
      {"[^a]*z$", true},
      {"(?<k>\\w+)=(\\d+)(z)?", true},
      {"\\bid\\b", true},
      {"", true},
      {"POST OK", false},
  };
  // All patterns run on the same open source, so each search must replace the hits stored by the
  // one before it.
  for (const auto& c : cases) {
    const auto summary = search_file(session, "f", c.pattern, c.case_sensitive, false, {});
    ASSERT_TRUE(summary.ok()) << c.pattern << ": " << summary.error();
    const auto expected = line_by_line(source, c.pattern, c.case_sensitive);
    EXPECT_EQ(summary->totalMatches, expected.size()) << c.pattern;
    // Compares whole hits, so line texts, spans and groups must agree, not just the line numbers.
    EXPECT_EQ(source.get_search_results(), expected) << c.pattern;
  }
  // There is no fixture here to do this; it must come before `dir` is destroyed at the end of the
  // test.
  qv::index_cache::wait_for_background_writes();
}

TEST_P(SearchTest, FailuresKeepThePreviousHits) {
  search("a\na\n", "a");
  // Calls the command directly on the source that already holds two hits. The pattern fails to
  // compile, and those hits must stay.
  const auto invalid = search_file(session, "f", "(abc", true, false, {});
  ASSERT_FALSE(invalid.ok());
  // Only the start of the message is fixed; what follows it is not compared.
  EXPECT_TRUE(invalid.error().starts_with("Invalid regex: missing )")) << invalid.error();
  EXPECT_EQ(stored().size(), 2u);
  EXPECT_EQ(search_file(session, "nope", "a", true, false, {}).error(), "File not found: nope");
}

TEST_P(SearchTest, PagesStoredHits) {
  std::string text;
  for (int i = 0; i < 12; ++i) text += "x\n";
  search(text, "x");
  const auto page = get_search_results(session, "f", 10, 5);
  ASSERT_TRUE(page.ok());
  ASSERT_EQ(page->size(), 2u);
  EXPECT_EQ((*page)[0]["lineNumber"], 10);
  // An offset equal to the number of hits gives an empty page, not an error.
  EXPECT_TRUE(get_search_results(session, "f", 12, 5)->empty());
  // 3 + UINT64_MAX would wrap round to 2, so the page end has to be limited without relying on
  // that sum. The answer is the 12 - 3 = 9 hits left.
  EXPECT_EQ(get_search_results(session, "f", 3, UINT64_MAX)->size(), 9u);
  EXPECT_EQ(get_search_results(session, "nope", 0, 1).error(), "File not found: nope");
}

TEST_P(SearchTest, SubstringLines) {
  // Folding is the full lower-case mapping of line and query alike: the Kelvin sign and the
  // capital I with dot lower to ASCII, a final capital sigma to the final form.
  open(
      "Disk Full\nDISK full\ndisk FULL now\nnothing\n\u0130stanbul\n\u212Aernel panic\r\n"
      "\u00C9CHEC \u0394\u0399\u0395\u039A\u03A3\n\u041E\u0428\u0418\u0411\u041A\u0410\nlast disk fUll");
  using Lines = std::vector<uint64_t>;
  const struct {
    std::string query;
    std::optional<bool> case_insensitive;
    Lines lines;
  } cases[] = {
      {"  disk Full ", {}, {0, 1, 2, 8}},
      {"  disk Full ", true, {0, 1, 2, 8}},
      {" Disk Full\t", false, {0}},
      {" \u3000 ", {}, {}},
      {"", false, {}},
      {"i\u0307stan", {}, {4}},
      {"\u0130STAN", {}, {4}},
      {"istan", {}, {}},
      {"KERNEL", {}, {5}},
      {"kernel", false, {}},
      {"panic", {}, {5}},
      {"\u00E9chec", {}, {6}},
      {"\u03B4\u03B9\u03B5\u03BA\u03C2", {}, {6}},
      {"\u03B4\u03B9\u03B5\u03BA\u03C3", {}, {}},
      {"\u043E\u0448\u0438\u0431\u043A\u0430", {}, {7}},
      {"full\nDISK", {}, {}},
  };
  for (const auto& c : cases) {
    const auto listed = search_file_substring_lines(session, "f", c.query, c.case_insensitive);
    ASSERT_TRUE(listed.ok()) << listed.error();
    EXPECT_EQ(*listed, c.lines) << c.query;
  }
  EXPECT_EQ(search_file_substring_lines(session, "nope", "x", {}).error(), "File not found: nope");
}

// A file of a few of the line searcher's blocks: a hit on the line that runs across the first
// block's end, and a line that is not UTF-8 (the rest is read through the source, which repairs
// it) must be listed as scanning every line of the source would.
TEST(SearchFileBlocks, SubstringLinesAnswerAsLineByLine) {
  std::string bytes;
  // Adds whole lines until the size is reached, so it can overshoot by part of a line. The counter
  // restarts on each call, which repeats the numbered lines; a WARN line comes once in every
  // thousand.
  const auto fill_to = [&](std::size_t size) {
    for (int i = 0; bytes.size() < size; ++i) {
      bytes += i % 1'000 == 7 ? "WARN disk Full on /var\r\n" : "GET /a status=200 ok " + std::to_string(i) + "\n";
    }
  };
  // Stopping 200 bytes short of 1 MiB leaves more room than one line can overshoot, so the
  // subtraction in the next statement cannot go below zero.
  fill_to((std::size_t{1} << 20) - 200);
  // Dashes fill up to two bytes before 1 MiB, so "DI" lies before the edge at offset 1,048,576 and
  // "SK FULL across" after it, all on one line.
  bytes += std::string((std::size_t{1} << 20) - 2 - bytes.size(), '-') + "DISK FULL across\n";
  fill_to(std::size_t{3} << 19);
  // Lies past 1.5 MiB, with about another 1 MiB of ordinary lines after it whose numbers must
  // still be right.
  bytes += "caf\xC3 disk full \xFF\n";
  fill_to(std::size_t{5} << 19);
  // No line feed follows, so the last line must be found at the plain end of the file.
  bytes += "end: Disk full";
  const qv::testing::ScopedTempDir dir;
  const auto session = session_with_file(dir, bytes);
  qv::file_model::TextBuffer& source = qv::file_model::testing::source(session, "f");
  const auto lines = source.read_lines_direct(qv::LineNumber(0), qv::LineNumber(source.metadata().lineCount));
  ASSERT_TRUE(lines.ok());

  for (const std::string query : {"disk full", "DISK FULL across", "caf\uFFFD", "status=200 OK 1", "full on /var"}) {
    std::vector<uint64_t> expected;
    // Query and line go through the same folding, so this loop follows the rule the command must
    // keep.
    const std::string needle = qv::text::to_lower_full(query);
    for (const auto& line : *lines) {
      if (qv::text::to_lower_full(line.text).find(needle) != std::string::npos)
        expected.push_back(line.line_number.value);
    }
    const auto listed = search_file_substring_lines(session, "f", query, true);
    ASSERT_TRUE(listed.ok()) << listed.error();
    EXPECT_EQ(*listed, expected) << query;
  }
  qv::index_cache::wait_for_background_writes();
}

}  // namespace
}  // namespace qv::search_commands
