#include "regex_analysis/engine/regex_search.h"

#include "file_model/buffer_manager.h"
#include "file_model/in_memory_buffer_manager.h"
#include "regex_analysis/engine/multi_search.h"
#include "regex_analysis/engine/regex_cache.h"
#include "regex_analysis/engine/rg_search.h"
#include "regex_analysis/model/spill_store.h"
#include "support/scoped.h"
#include "test_rows.h"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace qv::regex_analysis::executor {
namespace {

using model::ResultLine;
using model::SearchType;
using qv::testing::ScopedEnv;
using qv::testing::ScopedTempDir;
using qv::testing::write_file;
using ::testing::ElementsAre;

struct Recorder {
  RunStats stats;
  CancelFlag cancel{false};
  std::vector<std::string> progress;
  ProgressFn sink = [this](const std::string& text) { progress.push_back(text); };
};

std::string numbered_lines(int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += (i % 1000 == 7 ? "hit " : "line ") + std::to_string(i) + "\n";
  return text;
}

class RootSearch : public ::testing::Test {
 protected:
  ScopedTempDir dir;
  ScopedEnv cache{"HGT_QV_CACHE_DIR", (dir / "cache").string()};

  std::unique_ptr<qv::file_model::TextBuffer> open_file(const std::string& content) {
    write_file(dir / "log", content);
    auto opened = qv::file_model::BufferManager::open("f", dir / "log");
    EXPECT_TRUE(opened.ok());
    return std::move(opened).value();
  }
};

TEST_F(RootSearch, ChunksOfFiveThousandLinesFromFileAndMemoryAlike) {
  const std::string content = numbered_lines(12345);
  auto file = open_file(content);
  auto memory = qv::file_model::InMemoryBufferManager::from_text("m", "text", content);
  for (const bool on_disk : {true, false}) {
    Recorder run;
    qv::file_model::TextBuffer& source = on_disk ? *file : *memory;
    const std::optional<std::string> path = on_disk ? std::optional((dir / "log").string()) : std::nullopt;
    auto found = search_root_file("^hit (\\d+)$", SearchType::Pcre2, {source, path, run.stats, run.cancel, run.sink});
    ASSERT_TRUE(found.ok()) << found.error();
    EXPECT_THAT(run.progress, ElementsAre("Searching root file lines 0-5000", "Searching root file lines 5000-10000",
                                          "Searching root file lines 10000-12345"));
    EXPECT_EQ(run.stats.regex_ops, 12345u);
    ASSERT_EQ(found->rows.size(), 13u);
    EXPECT_EQ(found->rows[1].line_number().value, 1007u);
    EXPECT_EQ(found->rows[1].display_text(), "hit 1007");
    EXPECT_THAT(found->rows[1].captures(), ElementsAre("", "1007"));
    EXPECT_FALSE(found->cancelled);
  }
}

// Rows from the file, where a pattern that starts with a literal is matched anchored at each place
// that holds it, have the captures of the scan over the text source: also when the literal comes
// first in a line where it does not start the match, or is cut short by a repetition.
TEST_F(RootSearch, RowsFromTheFileCaptureAsTheScanOfTheSource) {
  auto file = open_file("id=x id=42 id=7\nab abbbc\nac\ncaf caf\xC3\xA9\xC3\xA9x\nid=\nno\n");
  for (const std::string pattern : {"id=(\\d+)", "ab*(c)", "caf\xC3\xA9*(x)", "id=(\\d*)", "(?i)ID=(\\d)"}) {
    Recorder from_file;
    auto found = search_root_file(pattern, SearchType::Pcre2,
                                  {*file, (dir / "log").string(), from_file.stats, from_file.cancel, from_file.sink});
    Recorder scan;
    auto scanned =
        search_root_file(pattern, SearchType::Pcre2, {*file, std::nullopt, scan.stats, scan.cancel, scan.sink});
    ASSERT_TRUE(found.ok() && scanned.ok()) << pattern;
    ASSERT_FALSE(found->rows.empty()) << pattern;
    EXPECT_EQ(found->rows, scanned->rows) << pattern;
  }
}

// Over 2 MB the line searcher's blocks end inside chunks, and past 65,536 rows their list is made
// for the most rows the file can give: the rows, texts and counts are still those of the scan
// over the text source, with and without a cap that stops a chunk two blocks share.
TEST_F(RootSearch, RowsOfChunksThatTwoBlocksShareAsFromMemory) {
  std::string content;
  for (int i = 0; i < 200'000; ++i) content += (i % 3 != 0 ? "hit " : "line ") + std::to_string(i) + "\n";
  auto file = open_file(content);
  auto memory = qv::file_model::InMemoryBufferManager::from_text("m", "text", content);
  for (const std::uint64_t cap : {0u, 64'000u}) {
    Recorder from_file;
    Recorder from_memory;
    auto direct =
        search_root_file("^hit (\\d+)$", SearchType::Pcre2,
                         {*file, (dir / "log").string(), from_file.stats, from_file.cancel, from_file.sink, cap});
    auto buffered =
        search_root_file("^hit (\\d+)$", SearchType::Pcre2,
                         {*memory, std::nullopt, from_memory.stats, from_memory.cancel, from_memory.sink, cap});
    ASSERT_TRUE(direct.ok() && buffered.ok());
    EXPECT_EQ(direct->rows.size(), cap != 0 ? cap : 133'333u);
    EXPECT_TRUE(direct->rows == buffered->rows) << "cap " << cap;
    EXPECT_EQ(from_file.progress, from_memory.progress);
    EXPECT_EQ(from_file.stats.regex_ops, from_memory.stats.regex_ops);
  }
}

TEST_F(RootSearch, CapTextOnlyWhenLinesRemain) {
  auto file = open_file(numbered_lines(12345));
  const std::string path = (dir / "log").string();
  Recorder run;
  auto found = search_root_file("hit", SearchType::Pcre2, {*file, path, run.stats, run.cancel, run.sink, 3});
  ASSERT_TRUE(found.ok());
  EXPECT_EQ(found->rows.size(), 3u);
  EXPECT_THAT(run.progress,
              ElementsAre("Searching root file lines 0-5000", "Result cap (3) reached — search stopped early"));
  EXPECT_EQ(run.stats.regex_ops, 2009u);  // lines 0..2007 tested, then 2008 counted as the cap stops the chunk

  auto small = qv::file_model::InMemoryBufferManager::from_text("m", "text", "a1\na2\na3\na4\n");
  Recorder small_run;
  found = search_root_file("a", SearchType::Pcre2,
                           {*small, std::nullopt, small_run.stats, small_run.cancel, small_run.sink, 2});
  ASSERT_TRUE(found.ok());
  EXPECT_EQ(found->rows.size(), 2u);
  EXPECT_THAT(small_run.progress, ElementsAre("Searching root file lines 0-4"));
}

TEST_F(RootSearch, CancelBeforeStartAndInvalidPatterns) {
  auto file = open_file("abc\n");
  const std::string path = (dir / "log").string();
  Recorder cancelled;
  cancelled.cancel = true;
  auto found =
      search_root_file("a", SearchType::RipGrep, {*file, path, cancelled.stats, cancelled.cancel, cancelled.sink});
  ASSERT_TRUE(found.ok());
  EXPECT_TRUE(found->cancelled);
  EXPECT_TRUE(found->rows.empty());
  EXPECT_TRUE(cancelled.progress.empty());

  const std::vector<std::pair<SearchType, std::string>> prefixes = {
      {SearchType::Pcre2, "Invalid regex: "},
      {SearchType::RipGrep, "Invalid regex pattern: "},
      {SearchType::RipGrepPcre2, "Invalid PCRE2 pattern: "}};
  for (const auto& [kind, prefix] : prefixes) {
    Recorder run;
    found = search_root_file("(ab", kind, {*file, path, run.stats, run.cancel, run.sink});
    ASSERT_FALSE(found.ok());
    EXPECT_THAT(found.error(), ::testing::StartsWith(prefix));
  }
  EXPECT_EQ(rg_search::search_file_ripgrep({(dir / "missing").string()}, "a").error(),
            "Search error: No such file or directory (os error 2)");

  // Every kind refuses deeply nested and huge patterns with its own text, before reading a line.
  std::string nested;
  for (int i = 0; i < 251; ++i) nested += "(?:";
  nested += "a" + std::string(251, ')');
  EXPECT_TRUE(rg_search::search_file_ripgrep({path}, nested.substr(3, nested.size() - 4)).ok());
  const std::string deepest = std::string(100'000, '(') + "a" + std::string(100'000, ')');
  const std::string literal = "(?i)" + std::string(500'000, 'x');
  const std::vector<std::pair<SearchType, std::string>> refusals = {
      {SearchType::Pcre2, "Invalid regex: groups nest deeper than 250 levels"},
      {SearchType::RipGrep, "Invalid regex pattern: groups nest deeper than 250 levels"},
      {SearchType::RipGrepPcre2, "Invalid PCRE2 pattern: parentheses are too deeply nested"}};
  for (const auto& [kind, text] : refusals) {
    for (const std::string& pattern : {nested, deepest}) {
      Recorder run;
      found = search_root_file(pattern, kind, {*file, path, run.stats, run.cancel, run.sink});
      ASSERT_FALSE(found.ok());
      EXPECT_THAT(found.error(), ::testing::StartsWith(text));
    }
    Recorder run;
    found = search_root_file(literal, kind, {*file, path, run.stats, run.cancel, run.sink});
    ASSERT_FALSE(found.ok()) << static_cast<int>(kind);
  }
}

TEST_F(RootSearch, LineSearcherKinds) {
  // CR LF endings, an invalid byte, three matches on one line.
  // The line searchers read the file themselves.
  write_file(dir / "log", "id=1 x\r\nno\r\nid=\xFF y\r\nid=2 id=3 id=4\r\n");
  auto file = qv::file_model::BufferManager::open("f", dir / "log").value();
  const std::string path = (dir / "log").string();
  for (const SearchType kind : {SearchType::RipGrep, SearchType::RipGrepPcre2}) {
    Recorder run;
    auto found = search_root_file("id=(?P<n>\\d)?", kind, {*file, path, run.stats, run.cancel, run.sink});
    ASSERT_TRUE(found.ok()) << found.error();
    ASSERT_EQ(found->rows.size(), 3u);
    EXPECT_EQ(found->rows[0].display_text(), "id=1 x");
    EXPECT_THAT(found->rows[0].captures(), ElementsAre("", "1"));
    EXPECT_EQ(found->rows[0].scoped_captures().at("n"), "1");
    EXPECT_EQ(found->rows[1].line_number().value, 2u);
    EXPECT_EQ(found->rows[1].display_text(), "id=\xEF\xBF\xBD y");
    EXPECT_THAT(found->rows[1].captures(), ElementsAre("", ""));
    EXPECT_TRUE(found->rows[1].scoped_captures().empty());
    EXPECT_EQ(found->rows[2].line_number().value, 3u);
    EXPECT_EQ(run.stats.regex_ops, 3u);
    EXPECT_THAT(run.progress, ElementsAre(kind == SearchType::RipGrep ? "Searching root file with RipGrep..."
                                                                      : "Searching root file with RipGrep+PCRE2..."));
  }
  // Look-behind is PCRE2's only: the lines match, the built-in engine gives no captures.
  auto behind = rg_search::search_file_ripgrep_pcre2({path}, "(?<=id=)(\\d)");
  ASSERT_TRUE(behind.ok());
  ASSERT_EQ(behind->rows.size(), 2u);
  EXPECT_TRUE(behind->rows[0].capture_count() == 0);

  // Wide patterns: every group of 250 nested ones is captured by both kinds; a pattern the
  // built-in engine reads but finds too large is refused instead of losing its captures.
  std::string wide;
  for (int i = 0; i < 250; ++i) wide += "(";
  wide += "\\d" + std::string(250, ')');
  for (const SearchType kind : {SearchType::RipGrep, SearchType::RipGrepPcre2}) {
    Recorder run;
    auto found = search_root_file(wide, kind, {*file, path, run.stats, run.cancel, run.sink});
    ASSERT_TRUE(found.ok()) << found.error();
    ASSERT_EQ(found->rows.size(), 2u);
    ASSERT_EQ(found->rows[0].capture_count(), 251u);
    EXPECT_EQ(found->rows[0].captures()[250], "1");
  }
  EXPECT_THAT(rg_search::search_file_ripgrep_pcre2({path}, "id=(\\w{300})").error(),
              ::testing::StartsWith("Invalid PCRE2 pattern: its capture groups cannot be read: pattern too large"));

  write_file(dir / "utf16", std::string("\xFF\xFEo\0k\0\n\0", 8));
  auto utf16 = rg_search::search_file_ripgrep({(dir / "utf16").string()}, "ok");
  ASSERT_TRUE(utf16.ok());
  ASSERT_EQ(utf16->rows.size(), 1u);
  EXPECT_EQ(utf16->rows[0].display_text(), "ok");
}

TEST(RootSearchInMemory, LineSearcherKindsFallBack) {
  auto memory = qv::file_model::InMemoryBufferManager::from_text("m", "text", "a\nb\n");
  Recorder run;
  auto found =
      search_root_file("b", SearchType::RipGrepPcre2, {*memory, std::nullopt, run.stats, run.cancel, run.sink});
  ASSERT_TRUE(found.ok());
  EXPECT_THAT(run.progress, ElementsAre("RipGrep+PCRE2 unavailable for in-memory source; falling back to regex scan",
                                        "Searching root file lines 0-2"));
  ASSERT_EQ(found->rows.size(), 1u);
  EXPECT_EQ(found->rows[0].line_number().value, 1u);
}

TEST(ParentSearch, CapturesCapAndProgress) {
  std::vector<ResultLine> parents;
  parents.reserve(100);
  for (int i = 0; i < 100; ++i) parents.push_back(row(500 + i, i % 10 == 3 ? "k=v" + std::to_string(i) : "other"));
  Recorder run;
  auto found = search_results("(k)=(x)?v(?<num>\\d+)", parents, {run.stats, run.cancel, run.sink, 3});
  ASSERT_TRUE(found.ok());
  ASSERT_EQ(found->rows.size(), 3u);
  EXPECT_EQ(found->rows[0].line_number().value, 503u);
  EXPECT_THAT(found->rows[0].captures(), ElementsAre("", "k", "", "3"));
  EXPECT_EQ(found->rows[0].scoped_captures(), (std::map<std::string, std::string>{{"num", "3"}}));
  EXPECT_THAT(run.progress, ElementsAre("Searching parent results... 0/100",
                                        "Result cap (3) reached at parent index 24 / 100 — search stopped early"));
  EXPECT_EQ(run.stats.regex_ops, 24u);

  // Many rows: parallel batches give what one by one gives.
  std::vector<ResultLine> many;
  many.reserve(50000);
  for (int i = 0; i < 50000; ++i) many.push_back(row(i, "value " + std::to_string(i)));
  Recorder big;
  found = search_results("7$", many, {big.stats, big.cancel, big.sink});
  ASSERT_TRUE(found.ok());
  EXPECT_EQ(found->rows.size(), 5000u);
  EXPECT_EQ(found->rows[1].line_number().value, 17u);
  EXPECT_EQ(big.progress.size(), 50u);
  EXPECT_EQ(search_results("(", many, {big.stats, big.cancel, big.sink}).error().rfind("Invalid regex: ", 0), 0u);
}

// A spilled parent is read from its file a block at a time, with the same walk as rows in memory.
TEST(ParentSearch, ReadsASpilledParentInBlocks) {
  ScopedTempDir dir;
  std::vector<ResultLine> parents;
  parents.reserve(40000);
  for (int i = 0; i < 40000; ++i) parents.push_back(row(i, "value " + std::to_string(i)));
  const auto written = disk_results::write_results(parents, dir / "p.jsonl", dir / "p.jsonl.idx");
  ASSERT_TRUE(written.ok());
  const RowSource spilled = RowSource::spilled_texts(written->first);
  std::vector<std::size_t> blocks;
  ASSERT_TRUE(spilled
                  .for_each_block([&](std::span<const ResultLine> block) {
                    blocks.push_back(block.size());
                    return true;
                  })
                  .ok());
  EXPECT_THAT(blocks, ElementsAre(16384, 16384, 7232));

  Recorder file, memory;
  const auto from_file = search_results("7$", spilled, {file.stats, file.cancel, file.sink, 3000});
  const auto from_memory = search_results("7$", parents, {memory.stats, memory.cancel, memory.sink, 3000});
  ASSERT_TRUE(from_file.ok());
  ASSERT_EQ(from_file->rows.size(), 3000u) << "the cap is met in the second block";
  EXPECT_EQ(from_file->rows, from_memory->rows);
  EXPECT_EQ(file.progress, memory.progress);
  EXPECT_EQ(file.stats.regex_ops, memory.stats.regex_ops);

  // A parent's file that cannot be read gives no rows, as loading it whole would.
  std::filesystem::remove(dir / "p.jsonl");
  Recorder gone;
  const auto nothing = search_results("7$", spilled, {gone.stats, gone.cancel, gone.sink});
  ASSERT_TRUE(nothing.ok());
  EXPECT_TRUE(nothing->rows.empty());
}

// A pattern without groups over a node's rows keeps the positions of the rows it finds: they read
// as the rows made one by one, after the same walk, and a search over them (a chain) reads as one
// over those made rows.
TEST(ParentSearch, FoundRowsHeldAsPositionsReadAsMadeRows) {
  std::vector<ResultLine> parents;
  parents.reserve(40000);
  for (int i = 0; i < 40000; ++i) {
    ResultLine parent = row(i, i % 9 == 0 ? "" : "value " + std::to_string(i), {"", "x"});
    if (i % 7 == 0) parent.set_original_text("before " + std::to_string(i));
    parents.push_back(std::move(parent));
  }
  const model::ResultRows held(parents);
  struct Case {
    std::string pattern;
    std::uint64_t cap;
    bool cancelled;
  };
  for (const Case& c : {Case{"7$", 0, false}, Case{"7$", 3000, false}, Case{"^$|5", 0, false}, Case{"7", 0, true},
                        Case{"ue 1[0-4]|e 9", 0, false}, Case{"ue 1[0-4]|e 9", 500, false}}) {
    SCOPED_TRACE(c.pattern + " cap " + std::to_string(c.cap));
    Recorder made, kept;
    made.cancel = kept.cancel = c.cancelled;
    const auto one_by_one = search_results(c.pattern, parents, {made.stats, made.cancel, made.sink, c.cap});
    const auto positions = search_results(c.pattern, held, {kept.stats, kept.cancel, kept.sink, c.cap});
    ASSERT_TRUE(one_by_one.ok() && positions.ok());
    EXPECT_TRUE(positions->rows.empty());
    EXPECT_EQ(positions->shown.shows_other_rows(), !one_by_one->rows.empty());
    EXPECT_EQ(positions->shown.rows(), one_by_one->rows);
    EXPECT_EQ(kept.progress, made.progress);
    EXPECT_EQ(kept.stats.regex_ops, made.stats.regex_ops);
    EXPECT_EQ(positions->cancelled, c.cancelled);
    if (one_by_one->rows.empty()) continue;
    const std::size_t last = one_by_one->rows.size() - 1;
    EXPECT_EQ(positions->shown.row(last), one_by_one->rows[last]);

    for (const std::string& below : {std::string("1"), std::string("(1)")}) {
      Recorder from_made, from_kept;
      const auto under_made =
          search_results(below, one_by_one->rows, {from_made.stats, from_made.cancel, from_made.sink});
      auto under_kept = search_results(below, positions->shown, {from_kept.stats, from_kept.cancel, from_kept.sink});
      ASSERT_TRUE(under_made.ok() && under_kept.ok());
      EXPECT_EQ(under_kept->take_rows(), model::ResultRows(under_made->rows)) << below;
      EXPECT_EQ(from_kept.progress, from_made.progress);
    }
  }
}

// Trying only the places of the literals a match starts with answers as the engine's own search:
// the first match where a later alternative's literal comes first, places that fail before one
// that matches, literals that overlap, context before the place, case folding; alternatives told
// from their bytes alone, whose rest runs past the text's end, meets invalid UTF-8 or several
// bytes of one character, beside ones the engine tells, anchors and empty matches.
TEST(MatchStarts, AnswersAsTheEnginesOwnSearch) {
  const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
      {"duration_ms=([0-9]+)|x(1)", {"a x1 duration_ms=5", "duration_ms=z duration_ms=42", "duration_ms=", ""}},
      {"ab(c)?|abc(d)", {"zz abcd", "ab", "a b abc"}},
      {"b\\b|cd(e)", {"abx b cde", "ab cdf", "bcde"}},
      {"(?i)duration", {"DURATION"}},
      {"duration_ms=[0-9]|x1",
       {"duration_ms=x duration_ms=7", "duration_ms=", "x", "ax1", "duration_ms=\xff x1",
        "\xC3"
        "duration_ms=9",
        "duration_ms=\xC3\xA9", "duration_ms=duration_ms=3"}},
      {"a\\.[b-d]x|caf\xC3\xA9|q[]-]y",
       {"a.cx", "a.ex", "a.c", "aa.dx", "caf\xC3\xA9", "caf\xC3", "caf\xC3\xA9\xff", "q]y q-y", "qxy", "a.bxq"}},
      {"status=5[0-9][0-9]|ms=(\\d+)", {"status=50 ms=", "status=5x1 ms=12", "status=503", "\xff\xfestatus=599"}},
      {"ab|x+y|", {"", "zz", "xxy"}},
      {"^ab[0-9]|c[0-9]$", {"ab1", "xab1", "c1x", "xc2"}},
  };
  for (const auto& [pattern, texts] : cases) {
    const auto regex = text::Regex::compile(pattern);
    ASSERT_TRUE(regex.ok()) << pattern;
    const MatchStarts starts(*regex);
    for (const std::string& subject : texts) {
      SCOPED_TRACE(fmt::format("{} in '{}'", pattern, subject));
      text::Captures expected, got;
      const bool found = regex->captures(subject, expected);
      EXPECT_EQ(starts.matches(*regex, subject), regex->is_match(subject));
      ASSERT_EQ(starts.first_captures(*regex, subject, got), found);
      for (std::size_t g = 0; g < expected.size(); ++g) EXPECT_EQ(got.span(g), expected.span(g)) << g;
    }
  }
  text::RegexOptions folded;
  folded.case_insensitive = true;
  const auto regex = text::Regex::compile("abc|de", folded);
  ASSERT_TRUE(regex.ok());
  EXPECT_TRUE(MatchStarts(*regex).matches(*regex, "xx ABC"));
}

TEST(SourceLines, RangesCountFromOneAndReadInBlocks) {
  const std::vector<
      std::tuple<std::optional<std::uint64_t>, std::optional<std::uint64_t>, std::uint64_t, std::uint64_t>>
      cases = {{0, 2, 0, 2},  {1, 2, 0, 2}, {3, 100, 2, 4},
               {10, 5, 9, 9}, {3, 2, 2, 2}, {std::nullopt, std::nullopt, 0, 4}};
  for (const auto& [start, end, first, stop] : cases) {
    const LineSpan span = lines_of_range(4, start, end);
    EXPECT_EQ(span.first, first);
    EXPECT_EQ(span.end, stop);
  }
  std::string text;
  for (int i = 0; i < 12000; ++i) text += "l" + std::to_string(i) + "\n";
  auto memory = file_model::InMemoryBufferManager::from_text("m", "text", text);
  const RowSource lines = RowSource::lines(*memory, 3, 11003);
  EXPECT_EQ(lines.size(), 11000u);
  std::vector<std::size_t> blocks;
  std::vector<ResultLine> rows;
  ASSERT_TRUE(lines
                  .for_each_block([&](std::span<const ResultLine> block) {
                    blocks.push_back(block.size());
                    rows.insert(rows.end(), block.begin(), block.end());
                    return true;
                  })
                  .ok());
  EXPECT_THAT(blocks, ElementsAre(5000, 5000, 1000));
  EXPECT_EQ(rows.front().line_number().value, 3u);
  EXPECT_EQ(rows.back().display_text(), "l11002");
  EXPECT_TRUE(rows.back().original_text().empty());
}

TEST(MultiSearch, ScopesAndFirstMatchWins) {
  const std::vector<ResultLine> rows = {row(1, "GET /a"), row(2, "code=404"), row(3, "GET code=500"), row(4, "none")};
  Recorder run;
  auto found = search_results_multi({"GET (\\S+)", "  ", " code=(?<code>\\d+) ", "(bad"}, rows,
                                    {run.stats, run.cancel, run.sink});
  ASSERT_TRUE(found.ok());
  ASSERT_EQ(found->rows.size(), 3u);
  EXPECT_EQ(found->rows[0].scoped_captures(), (std::map<std::string, std::string>{{"a.0", "GET /a"}, {"a.1", "/a"}}));
  EXPECT_EQ(
      found->rows[1].scoped_captures(),
      (std::map<std::string, std::string>{{"c.0", "code=404"}, {"c.1", "404"}, {"c.code", "404"}, {"code", "404"}}));
  EXPECT_TRUE(found->rows[1].capture_count() == 0);
  EXPECT_EQ(found->rows[2].scoped_captures().at("a.1"), "code=500");
  EXPECT_EQ(found->rows[2].scoped_captures().count("code"), 0u);
  ASSERT_EQ(run.stats.warnings.size(), 1u);
  EXPECT_THAT(run.stats.warnings[0], ::testing::StartsWith("Pattern '(bad' (scope 'd') failed to compile: "));
  EXPECT_EQ(run.stats.regex_ops, 1u + 2u + 1u + 2u);
  EXPECT_THAT(run.progress, ElementsAre("Multi-pattern search... 0/4"));

  Recorder none;
  found = search_results_multi({"(", ""}, rows, {none.stats, none.cancel, none.sink});
  ASSERT_TRUE(found.ok());
  EXPECT_TRUE(found->rows.empty());
  EXPECT_EQ(none.stats.warnings.size(), 1u);
}

// A pattern's leading flags stay its own, and patterns sharing a group name still all match.
TEST(MultiSearch, EachPatternKeepsItsOwnFlagsAndNames) {
  const std::vector<ResultLine> rows = {row(1, "ERROR 5"), row(2, "warn 7"), row(3, "WARN 8"), row(4, "none")};
  Recorder flags;
  auto found = search_results_multi({"(?i)error (\\d+)", "WARN (\\d+)"}, rows, {flags.stats, flags.cancel, flags.sink});
  ASSERT_TRUE(found.ok());
  ASSERT_EQ(found->rows.size(), 2u);
  EXPECT_EQ(found->rows[0].scoped_captures().at("a.1"), "5");
  EXPECT_EQ(found->rows[1].line_number().value, 3u);
  EXPECT_EQ(found->rows[1].scoped_captures().at("b.1"), "8");
  EXPECT_EQ(flags.stats.regex_ops, 1u + 2u + 2u + 2u);

  const std::vector<ResultLine> named = {row(1, "b=2"), row(2, "a=1")};
  Recorder names;
  found = search_results_multi({"a=(?<id>\\d)", "b=(?<id>\\d)"}, named, {names.stats, names.cancel, names.sink});
  ASSERT_TRUE(found.ok());
  ASSERT_EQ(found->rows.size(), 2u);
  EXPECT_EQ(found->rows[0].scoped_captures().at("b.id"), "2");
  EXPECT_EQ(found->rows[1].scoped_captures().at("a.id"), "1");
  EXPECT_TRUE(names.stats.warnings.empty());
}

// Every key of the matching pattern stands on its row, those of groups that took no part empty.
TEST(MultiSearch, KeysOfGroupsWithoutTextStayEmpty) {
  const std::vector<ResultLine> rows = {row(1, "id=7"), row(2, "id= ms=3")};
  Recorder run;
  auto found = search_results_multi({"id=(\\d)?( ms=(?<ms>\\d))?"}, rows, {run.stats, run.cancel, run.sink});
  ASSERT_TRUE(found.ok());
  ASSERT_EQ(found->rows.size(), 2u);
  EXPECT_EQ(found->rows[0].scoped_captures(),
            (std::map<std::string, std::string>{
                {"a.0", "id=7"}, {"a.1", "7"}, {"a.2", ""}, {"a.3", ""}, {"a.ms", ""}, {"ms", ""}}));
  EXPECT_EQ(found->rows[1].scoped_captures().at("ms"), "3");
  EXPECT_EQ(found->rows[1].scoped_captures().at("a.1"), "");
  EXPECT_EQ(found->rows[1].capture_count(), 0u);
}

// The multi-pattern search of a file streamed through the line searcher gives what the same lines
// walked one by one as rows give: rows, scoped captures, counts, texts and warnings.
void expect_streamed_as_walked(file_model::TextBuffer& file, const std::string& path,
                               const std::vector<std::string>& patterns, std::uint64_t cap = 0) {
  Recorder streamed;
  auto from_file =
      search_source_lines_multi(patterns, file, path, {streamed.stats, streamed.cancel, streamed.sink, cap});
  Recorder walked;
  // Without the file's path the source's lines are walked as rows.
  auto from_lines =
      search_source_lines_multi(patterns, file, std::nullopt, {walked.stats, walked.cancel, walked.sink, cap});
  ASSERT_TRUE(from_file.ok() && from_lines.ok()) << patterns[0];
  ASSERT_FALSE(from_file->rows.empty()) << patterns[0];
  EXPECT_EQ(from_file->rows, from_lines->rows) << patterns[0];
  EXPECT_EQ(streamed.progress, walked.progress) << patterns[0];
  EXPECT_EQ(streamed.stats.regex_ops, walked.stats.regex_ops) << patterns[0];
  EXPECT_EQ(streamed.stats.warnings, walked.stats.warnings) << patterns[0];
  if (cap != 0) {
    EXPECT_EQ(from_file->rows.size(), cap);
    EXPECT_THAT(
        streamed.progress,
        ::testing::Contains(::testing::StartsWith(fmt::format("Result cap ({}) reached at parent index ", cap))));
  }
}

// Over more than one block of the searcher, with a cap reached inside a block and a line that is
// not UTF-8 (the rest then comes from the source).
TEST_F(RootSearch, MultiPatternSearchOfTheFileMatchesTheWalkOverItsLines) {
  std::string content;
  for (int i = 0; i < 40000; ++i) {
    if (i == 30001) content += "bad \xff byte WARN code=9\n";
    content += i % 97 == 5   ? "WARN code=" + std::to_string(i % 7) + " at step " + std::to_string(i) + "\n"
               : i % 89 == 3 ? "error E" + std::to_string(i) + " while loading\n"
                             : "info line " + std::to_string(i) + " with some padding to fill the blocks\n";
  }
  auto file = open_file(content);
  const std::string path = (dir / "log").string();
  const std::size_t outer_groups = qv::text::kMaxGroupNesting - 1;
  std::string nested_as_deep_as_allowed;
  for (std::size_t depth = 0; depth < outer_groups; ++depth) nested_as_deep_as_allowed += "(?:";
  nested_as_deep_as_allowed += "code=(\\d)" + std::string(outer_groups, ')');
  expect_streamed_as_walked(*file, path, {"(?i)ERROR E(\\d+)", "WARN code=(?<code>\\d)", "(bad"});
  expect_streamed_as_walked(*file, path, {"(?i)ERROR E(\\d+)", "WARN code=(?<code>\\d)"}, 300);
  // One pattern left: the line filter is that pattern.
  expect_streamed_as_walked(*file, path, {"WARN code=(\\d)", "  "});
  expect_streamed_as_walked(*file, path, {"E(?<id>\\d+) while", "code=(?<id>\\d)"});  // a name in two patterns
  // Too deep to join: each pattern is tried.
  expect_streamed_as_walked(*file, path, {"E(\\d+) while", nested_as_deep_as_allowed});
}

// Lines where the patterns' engine and the prefilter that picks the lines to try could part ways:
// case folding beyond ASCII (the Kelvin sign folds to k), Unicode digits and letters, word
// boundaries next to letters beyond ASCII, anchors, carriage returns, patterns without a literal
// and patterns that match the empty text.
TEST_F(RootSearch, MultiPatternSearchOfTheFileFindsTrickyLinesAsTheWalkDoes) {
  const std::vector<std::string> tricky = {"\u212Aelvin=1 TIMEOUT after 30s",
                                           "timeout AFTER 7",
                                           "digits \xD9\xA3\xD9\xA4\xD9\xA5 arabic",
                                           "abcd=1234\xC3\xA9",
                                           "abcd=12345",
                                           "tab\there\r",
                                           "x",
                                           "",
                                           "\xCE\xB1\xCE\xB2\xCE\xB3=9999",
                                           "end$ marker"};
  std::string content;
  for (int i = 0; i < 30000; ++i) content += tricky[i % tricky.size()] + " " + std::to_string(i % 3) + "\n";
  auto file = open_file(content);
  const std::string path = (dir / "log").string();
  expect_streamed_as_walked(*file, path, {"(?i)kelvin=(\\d)", "(?i)TIMEOUT after (?<s>\\d+)", "\\d{3}"});
  expect_streamed_as_walked(*file, path, {"[a-z]{4,}=([0-9]{4})\\b", "(?<word>\\w+)=\\d{4}", "^x (\\d)$"});
  expect_streamed_as_walked(*file, path, {"there$", "^(\\d)$", "\\Qend$\\E", "[^a-z\\s]+ (2)"});
  expect_streamed_as_walked(*file, path, {"abcd=(\\d+)", "(x*)"});  // the second matches every line
}

TEST_F(RootSearch, MultiPatternSearchOfTheFileStopsAtTheCancelFlag) {
  auto file = open_file(numbered_lines(5000));
  Recorder run;
  run.cancel = true;
  auto found =
      search_source_lines_multi({"hit", "line 4"}, *file, (dir / "log").string(), {run.stats, run.cancel, run.sink});
  ASSERT_TRUE(found.ok());
  EXPECT_TRUE(found->cancelled);
  EXPECT_TRUE(found->rows.empty());
  EXPECT_TRUE(run.progress.empty());
}

TEST(RegexCache, SharesCompiledPatterns) {
  const auto first = cached_compile_regex("cache-(\\d+)");
  ASSERT_TRUE(first);
  EXPECT_EQ(first, cached_compile_regex("cache-(\\d+)"));
  EXPECT_FALSE(cached_compile_regex("cache-("));
  EXPECT_FALSE(cached_compile_regex("cache-("));
}

}  // namespace
}  // namespace qv::regex_analysis::executor
