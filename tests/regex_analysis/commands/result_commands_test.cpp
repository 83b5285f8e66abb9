/*
 * Checks how a node's rows are paged, counted and searched, whether they are held in memory or
 * spilled to disk. The fixture puts three rows straight into one node, and the tests then change
 * that node through the tree and call the commands. A page is made for the window: empty texts are
 * completed and decoration offsets turn from bytes into UTF-16 units, while the stored rows stay
 * as they were. Errors come in a fixed order, with the lock first, then the session, then the
 * node.
 */
#include "regex_analysis/commands/result_commands.h"

#include "regex_analysis/model/spill_store.h"
#include "support/scoped.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>

namespace {

using namespace qv::regex_analysis;
using namespace qv::regex_analysis::commands;
using model::ResultLine;
using qv::regex_analysis::SessionRegistry;

ResultLine row(std::string display, std::vector<std::string> captures = {}) {
  ResultLine::Parts r;
  r.display_text = std::move(display);
  r.captures = std::move(captures);
  return r;
}

// Start and end are byte offsets into the display text, with the end exclusive.
model::DecorationRange span(size_t start, size_t end) {
  model::DecorationRange d;
  d.start = start;
  d.end = end;
  return d;
}

// A session "ra_1" whose node "node_1" holds rows in memory.
class ResultCommands : public ::testing::Test {
 protected:
  // EXPECT is used here because an ASSERT expands to a return of a void expression, which a
  // constructor does not allow.
  ResultCommands() {
    EXPECT_EQ(state.lock().value()->create_session("file_1"), "ra_1");
    node_id = tree().add_node("root", "x", "", model::SearchType::Pcre2).value();
    node().results = {row("Alpha one"), row("beta two"), row("gamma ALPHA")};
  }
  model::RegexTree& tree() { return state.lock().value()->get_session_mut("ra_1")->tree; }
  model::RegexNode& node() { return *tree().find_node(node_id); }

  qv::testing::ScopedTempDir dir;
  SessionRegistry state;
  std::string node_id;
};

TEST_F(ResultCommands, PageIsAnsweredAsJsonRowsWithCompletedTexts) {
  // The rows are changed in a copy and put back whole.
  std::vector<model::ResultLine> rows = node().results.copy();
  rows[1].set_original_text("stored");
  // Group 0 is left empty so that the page has to fill it in.
  rows[1].set_captures({"", "two"});
  node().results = std::move(rows);
  const auto page = ra_get_results("ra_1", node_id, 1, 5, state);
  ASSERT_TRUE(page.ok()) << page.error();
  // Row 1's empty group 0 is answered as its display text, and row 2, which has no original text,
  // gets its display text there too. Row 2 has no captures and stays without. Five rows were asked
  // for from position 1, and the page ends with the two there are.
  EXPECT_EQ(to_json(page.value()).text,
            R"([{"lineNumber":0,"originalText":"stored","displayText":"beta two","decorations":[],)"
            R"("captures":["beta two","two"],"captureStyles":{}},)"
            R"({"lineNumber":0,"originalText":"gamma ALPHA","displayText":"gamma ALPHA","decorations":[],)"
            R"("captures":[],"captureStyles":{}}])");
  // Starting at the row count is no error and gives an empty page.
  EXPECT_EQ(to_json(ra_get_results("ra_1", node_id, 3, 5, state).value()).text, "[]");
  EXPECT_TRUE(ra_get_results("ra_1", node_id, 0, 0, state)->rows.empty());
  EXPECT_TRUE(node().results[1].capture(0).empty());  // the stored row is untouched
  EXPECT_EQ(*ra_get_result_count("ra_1", node_id, state), 3u);
}

TEST_F(ResultCommands, DecorationOffsetsBecomeUtf16Units) {
  struct Case {
    std::string text;
    size_t start, end;
    size_t want_start, want_end;
  } cases[] = {
      {"\xC3\xA9x", 0, 2, 0, 1},  // U+00E9 then a letter
      {"\xC3\xA9x", 1, 3, 0, 2},  // a start inside a character moves to its start
      {"\xF0\x9F\x98\x80"
       "ab",
       4, 5, 2, 3},         // a character above U+FFFF counts 2
      {"ab", 1, 99, 1, 2},  // beyond the text ends at its length
  };
  // In the third case the first character takes four bytes but two UTF-16 units, so "a" at bytes 4
  // to 5 becomes 2 to 3.
  for (const Case& c : cases) {
    ResultLine r = row(c.text);
    r.set_decorations({span(c.start, c.end)});
    node().results = {r};
    const auto page = ra_get_results("ra_1", node_id, 0, 1, state);
    ASSERT_TRUE(page.ok()) << page.error();
    EXPECT_EQ(page->rows[0].decorations()[0].start, c.want_start) << c.text;
    EXPECT_EQ(page->rows[0].decorations()[0].end, c.want_end) << c.text;
    EXPECT_EQ(node().results[0].decorations()[0].start, c.start);  // stored offsets stay bytes
  }
}

TEST_F(ResultCommands, TextSearchIsCaseInsensitiveUnlessAskedOtherwise) {
  using Positions = std::vector<uint64_t>;
  // The flag means "ignore case", and leaving it out is the same as true. Positions count from 0.
  EXPECT_EQ(*ra_result_text_search("ra_1", node_id, "ALPHA", std::nullopt, state), (Positions{0, 2}));
  EXPECT_EQ(*ra_result_text_search("ra_1", node_id, "ALPHA", true, state), (Positions{0, 2}));
  EXPECT_EQ(*ra_result_text_search("ra_1", node_id, "ALPHA", false, state), (Positions{2}));
  EXPECT_TRUE(ra_result_text_search("ra_1", node_id, "", std::nullopt, state)->empty());
  // The node has been given no table settings, so a search in its table view finds nothing,
  // although rows 0 and 2 hold the word.
  node().result_view = model::NodeResultView::Table;
  EXPECT_TRUE(ra_result_text_search("ra_1", node_id, "alpha", std::nullopt, state)->empty());
}

TEST_F(ResultCommands, SpilledNodeWithoutItsRowFile) {
  auto written = disk_results::write_results(node().results, dir / "n.jsonl", dir / "n.jsonl.idx");
  ASSERT_TRUE(written.ok()) << written.error();
  node().disk_results = written->first;
  // With the rows in memory gone, the match below can only come from the file.
  node().results.clear();
  EXPECT_EQ(*ra_result_text_search("ra_1", node_id, "beta", std::nullopt, state), (std::vector<uint64_t>{1}));
  std::filesystem::remove(dir / "n.jsonl");
  const auto page = ra_get_results("ra_1", node_id, 0, 2, state);
  ASSERT_FALSE(page.ok());
  EXPECT_EQ(page.error().rfind("Cannot open " + (dir / "n.jsonl").string() + ": ", 0), 0u) << page.error();
  // With the row file gone the search answers an empty list where the page fails. The count needs
  // no row file and still answers 3.
  EXPECT_TRUE(ra_result_text_search("ra_1", node_id, "beta", std::nullopt, state)->empty());
  EXPECT_EQ(*ra_get_result_count("ra_1", node_id, state), 3u);
}

TEST_F(ResultCommands, UnknownSessionNodeAndPoisonedLock) {
  // Session and node are both unknown here, and the session is reported.
  EXPECT_EQ(ra_get_results("ra_9", "node_9", 0, 1, state).error(), "Session 'ra_9' not found");
  EXPECT_EQ(ra_get_result_count("ra_9", node_id, state).error(), "Session 'ra_9' not found");
  EXPECT_EQ(ra_result_text_search("ra_9", node_id, "a", std::nullopt, state).error(), "Session 'ra_9' not found");
  EXPECT_EQ(ra_get_results("ra_1", "node_9", 0, 1, state).error(), "Node 'node_9' not found");
  EXPECT_EQ(ra_get_result_count("ra_1", "node_9", state).error(), "Node 'node_9' not found");
  EXPECT_EQ(ra_result_text_search("ra_1", "node_9", "a", std::nullopt, state).error(), "Node 'node_9' not found");
  try {
    // The guard is released by an exception leaving its scope, which marks the lock as poisoned.
    // Later calls on this registry then fail at the lock, so this has to come last in the test.
    auto held = state.lock();
    throw std::runtime_error("a holder fails");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(ra_get_result_count("ra_1", node_id, state).error(),
            "Lock error: poisoned lock: another task failed inside");
}

}  // namespace
