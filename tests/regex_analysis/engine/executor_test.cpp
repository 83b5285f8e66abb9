/*
 * Runs small trees of regex nodes through run_from_node and checks what is left on the nodes:
 * rows, states, spill handles, progress lines, counters and error texts. A shared fixture holds
 * one tree, one source (text in memory or a file in a temporary folder) and one cancel flag; a
 * test adds nodes, sets their fields directly, runs, and reads the outcome off the same nodes. The
 * logs mostly come from a generator that cycles through three kinds, so expected counts and line
 * numbers follow from arithmetic modulo 3. Several tests run one tree in two ways, held and
 * spilled or inline and parallel, and compare the outcomes. The merging of a branch's output and
 * the extra templates are also called directly, without a run.
 */
#include "regex_analysis/engine/executor.h"

#include "file_model/buffer_manager.h"
#include "file_model/file_reader.h"
#include "file_model/in_memory_buffer_manager.h"
#include "regex_analysis/engine/branch_output.h"
#include "regex_analysis/engine/extra_templates.h"
#include "regex_analysis/engine/row_filters.h"
#include "regex_analysis/engine/row_transform.h"
#include "regex_analysis/model/spill_store.h"
#include "support/scoped.h"
#include "text/thread_programs.h"
#include "transform_fixtures.h"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>

namespace qv::regex_analysis::executor {
namespace {

using model::NodeState;
using model::ResultLine;
using qv::testing::ScopedEnv;
using qv::testing::ScopedTempDir;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

// "id=<i> kind=<alpha|beta|gamma>" for i = 0, 1, ...
std::string kinds_log(int lines) {
  static const char* const kKinds[] = {"alpha", "beta", "gamma"};
  std::string text;
  // The remainder of i by 3 picks the kind, and expected values below rest on it: with 30 lines,
  // alpha is on 0, 3, ..., 27, beta on 1, 4, ..., 28 and gamma on 2, 5, ..., 29, ten rows of each.
  // The last line ends in a newline too.
  for (int i = 0; i < lines; ++i) text += fmt::format("id={} kind={}\n", i, kKinds[i % 3]);
  return text;
}

// Copies the shown texts into strings of their own, so a list taken after one run can be compared
// with the rows of a later run that replaces them.
std::vector<std::string> texts(const std::vector<ResultLine>& rows) {
  std::vector<std::string> out;
  out.reserve(rows.size());
  for (const auto& row : rows) out.emplace_back(row.display_text());
  return out;
}

// The numbers are counted from 0 and are those of the source, also for rows that a child took from
// its parent.
std::vector<uint64_t> lines(const std::vector<ResultLine>& rows) {
  std::vector<uint64_t> out;
  out.reserve(rows.size());
  for (const auto& row : rows) out.push_back(row.line_number().value);
  return out;
}

// Members are built in the order they are declared, and the constructor's body runs after them.
// The folder must therefore come before the cache variable that is built from its path, and it is
// removed after the source and the variable are gone, as destruction goes the other way round.
class ExecutorTest : public ::testing::Test {
 protected:
  // Tests that set no source of their own search these 30 lines, ten of each kind.
  ExecutorTest() { use_memory(kinds_log(30)); }

  // Drops the path along with the old source, because run() hands both to the executor: a path
  // left over from use_file would name a file that does not hold this text.
  void use_memory(const std::string& text) {
    source = qv::file_model::InMemoryBufferManager::from_text("f", "text", text);
    path.reset();
  }
  // The file must be complete before it is opened, as the source indexes what is there at that
  // moment. Tests that change the file afterwards rely on this order, and the path has to name the
  // same file as the source.
  void use_file(const std::string& text) {
    qv::testing::write_file(dir / "log", text);
    source = std::move(qv::file_model::BufferManager::open("f", dir / "log")).value();
    path = (dir / "log").string();
  }

  // Returns the new node's id, which is how tests reach the node again to set the fields that have
  // no parameter here, such as its range, context or extra patterns. Other kinds of search go
  // through tree.add_node directly.
  std::string add(const std::string& parent, std::string pattern, std::string replacement = "") {
    return tree.add_node(parent, std::move(pattern), std::move(replacement), model::SearchType::Pcre2).value();
  }
  // The id must be in the tree: find_node gives a null pointer for an unknown one, and it is
  // dereferenced here without a check.
  model::RegexNode& node(const std::string& id) { return *tree.find_node(id); }

  // Returns the result unchecked, for tests that expect a failure. The progress lines are cleared
  // first, so they are those of the latest run, but the cancel flag is not reset: once a test has
  // set it, later runs see it too.
  Result<RunStats> run(const std::string& from = "root", RunSettings settings = {}) {
    progress.clear();
    return run_from_node(
        tree, from, *source, path, cancel, [this](const std::string& t) { progress.push_back(t); }, settings);
  }
  // For runs that should succeed. A failure is recorded without ending the test, and empty
  // counters are returned so that the checks that follow can still be evaluated.
  RunStats run_ok(const std::string& from = "root", RunSettings settings = {}) {
    auto stats = run(from, settings);
    // The text after the check is evaluated only when the check fails, so error() is not asked of
    // a good result.
    EXPECT_TRUE(stats.ok()) << stats.error();
    return stats.ok() ? *stats : RunStats{};
  }

  ScopedTempDir dir;
  // Points the cache folder into the temporary one for as long as the test lives, so that tests
  // share no cache with each other or with the user.
  ScopedEnv cache{"HGT_QV_CACHE_DIR", (dir / "cache").string()};
  std::unique_ptr<qv::file_model::TextBuffer> source;
  std::optional<std::string> path;
  model::RegexTree tree;
  CancelFlag cancel{false};
  std::vector<std::string> progress;
};

TEST_F(ExecutorTest, BranchesSearchTheSourceAndChildrenTheirParentsRows) {
  const auto branch = add("root", "kind=(alpha|beta)");
  const auto child = add(branch, "id=(\\d*5)");
  const auto stats = run_ok();
  EXPECT_EQ(node(branch).state, NodeState::Success);
  EXPECT_EQ(node(branch).results.size(), 20u);
  // Id 5 is a gamma line (5 % 3 = 2) that the branch did not keep, so the child cannot find it. Of
  // the ids ending in 5, 15 (alpha) and 25 (beta) remain.
  EXPECT_EQ(lines(node(child).results), (std::vector<uint64_t>{15, 25}));
  // Group 1 sits at index 1; slot 0 is kept but empty, so that group numbers can be used as
  // indexes.
  EXPECT_EQ(node(child).results[0].captures(), (std::vector<std::string>{"", "15"}));
  EXPECT_EQ(stats.total_results, 22u);
  // One operation is counted for each row searched: the branch goes over the 30 source lines, the
  // child over the branch's 20 rows and not over the source again.
  EXPECT_EQ(stats.regex_ops, 30u + 20u);
  EXPECT_FALSE(stats.cancelled);
  EXPECT_EQ(progress.front(), "Preparing run from node 'root'");
  EXPECT_THAT(progress, Contains("Processing node '" + child + "'"));
  EXPECT_THAT(progress, Contains("Applying actions/replacements for node '" + child + "'"));
}

constexpr model::SearchType kEveryKind[] = {model::SearchType::Pcre2, model::SearchType::RipGrep,
                                            model::SearchType::RipGrepPcre2};

// A log being written to is searched as it was indexed at its open, by every kind of search and
// by the multi-pattern scan, inline and on parallel workers: a line being written when the log was
// opened keeps its indexed end, and the lines added since are not read.
TEST_F(ExecutorTest, ARunOverAGrownLogSearchesTheLinesIndexedAtItsOpen) {
  std::string log = kinds_log(4000);
  log.pop_back();  // the last line is still being written
  use_file(log);
  std::vector<std::string> branches;
  for (const auto kind : kEveryKind) branches.push_back(tree.add_node("root", "kind=(\\w+)", "", kind).value());
  branches.push_back(add("root", "kind=(alpha)"));
  // Alpha from the first pattern with beta and gamma from this one cover each line once, so the
  // multi-pattern branch expects the same 4000 rows as the single-pattern ones.
  node(branches.back()).extra_patterns = {"kind=(beta|gamma)"};
  std::ofstream(dir / "log", std::ios::app) << " kind=grown\n" << kinds_log(1000);

  for (const bool parallel : {false, true}) {
    // The first setting asks for parallel work and the second caps the workers.
    run_ok("root", {parallel, 4, 0});
    for (const auto& branch : branches) {
      ASSERT_EQ(node(branch).results.size(), 4000u) << branch << " parallel " << parallel;
      // The count alone would not notice a last line read to its new end, so its text is checked
      // as well.
      EXPECT_EQ(node(branch).results.back().display_text(), "id=3999 kind=alpha") << branch;
    }
  }
}

// Only a file that no longer holds the indexed lines fails the run, with the file-changed text that
// names how to read it anew; a new modification time alone is no change.
TEST_F(ExecutorTest, ARunOverAFileChangedSinceItsOpenFails) {
  const std::string log = kinds_log(4000);
  // Moves the modification time ten seconds on from its present value, so that the change shows
  // even where the file system keeps coarse times.
  const auto later = [&] {
    const auto file = dir / "log";
    std::filesystem::last_write_time(file, std::filesystem::last_write_time(file) + std::chrono::seconds(10));
  };
  const std::pair<const char*, std::function<void()>> changes[] = {
      {"shrank", [&] { std::filesystem::resize_file(dir / "log", 0); }},
      {"replaced",
       [&] {
         // The new file starts with the same 4000 lines and is longer, so by size and content it
         // looks like a log that has grown. What differs is that another file has taken over the
         // name.
         qv::testing::write_file(dir / "other", kinds_log(5000));
         std::filesystem::rename(dir / "other", dir / "log");
       }},
      {"rewritten",
       [&] {
         // Opening for both reading and writing keeps the old content, so just the first four
         // bytes change from "id=0" to "id=X" and the size stays the same. The time is moved on
         // afterwards, as the write itself might leave it looking unchanged.
         std::ofstream(dir / "log", std::ios::in | std::ios::out) << "id=X";
         later();
       }},
  };
  for (const auto kind : kEveryKind) {
    // The previous pass cut the file down to nothing, so it is written and opened anew, with a
    // fresh tree to go with it.
    use_file(log);
    tree = model::RegexTree();
    const auto branch = tree.add_node("root", "kind", "", kind).value();
    later();  // touched
    // With a newer time but the same bytes, the run must succeed. The same source is then run
    // again after the cut, which shows that the check is made for each run and not just at the
    // open.
    run_ok();
    ASSERT_EQ(node(branch).results.size(), 4000u);
    std::filesystem::resize_file(dir / "log", 0);
    const auto rerun = run();
    ASSERT_FALSE(rerun.ok());
    EXPECT_EQ(rerun.error(),
              fmt::format("The file on disk has changed since it was opened (was {} bytes, now 0 bytes). "
                          "Re-open it to see the current contents.",
                          log.size()));
  }
  for (const auto& [name, change] : changes) {
    // Each change spoils the file, so every case starts from a newly written and opened log.
    use_file(log);
    tree = model::RegexTree();
    add("root", "kind");
    change();
    const auto failed = run();
    ASSERT_FALSE(failed.ok()) << name;
    EXPECT_THAT(failed.error(), HasSubstr("The file on disk has changed since it was opened")) << name;
  }
}

// A file truncated or replaced while a run reads it would give rows of two files: the run fails
// with the file-changed text, at once where a read of the indexed lines comes up short.
TEST_F(ExecutorTest, AFileChangedDuringARunFailsIt) {
  const std::pair<const char*, std::function<void()>> changes[] = {
      {"truncated", [&] { std::filesystem::resize_file(dir / "log", 0); }},
      {"replaced",
       [&] {
         // At 40,000 lines the new file is longer than the 30,000 that were indexed, so reads do
         // not come up short and the change has to be noticed in another way than for the
         // truncated file.
         qv::testing::write_file(dir / "other", kinds_log(40'000));
         std::filesystem::rename(dir / "other", dir / "log");
       }},
  };
  for (const auto& [name, change] : changes) {
    use_file(kinds_log(30'000));  // more lines than a page: the search reads the file again
    tree = model::RegexTree();
    const auto first = add("root", "kind=alpha");
    const auto second = tree.add_node("root", "kind=beta", "", model::SearchType::Pcre2).value();
    const auto third = tree.add_node("root", "kind=gamma", "", model::SearchType::RipGrep).value();
    // The progress line of a node comes before its search. Changing the file on the second node's
    // line therefore lands after the first node's rows are stored and before the second node
    // reads. This needs an inline run, as parallel workers do not report these lines.
    const ProgressFn change_after_first = [&](const std::string& text) {
      progress.push_back(text);
      if (text == "Processing node '" + second + "'") change();
    };
    // Called directly because run() installs a progress function of its own. The progress lines
    // are thus not cleared between the two cases.
    const auto failed = run_from_node(tree, "root", *source, path, cancel, change_after_first, {});
    ASSERT_FALSE(failed.ok()) << name;
    EXPECT_THAT(failed.error(), HasSubstr("The file on disk has changed since it was opened")) << name;
    // A third of the 30,000 lines are alpha; they were stored before the change, and the failure
    // does not take them back.
    EXPECT_EQ(node(first).results.size(), 10'000u) << name;
    // The lines of earlier passes are still in the list, so the absence of the third node can be
    // checked here because the truncated case comes first.
    if (std::string(name) == "truncated") {
      EXPECT_THAT(progress, Not(Contains("Processing node '" + third + "'"))) << "the short read ends the run";
    }
  }
}

// A giant line's row holds the same cut as the viewer's pages, whichever kind found it.
TEST_F(ExecutorTest, RowsOfAGiantLineHoldThePageCut) {
  // The line is 3,145,738 bytes long: 3 MiB of y with 6 bytes before and 4 after. The pattern
  // matches from its start, so the line is found however much of it a row may keep.
  const std::string giant = "start " + std::string(3 << 20, 'y') + " end";
  for (const auto kind : {model::SearchType::Pcre2, model::SearchType::RipGrep, model::SearchType::RipGrepPcre2}) {
    use_file("short\n" + giant + "\n");
    tree = model::RegexTree();
    const auto branch = tree.add_node("root", "start (y+)", "", kind).value();
    run_ok();
    ASSERT_EQ(node(branch).results.size(), 1u) << static_cast<int>(kind);
    const auto& row = node(branch).results[0];
    const std::string note = qv::file_reader::cut_line_note(qv::file_reader::kPageLineCap);
    // The row holds exactly the capped number of bytes and then the note that tells of the cut, so
    // the " end" of the line is gone.
    EXPECT_EQ(row.display_text().size(), qv::file_reader::kPageLineCap + note.size()) << static_cast<int>(kind);
    EXPECT_TRUE(row.display_text().ends_with(note)) << static_cast<int>(kind);
  }
}

TEST_F(ExecutorTest, CancelBeforeTheRunLeavesNodesUntouched) {
  const auto branch = add("root", "kind");
  // A run would replace this state, so finding it unchanged afterwards shows that the node was not
  // reached. Cancelling is no error: the result is good and carries the cancelled flag.
  node(branch).state = NodeState::Stale;
  cancel = true;
  const auto stats = run_ok();
  EXPECT_TRUE(stats.cancelled);
  EXPECT_EQ(node(branch).state, NodeState::Stale);
}

TEST_F(ExecutorTest, DisabledNonSearchAndEmptyPatternNodes) {
  const auto branch = add("root", "kind");
  const auto off = add(branch, "alpha");
  const auto below_off = add(off, "id");
  const auto chart = add(branch, "alpha");
  const auto below_chart = add(chart, "id");
  const auto empty = add(branch, "");
  const auto below_empty = add(empty, "id");
  // This first run, with the nodes still enabled and searching, gives them rows and states, so
  // that the second one has something to clear.
  run_ok();
  node(off).enabled = false;
  node(chart).node_kind = model::NodeKind::Graph;
  // Marks the node with a state that a run over it would replace, to tell "not run" from "run
  // without rows".
  node(below_chart).state = NodeState::Stale;
  // Its empty pattern finds nothing, so rows are lent to it from another node; otherwise the check
  // that a run clears them would pass without any clearing.
  node(empty).results = node(off).results;
  run_ok();

  for (const auto& id : {off, below_off, empty}) {
    EXPECT_EQ(node(id).state, NodeState::Idle) << id;
    EXPECT_TRUE(node(id).results.empty()) << id;
  }
  // Exactly one line is reported for the whole disabled branch, and its child, though reset as
  // well, is not named in the progress at all.
  EXPECT_EQ(std::count(progress.begin(), progress.end(), "Skipping disabled branch '" + off + "'"), 1);
  EXPECT_THAT(progress, Not(Contains(HasSubstr(below_off))));
  EXPECT_EQ(node(chart).state, NodeState::Idle);
  EXPECT_EQ(node(below_chart).state, NodeState::Stale) << "children of a chart are not run";
  EXPECT_THAT(progress, Contains("Processing node '" + empty + "' (empty pattern)"));
  EXPECT_EQ(node(below_empty).state, NodeState::NoResults) << "runs over its parent's empty rows";
}

TEST_F(ExecutorTest, RangeWindowAndMultiPatternBranchesLoadTheirLines) {
  const auto ranged = add("root", "kind=alpha");
  // For a branch of the root both ends count and numbering starts at 1: 10 to 20 are 11 lines,
  // zero-based 9 to 19, of which 9, 12, 15 and 18 are alpha.
  node(ranged).range = model::NodeRange{10, 20};
  const auto blank_window = add("root", "kind=beta");
  // Start and end patterns that are empty or just spaces set no limits, so the branch finds its
  // ten beta lines by the ordinary search.
  node(blank_window).window = model::NodeWindow{"  ", "", std::nullopt, std::nullopt};
  const auto multi = add("root", "kind=(gamma)");
  node(multi).extra_patterns = {"id=(1)\\b"};
  run_ok();

  EXPECT_THAT(progress, Contains("Searching 11 constrained lines for node '" + ranged + "'"));
  EXPECT_EQ(lines(node(ranged).results), (std::vector<uint64_t>{9, 12, 15, 18}));  // lines 10 to 20 counted from 1
  EXPECT_EQ(node(blank_window).results.size(), 10u);
  EXPECT_THAT(progress, Not(Contains(HasSubstr("constrained lines for node '" + blank_window))));
  EXPECT_THAT(progress, Contains("Loading file lines for multi-expression root search..."));
  EXPECT_EQ(node(multi).results.size(), 11u);
  EXPECT_EQ(node(multi).results[0].scoped_captures().at("b.1"), "1");
}

TEST_F(ExecutorTest, ChildRangesCompareZeroBasedLineNumbers) {
  const auto branch = add("root", "kind=alpha");
  const auto child = add(branch, "id");
  node(child).range = model::NodeRange{3, 9};
  run_ok();
  EXPECT_EQ(lines(node(child).results), (std::vector<uint64_t>{3, 6, 9}));
}

TEST_F(ExecutorTest, ContextLinesComeFromTheSourceOrTheParentsRows) {
  use_memory("hit 0\nb\nc\nd\ne\nhit 5\ng\n");
  const auto branch = add("root", "hit");
  node(branch).context = model::NodeContext{2, 1, false, ""};
  const auto child = add(branch, "5");
  node(child).context = model::NodeContext{1, 0, false, ""};
  run_ok();
  // A match on line 0 gets no earlier neighbours; the child's neighbours are its parent's rows.
  EXPECT_EQ(lines(node(branch).results), (std::vector<uint64_t>{0, 1, 3, 4, 5, 6}));
  // With one row before and none after, the child takes "e", the row ahead of "hit 5" in its
  // parent, and leaves out "g".
  EXPECT_EQ(texts(node(child).results), (std::vector<std::string>{"e", "hit 5"}));
}

TEST_F(ExecutorTest, ChildrenReadTheParentsTableViewOrder) {
  const auto branch = add("root", "id=(\\d+) kind=alpha");
  model::TableConfig table;
  table.columns = {{"id", "1", model::ColumnSortType::Decimal}};
  // Sorts by the id column, largest first. The parent's own rows stay as they were found; the view
  // decides the order in which the child reads them.
  table.view_state = model::TableViewState{"id", true, {}, {}, {}};
  node(branch).result_view = model::NodeResultView::Table;
  node(branch).table_config = table;
  const auto child = add(branch, "id=(1|2)");
  run_ok();
  // The child keeps ids that begin with 1 or 2. Of the parent's 27, 24, ..., 3, 0 these are the
  // first six, still in descending order.
  EXPECT_EQ(lines(node(child).results), (std::vector<uint64_t>{27, 24, 21, 18, 15, 12}));
}

TEST_F(ExecutorTest, SpillAboveTheThresholdOnly) {
  std::string text;
  for (int i = 0; i < 101; ++i) text += fmt::format("row {}\n", i);
  use_memory(text);
  tree.spill_config = disk_results::SpillConfig{dir / "spill", 100};
  const auto hundred = add("root", "row \\d+\\b");
  node(hundred).range = model::NodeRange{1, 100};
  const auto all = add("root", "row");
  const auto child = add(all, "row 10\\d");
  const auto stats = run_ok();

  EXPECT_EQ(node(hundred).results.size(), 100u);
  EXPECT_FALSE(node(hundred).disk_results);
  ASSERT_TRUE(node(all).disk_results);
  EXPECT_TRUE(node(all).results.empty());
  EXPECT_EQ(node(all).disk_results->row_count, 101u);
  EXPECT_EQ(node(all).state, NodeState::Success);
  // The pattern needs a digit after "10", so of the 101 rows just "row 100" fits, and it can come
  // from the parent's file alone since the parent holds no rows in memory.
  EXPECT_EQ(lines(node(child).results), (std::vector<uint64_t>{100})) << "children read the spill file";
  // Spilled rows are counted like those held in memory.
  EXPECT_EQ(stats.total_results, 100u + 101u + 1u);

  // Fewer rows the next time: back in memory, the handle dropped.
  node(all).search_pattern = "row 1\\b";
  run_ok();
  EXPECT_FALSE(node(all).disk_results);
  // The word boundary leaves "row 1" as the single match, far below the threshold.
  EXPECT_EQ(node(all).results.size(), 1u);
}

// Spilling changes where rows are kept, never which rows: for every kind of search, with context
// lines, transformations and templates applied block by block as the search makes its rows, and
// with children reading a spilled parent's file (also within a range and window, or for context
// lines), the spill files hold byte for byte what writing the rows of a run without spilling
// gives.
TEST_F(ExecutorTest, SpilledResultsEqualThoseKeptInMemory) {
  // A case describes a tree rather than holding one: build is called later, once the loop has set
  // the source and emptied the tree.
  struct Case {
    const char* name;
    bool on_disk;
    RunSettings settings;
    std::function<void()> build;
  };
  // Returns a function that adds the branch when the case runs. Kind and shape are captured by
  // value because they must outlive this call. The node is added as Pcre2 and then switched, and
  // the shape is skipped when none was given.
  const auto root_of_kind = [this](model::SearchType kind, const std::function<void(model::RegexNode&)>& shape = {}) {
    return [this, kind, shape] {
      model::RegexNode& branch = node(add("root", "id=(?<id>\\d+) kind=(\\w+)"));
      branch.search_type = kind;
      if (shape) shape(branch);
    };
  };
  const auto with_context = [](model::RegexNode& n) { n.context = model::NodeContext{3, 2, false, ""}; };
  const auto joined_context = [](model::RegexNode& n) { n.context = model::NodeContext{1, 1, true, " / "}; };
  // Each value depends on the rows before it, so a sum that started anew at a block's edge would
  // differ from the run that kept its rows.
  const auto running_sum = [](model::RegexNode& n) {
    n.mapping_actions = {testing::on("1", model::ActionType::RunningSum)};
  };
  const auto templated = [](model::RegexNode& n) {
    // The named group is also number 1 and the kind number 2, so "id=0 kind=alpha" becomes "alpha
    // #0".
    n.replace_pattern = "$2 #$1";
    n.extra_replacements = {"", "$$empty$$"};
  };
  // The parent keeps the alpha and beta lines, 400 of 600, far above the threshold used below, so
  // the children read it from its spill files in the second run.
  const auto under_branch = [this](const std::function<void(const std::string&)>& child) {
    return [this, child] { child(add("root", "kind=(alpha|beta)")); };
  };
  const std::vector<Case> cases = {
      {"pcre2 from the file", true, {}, root_of_kind(model::SearchType::Pcre2)},
      {"pcre2 from memory", false, {}, root_of_kind(model::SearchType::Pcre2)},
      {"ripGrep", true, {}, root_of_kind(model::SearchType::RipGrep)},
      {"ripGrepPcre2", true, {}, root_of_kind(model::SearchType::RipGrepPcre2)},
      {"pcre2 from the file with context lines", true, {}, root_of_kind(model::SearchType::Pcre2, with_context)},
      {"pcre2 from memory with joined context", false, {}, root_of_kind(model::SearchType::Pcre2, joined_context)},
      {"ripGrep with context lines", true, {}, root_of_kind(model::SearchType::RipGrep, with_context)},
      {"ripGrepPcre2 with a transformation", true, {}, root_of_kind(model::SearchType::RipGrepPcre2, running_sum)},
      {"pcre2 from the file with a transformation", true, {}, root_of_kind(model::SearchType::Pcre2, running_sum)},
      {"ripGrep with templates", true, {}, root_of_kind(model::SearchType::RipGrep, templated)},
      {"pcre2 from memory with templates", false, {}, root_of_kind(model::SearchType::Pcre2, templated)},
      {"ranged root with context and a transformation",
       true,
       {},
       root_of_kind(model::SearchType::Pcre2,
                    [&](model::RegexNode& n) {
                      n.range = model::NodeRange{10, 500};
                      with_context(n);
                      running_sum(n);
                    })},
      {"multi-pattern root",
       true,
       {},
       [this] { node(add("root", "kind=(alpha)")).extra_patterns = {"id=(?<n>\\d*7)\\b"}; }},
      {"line range",
       true,
       {},
       [this] {
         node(add("root", "kind=(beta|gamma)")).range = {{5, 40}};
       }},
      {"window",
       true,
       {},
       [this] {
         node(add("root", "kind")).window = model::NodeWindow{"id=10\\b", "id=30\\b", 2, 3};
       }},
      {"child of a spilled parent", true, {}, under_branch([this](const std::string& branch) {
         // Three levels: the 200 odd ids of the child are spilled as well, so the node below reads
         // a file that was itself made from a file.
         add(add(branch, "id=(\\d*[13579])\\b"), "kind=(alpha)");
       })},
      {"multi-pattern child", true, {}, under_branch([this](const std::string& branch) {
         node(add(branch, "kind=(beta)")).extra_patterns = {"id=(\\d*0)\\b"};
       })},
      {"constrained child", true, {}, under_branch([this](const std::string& branch) {
         model::RegexNode& child = node(add(branch, "id=(\\d+)"));
         child.range = model::NodeRange{10, 50};
         child.window = model::NodeWindow{"kind=beta", "id=4\\d", 1, 2};
       })},
      {"child with context lines", true, {}, under_branch([this](const std::string& branch) {
         node(add(branch, "id=\\d*5\\b")).context = model::NodeContext{1, 1, false, ""};
       })},
      {"child with joined context and a transformation", true, {}, under_branch([&](const std::string& branch) {
         model::RegexNode& child = node(add(branch, "id=(\\d*5)\\b"));
         joined_context(child);
         running_sum(child);
       })},
      {"ranged child with context lines", true, {}, under_branch([&](const std::string& branch) {
         model::RegexNode& child = node(add(branch, "id=(\\d+)"));
         child.range = model::NodeRange{100, 400};
         with_context(child);
       })},
      {"child with a template", true, {}, under_branch([this](const std::string& branch) {
         add(branch, "id=(\\d+)", "#$1");
       })},
      {"siblings in parallel over a spilled parent",
       true,
       {true, 2, 0},
       under_branch([this](const std::string& branch) {
         // Two children without variables form one group, which a cap of 2 lets run in parallel;
         // both read the same spilled parent.
         add(branch, "id=\\d*[02468]\\b");
         add(branch, "kind=(beta)");
       })},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.on_disk) use_file(kinds_log(600));
    if (!c.on_disk) use_memory(kinds_log(600));
    tree = model::RegexTree();
    c.build();
    // The fresh tree has no spill settings, so this run keeps its rows in memory and serves as the
    // reference.
    const RunStats kept = run_ok("root", c.settings);
    // The nodes have to be copied, since the second run works on the same tree and replaces their
    // rows.
    std::map<std::string, model::RegexNode> in_memory(tree.nodes.begin(), tree.nodes.end());

    // The threshold is low enough that nodes with five or more rows spill, which takes in the
    // parents in the cases above.
    tree.spill_config = disk_results::SpillConfig{dir / "spill", 4};
    const RunStats spilled = run_ok("root", c.settings);
    EXPECT_EQ(spilled.total_results, kept.total_results);
    EXPECT_EQ(spilled.regex_ops, kept.regex_ops);
    EXPECT_TRUE(spilled.warnings.empty());
    for (const auto& [id, expected] : in_memory) {
      const model::RegexNode& got = node(id);
      EXPECT_EQ(got.state, expected.state) << id;
      EXPECT_EQ(got.capture_max_text, expected.capture_max_text) << id;
      // Nodes at or below the threshold stay in memory, as does the root with no rows of its own,
      // and are compared directly.
      if (expected.results.size() <= 4) {
        EXPECT_EQ(got.results, expected.results) << id;
        continue;
      }
      ASSERT_TRUE(got.disk_results) << id;
      EXPECT_TRUE(got.results.empty()) << id;
      // Puts the reference rows through the same writer and then compares bytes, so a difference
      // in row order, captures or index entries shows up. The two files are written over for each
      // node.
      ASSERT_TRUE(
          disk_results::write_results(expected.results.rows(), dir / "expected.jsonl", dir / "expected.jsonl.idx")
              .ok());
      EXPECT_EQ(qv::testing::read_file(got.disk_results->jsonl_path), qv::testing::read_file(dir / "expected.jsonl"))
          << id;
      EXPECT_EQ(qv::testing::read_file(got.disk_results->index_path),
                qv::testing::read_file(dir / "expected.jsonl.idx"))
          << id;
    }
  }
}

// A child reads its parent's table as the table shows it, filtered and sorted, whether the
// parent's rows are held or spilled; a change of the view's rows makes the child stale, not the
// parent, and widths change nothing.
TEST_F(ExecutorTest, ChildOfATableReadsItsViewWhereverTheRowsAre) {
  const auto parent = add("root", "id=(\\d+) kind=(\\w+)");
  const auto child = add(parent, "id=\\d*[13579]\\b");
  node(parent).result_view = model::NodeResultView::Table;
  model::TableConfig table;
  table.columns = {model::TableColumnSpec{"id", "1", model::ColumnSortType::Decimal},
                   model::TableColumnSpec{"kind", "2", std::nullopt}};
  // Refers into the local table, so the lines below fill in the view before the table is given to
  // the node.
  model::TableViewState& view = table.view_state.emplace();
  view.sort_column = "id";
  view.sort_descending = true;
  // The filter leaves beta, ids 1, 4, ..., 28. The child then keeps the odd ones, 25, 19, 13, 7
  // and 1, in the view's descending order.
  view.column_filters = {{"kind", {"beta"}}};
  node(parent).table_config = table;

  run_ok();
  ASSERT_FALSE(node(parent).disk_results);
  const std::vector<std::string> expected = texts(node(child).results);
  EXPECT_THAT(expected,
              ElementsAre("id=25 kind=beta", "id=19 kind=beta", "id=13 kind=beta", "id=7 kind=beta", "id=1 kind=beta"));
  // The parent's 30 rows go above this threshold while the child's five only reach it. So the
  // parent is read from its files and the child's rows can still be compared in memory.
  tree.spill_config = disk_results::SpillConfig{dir / "spill", 5};
  run_ok();
  ASSERT_TRUE(node(parent).disk_results);
  ASSERT_FALSE(node(child).disk_results);
  EXPECT_EQ(texts(node(child).results), expected);

  model::TableViewState widened = view;
  // Widths affect neither which rows the view shows nor their order, so what the child read still
  // holds.
  widened.column_widths = {40, 60};
  ASSERT_TRUE(tree.update_table_view_state(parent, widened).ok());
  EXPECT_EQ(node(child).state, NodeState::Success);
  model::TableViewState refiltered = widened;
  refiltered.column_filters = {{"kind", {"gamma"}}};
  ASSERT_TRUE(tree.update_table_view_state(parent, refiltered).ok());
  // The view now shows other rows than the child searched. The parent's own results do not depend
  // on its view and stay valid.
  EXPECT_EQ(node(child).state, NodeState::Stale);
  EXPECT_EQ(node(parent).state, NodeState::Success);
}

// Context lines and transformations run on blocks of rows as the search makes them, their
// neighbours read from the source or from a spilled parent's files: the rows are those of each
// step applied to the search's whole list at once.
TEST_F(ExecutorTest, StepsOverBlocksGiveTheRowsOfStepsOverTheWholeList) {
  constexpr std::size_t kLines = 20000;  // four root chunks; the parent's file read in two blocks
  use_file(kinds_log(kLines));
  const std::string every = "id=(\\d+) kind=(\\w+)";
  // Matches the 2000 ids that end in 7, ten lines apart, so neighbourhoods of three before and two
  // after do not touch.
  const std::string sparse = "id=(\\d*7)\\b";
  const model::NodeContext around{3, 2, false, ""};
  const std::vector<model::MappingAction> sum = {testing::on("1", model::ActionType::RunningSum)};
  const auto parent = add("root", every);
  const auto summed = add("root", every);
  node(summed).mapping_actions = sum;
  // The same search as the branch after it but without context. Its rows are the input to which
  // the expansion is applied below to get the expected list; the child pairs work the same way.
  const auto sparse_branch = add("root", sparse);
  const auto with_context = add("root", sparse);
  node(with_context).context = around;
  const auto child = add(parent, sparse);
  const auto child_with_context = add(parent, sparse);
  node(child_with_context).context = around;
  // Overlapping neighbourhoods: a parent whose rows are out of line order.
  const auto overlapping = add("root", sparse);
  // Six lines each way around hits ten apart overlap: 7 reaches from 1 to 13 and 17 from 11 to 23,
  // so both want 11, 12 and 13.
  node(overlapping).context = model::NodeContext{6, 6, false, ""};
  const auto below = add(overlapping, "kind=beta");
  const auto below_with_context = add(overlapping, "kind=beta");
  node(below_with_context).context = around;
  tree.spill_config = disk_results::SpillConfig{dir / "spill", 100};
  run_ok();

  // Expects the node to be spilled and reads its rows back whole. Without a handle it records the
  // failure and falls back to the rows in memory, so the test can go on.
  const auto rows_of = [this](const std::string& id) {
    const model::RegexNode& n = node(id);
    EXPECT_TRUE(n.disk_results) << id;
    return n.disk_results ? disk_results::load_fully(n.disk_results->jsonl_path).value() : n.results.copy();
  };
  // Builds the source's lines independently of the file and the search, so that the expected
  // neighbours do not come from the code under test.
  std::vector<ResultLine> source_lines(kLines);
  for (std::size_t i = 0; i < kLines; ++i) {
    source_lines[i] =
        ResultLine(qv::LineNumber(i), fmt::format("id={} kind={}", i, std::array{"alpha", "beta", "gamma"}[i % 3]));
  }
  const std::vector<ResultLine> parent_rows = rows_of(parent);
  EXPECT_EQ(rows_of(with_context), apply_context_expansion(rows_of(sparse_branch), source_lines, around));
  EXPECT_EQ(rows_of(child_with_context), apply_context_expansion(rows_of(child), parent_rows, around));
  // Neighbours are taken by place among the overlapping parent's rows, not from the source.
  EXPECT_EQ(rows_of(below_with_context), apply_context_expansion(rows_of(below), rows_of(overlapping), around));
  RunStats stats;
  // The tree sets no variables, so the maps start empty, as they do for the run itself.
  VarMap user_vars, global_vars, local_vars, run_state;
  EXPECT_EQ(rows_of(summed), apply_actions_then_replace(parent_rows, every, "", sum, {}, stats, cancel, {}, user_vars,
                                                        global_vars, local_vars, run_state)
                                 .rows);
}

TEST_F(ExecutorTest, FailedSpillKeepsRowsInMemoryWithAWarning) {
  // A plain file stands where the spill folder would have to be made, so writing beneath it fails
  // while the search itself does not.
  qv::testing::write_file(dir / "blocker", "a file where the folder should be");
  tree.spill_config = disk_results::SpillConfig{dir / "blocker", 5};
  const auto branch = add("root", "kind");
  const auto stats = run_ok();
  // A failed write is no failed run: the rows are there, the node succeeds, and the one warning
  // goes both to the counters and to the progress lines.
  ASSERT_EQ(stats.warnings.size(), 1u);
  EXPECT_THAT(stats.warnings[0], HasSubstr("Spill write failed for node '" + branch + "': "));
  EXPECT_THAT(stats.warnings[0], HasSubstr(" — 30 results kept in memory"));
  EXPECT_THAT(progress, Contains("[Spill] Warning: " + stats.warnings[0]));
  EXPECT_EQ(node(branch).state, NodeState::Success);
  EXPECT_EQ(node(branch).results.size(), 30u);
}

TEST_F(ExecutorTest, FailuresEndTheRunAndKeepWhatWasStored) {
  const auto first = add("root", "kind=alpha");
  const auto bad = add("root", "kind");
  // Gives both nodes rows, ten and 30, to tell later what was replaced and what was kept.
  run_ok();
  node(first).search_pattern = "kind=beta";
  node(bad).search_pattern = "kind=(";
  auto failed = run();
  ASSERT_FALSE(failed.ok());
  EXPECT_THAT(failed.error(), HasSubstr("Invalid regex"));
  EXPECT_EQ(node(first).results[0].line_number().value, 1u) << "stored before the failure";
  EXPECT_EQ(node(bad).results.size(), 30u) << "the failed node keeps its previous rows";

  // The pattern must be valid again, or its error would end the run before the unknown child is
  // reached.
  node(bad).search_pattern = "x";
  node("root").children.push_back("node_404");
  EXPECT_EQ(run().error(), "Node 'node_404' not found");
}

TEST_F(ExecutorTest, NonRootRunsOnlyTheSubtreeAndClearsComputedVariables) {
  const auto a = add("root", "kind=alpha");
  const auto a1 = add(a, "id=3\\b");
  const auto b = add("root", "kind=beta");
  // Set as a computed value, in contrast to the user's variable below it; a run starts by dropping
  // the first sort and keeps the second.
  tree.variables.set("%g:old%", "1");
  tree.variables.set_user("%g:mine%", "2");
  run_ok(a);
  EXPECT_EQ(node(a1).results.size(), 1u);
  // The sibling branch is outside the subtree and was never run, so it still has its initial
  // state.
  EXPECT_EQ(node(b).state, NodeState::Idle);
  EXPECT_EQ(tree.variables.find("%g:old%"), nullptr);
  EXPECT_NE(tree.variables.find("%g:mine%"), nullptr);
}

TEST_F(ExecutorTest, RootWithoutBranchesAndPlanningErrors) {
  const auto stats = run_ok();
  EXPECT_EQ(progress, (std::vector<std::string>{"Preparing run from node 'root'"}));
  EXPECT_EQ(stats.total_results + stats.regex_ops, 0u);

  const auto reader = add("root", "kind", "%g:never%");
  // The variables are checked while the run is planned, before a search starts, which is why the
  // reader is still idle afterwards.
  EXPECT_EQ(run().error(), "Global variable '%g:never%' is read but never assigned and has no user default");
  EXPECT_EQ(node(reader).state, NodeState::Idle);

  tree.nodes.erase("root");
  EXPECT_EQ(run().error(), "Root node not found");
}

TEST_F(ExecutorTest, MemorySourcesRunSequentiallyEvenWhenParallelIsAsked) {
  add("root", "alpha");
  add("root", "beta");
  // Parallel work with four workers is asked for, yet without a file to read the two branches run
  // one after the other.
  run_ok("root", {true, 4, 0});
  EXPECT_THAT(progress, Not(Contains("Parallel top-level scheduler enabled (layered mode)")));
  EXPECT_THAT(progress, Not(Contains(HasSubstr("in parallel"))));
}

// A tree of three branches with three children each, to compare parallel and inline runs.
class ParallelRunTest : public ExecutorTest {
 protected:
  ParallelRunTest() {
    // A file is needed here, as a source in memory would run sequentially whatever the settings.
    // Each branch matches 20 of the 60 lines.
    use_file(kinds_log(60));
    for (const char* kind : {"alpha", "beta", "gamma"}) {
      const auto branch = add("root", fmt::format("id=(\\d+) kind={}", kind));
      branches.push_back(branch);
      // Children are stored branch by branch, so numbers 0 to 2 belong to the first branch. Each
      // finds two rows: under alpha, digit 1 gives ids 21 and 51.
      for (const char* digit : {"1", "2", "3"}) children.push_back(add(branch, fmt::format("id=\\d*{}\\b", digit)));
    }
  }

  // State and rows of every node, by id.
  std::map<std::string, std::pair<NodeState, std::vector<std::string>>> snapshot() const {
    // Reads the rows held in memory, so it suits runs without spilling; a spilled node would show
    // no texts.
    std::map<std::string, std::pair<NodeState, std::vector<std::string>>> out;
    for (const auto& [id, n] : tree.nodes) out[id] = {n.state, texts(n.results)};
    return out;
  }

  std::vector<std::string> branches;
  std::vector<std::string> children;
};

TEST_F(ParallelRunTest, ParallelLayersAndSiblingGroupsMatchAnInlineRun) {
  const auto inline_stats = run_ok("root", {false, 4, 0});
  const auto inline_nodes = snapshot();
  // Wipes the inline run's outcome, so that the comparison below cannot pass on rows the parallel
  // run failed to store.
  for (auto& [id, n] : tree.nodes) n.clear_runtime();

  const auto parallel_stats = run_ok("root", {true, 2, 0});
  EXPECT_EQ(snapshot(), inline_nodes);
  EXPECT_EQ(parallel_stats.total_results, inline_stats.total_results);
  EXPECT_EQ(parallel_stats.regex_ops, inline_stats.regex_ops);
  EXPECT_THAT(progress, Contains("Parallel top-level scheduler enabled (layered mode)"));
  // No branch reads a variable that another one writes, so the three share the first layer.
  EXPECT_THAT(progress, Contains("Executing layer 0 with 3 branches in parallel"));
  EXPECT_THAT(progress, Not(Contains(HasSubstr("Processing node"))));
  EXPECT_EQ(text::detail::kept_program_count(), 0u) << "what the run compiled outlives it";
}

TEST_F(ParallelRunTest, SiblingGroupsSplitAtChildrenThatUseVariables) {
  // A variable in its template keeps the middle child out of a parallel group and splits the
  // siblings around it.
  node(children[1]).replace_pattern = "%l:x%";
  run_ok(branches[0], {true, 2, 0});
  // Children 0 and 2 are groups of one and run inline, like the child with variables.
  for (const auto& child : {children[0], children[1], children[2]}) {
    EXPECT_THAT(progress, Contains("Processing node '" + child + "'"));
  }
  node(children[1]).replace_pattern.clear();
  // Without the variable the three children form one group and go to workers, which leave no
  // processing lines.
  run_ok(branches[0], {true, 2, 0});
  EXPECT_THAT(progress, Not(Contains("Processing node '" + children[0] + "'")));
  EXPECT_EQ(node(children[0]).state, NodeState::Success);

  run_ok(branches[0], {true, 1, 0});
  EXPECT_THAT(progress, Contains("Processing node '" + children[0] + "'")) << "a cap of 1 runs inline";
}

// The chunk's outputs are not merged: the children of the failed chunk keep their rows and states,
// as the branch's re-run found them.
TEST_F(ParallelRunTest, AFailingWorkerFailsTheRunAndItsChunkIsNotMerged) {
  run_ok(branches[0]);
  const auto before = snapshot();
  // This change is valid and would give other rows: ids 24 and 54 in place of 21 and 51. An
  // unchanged snapshot thus shows that the output of a child without an error was dropped along
  // with the failed one.
  node(children[0]).search_pattern = "id=\\d*4\\b";
  node(children[1]).search_pattern = "id=(";
  auto failed = run(branches[0], {true, 2, 0});
  ASSERT_FALSE(failed.ok());
  EXPECT_THAT(failed.error(), HasSubstr("Invalid regex"));
  EXPECT_EQ(snapshot(), before);
}

TEST_F(ParallelRunTest, WorkersReadSpilledRowsAndHandBackTheirSpills) {
  // With two rows each the children are just above the threshold, so the workers both read spilled
  // parents and write spill files, whose handles must reach the main tree.
  tree.spill_config = disk_results::SpillConfig{dir / "spill", 1};
  run_ok("root", {true, 2, 0});
  ASSERT_TRUE(node(branches[0]).disk_results);
  for (const auto& child : children) {
    EXPECT_TRUE(node(child).disk_results) << child;
    EXPECT_TRUE(node(child).results.empty()) << child;
    EXPECT_EQ(node(child).state, NodeState::Success) << child;
  }
}

TEST_F(ExecutorTest, CancelDuringAParallelLayerStopsBeforeLaterLayers) {
  use_file(kinds_log(30));
  const auto writer = add("root", "kind=alpha");
  model::ActionParams assign;
  assign.var_name = "x";
  // The assignment makes the two branches that read "%g:x%" wait for this one: they form layer 1,
  // while the writer and the independent branch make up layer 0.
  tree.add_action(writer, 0, model::ActionType::AssignGlobalVar, assign).value();
  const auto independent = add("root", "kind=beta");
  const auto reader_a = add("root", "kind", "%g:x%");
  const auto reader_b = add("root", "id", "%g:x%");
  // Marks the readers so that it shows whether layer 1 ran.
  for (const auto& id : {reader_a, reader_b}) node(id).state = NodeState::Stale;

  const ProgressFn cancel_at_layer_1 = [&](const std::string& text) {
    progress.push_back(text);
    // Sets the flag as layer 1 is announced, when layer 0 has been merged and before the readers
    // start.
    if (text.starts_with("Executing layer 1")) cancel = true;
  };
  auto stats = run_from_node(tree, "root", *source, path, cancel, cancel_at_layer_1, {true, 4, 0});
  ASSERT_TRUE(stats.ok()) << stats.error();
  EXPECT_TRUE(stats->cancelled);
  EXPECT_THAT(progress, Contains("Executing layer 0 with 2 branches in parallel"));
  EXPECT_EQ(node(writer).state, NodeState::Success);
  EXPECT_EQ(node(independent).state, NodeState::Success);
  EXPECT_EQ(node(reader_a).state, NodeState::Stale);
  EXPECT_EQ(node(reader_b).state, NodeState::Stale);
  // Ten alpha and ten beta rows from layer 0; results stored before the cancel are kept and
  // counted.
  EXPECT_EQ(stats->total_results, 20u);
}

TEST_F(ExecutorTest, GlobalVariablesReachLaterLayersAndStayAfterTheRun) {
  use_file(kinds_log(30));
  // The reader comes first among the root's children; the plan runs it after the writer.
  const auto reader = add("root", "id=(\\d+) kind=beta", "$1 after %g:last%");
  const auto writer = add("root", "id=(\\d+) kind=alpha");
  model::ActionParams assign;
  assign.var_name = "last";
  // The action is on group 1, the id. Each alpha row writes over the value, so what the later
  // layer reads is the last one, 27.
  tree.add_action(writer, 1, model::ActionType::AssignGlobalVar, assign).value();
  const auto other = add("root", "kind=gamma");

  for (const bool parallel : {false, true}) {
    run_ok("root", {parallel, 4, 0});
    EXPECT_EQ(node(reader).results.front().display_text(), "1 after 27") << parallel;
    EXPECT_EQ(node(other).results.size(), 10u);
    ASSERT_NE(tree.variables.find("%g:last%"), nullptr);
    EXPECT_EQ(tree.variables.find("%g:last%")->value, "27");
    EXPECT_EQ(tree.variables.find("%g:last%")->var_type, model::VarType::Mapping);
  }
  // The progress lines are those of the last pass, the parallel one: the writer and the gamma
  // branch share layer 0, and the reader follows.
  EXPECT_THAT(progress, Contains("Executing layer 0 with 2 branches in parallel"));
}

TEST(MergeBranchOutput, TakesOverRunDataCountersAndVariables) {
  model::RegexTree tree;
  const auto branch = tree.add_node("root", "x", "", model::SearchType::Pcre2).value();
  // The output has its own copy of the tree, so the rows and the extra node set below do not reach
  // the main tree until the merge.
  BranchRunOutput output{branch, tree, {}, {{"%g:sum%", "7"}}};
  ResultLine::Parts row;
  row.display_text = "found";
  output.tree.find_node(branch)->results = {row};
  output.tree.find_node(branch)->state = NodeState::Success;
  output.tree.find_node(branch)->capture_max_text = {{"1", "found"}};
  // Exists in the output's tree alone: the merge fills nodes that the main tree has and does not
  // add new ones.
  output.tree.nodes.emplace("node_99", model::RegexNode("node_99", branch));
  output.stats.regex_ops = 3;
  output.stats.total_results = 1;
  output.stats.cancelled = true;
  output.stats.warnings = {"w2"};

  RunStats stats;
  stats.regex_ops = 1;
  stats.warnings = {"w1"};
  VarMap globals{{"%g:sum%", "old"}};
  VarMap run_state;
  // Read before the merge, to check that replacing the rows raises the revision by exactly one.
  const auto revision = tree.find_node(branch)->results_revision;
  merge_branch_output(tree, std::move(output), stats, globals, run_state);

  const auto& merged = *tree.find_node(branch);
  EXPECT_EQ(texts(merged.results), (std::vector<std::string>{"found"}));
  EXPECT_EQ(merged.results_revision, revision + 1);
  EXPECT_EQ(merged.state, NodeState::Success);
  EXPECT_EQ(merged.capture_max_text.at("1"), "found");
  EXPECT_EQ(tree.find_node("node_99"), nullptr);
  // Counters are added up, 1 + 3, warnings are appended in order, and a cancelled branch marks the
  // whole run as cancelled.
  EXPECT_EQ(stats.regex_ops, 4u);
  EXPECT_EQ(stats.total_results, 1u);
  EXPECT_TRUE(stats.cancelled);
  EXPECT_THAT(stats.warnings, ElementsAre("w1", "w2"));
  // The branch's value replaces the older one and is also recorded among the run's own variables.
  EXPECT_EQ(globals.at("%g:sum%"), "7");
  EXPECT_EQ(run_state.at("%g:sum%"), "7");
}

TEST(ExtraTemplates, OneRowPerApplyingTemplate) {
  ResultLine::Parts plain;
  plain.display_text = "user=bob";
  plain.captures = {"", "bob"};
  ResultLine::Parts scoped_b;
  scoped_b.display_text = "host=h1";
  scoped_b.scoped_captures = {{"b.0", "host=h1"}, {"b.1", "h1"}, {"b.10", "ten"}};

  struct Case {
    ResultLine::Parts row;
    std::vector<std::string> templates;
    std::vector<std::string> expected;
  };
  // An empty template repeats the row's text, while one of spaces gives no row. "$a.1" reads a
  // plain capture, an unknown "$2" stays as written, and "$$empty$$" gives an empty row whatever
  // follows it. A template for pattern a is passed over for a row found by b, and "$b.10" is read
  // whole, not as "$b.1" and a 0.
  const std::vector<Case> cases = {
      {plain, {"", "name: $1"}, {"user=bob", "name: bob"}},
      {plain, {"$a.1!", "$$empty$$ignored $1"}, {"bob!", ""}},
      {plain, {"  ", "$2"}, {"$2"}},
      {scoped_b, {"a:$a.1", "b:$b.1 $b.10"}, {"b:h1 ten"}},
      {scoped_b, {"only one"}, {"only one"}},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(texts(apply_extra_templates(std::vector<ResultLine>{cases[i].row}, cases[i].templates)),
              cases[i].expected)
        << i;
  }
  ResultLine blank = plain;
  blank.set_display_text(" ");
  EXPECT_TRUE(apply_extra_templates(std::vector{blank}, {"", ""}).empty())
      << "an empty template repeats only a non-blank text";
}

TEST_F(ExecutorTest, ExtraTemplatesOfASinglePatternNode) {
  use_memory("user=bob\n");
  const auto untouched = add("root", "user=(\\w+)");
  node(untouched).extra_replacements = {"name: $1"};
  // With a template of its own a single-pattern node gives just that text, and its extra template
  // adds no row; the node above has none and gives its plain text and then the extra row.
  const auto templated = add("root", "user=(\\w+)", "R:$1");
  node(templated).extra_replacements = {"name: $1"};
  run_ok();
  EXPECT_EQ(texts(node(untouched).results), (std::vector<std::string>{"user=bob", "name: bob"}));
  EXPECT_EQ(texts(node(templated).results), (std::vector<std::string>{"R:bob"}));
}

TEST_F(ExecutorTest, ExtraPatternsPickTheirOwnTemplate) {
  const auto multi = add("root", "kind=(alpha)", "A:$a.1");
  node(multi).extra_patterns = {"id=(1)\\b"};
  node(multi).extra_replacements = {"B:$b.1"};
  node(multi).range = model::NodeRange{1, 3};
  run_ok();
  EXPECT_EQ(texts(node(multi).results), (std::vector<std::string>{"A:alpha", "B:1"}));
}

}  // namespace
}  // namespace qv::regex_analysis::executor
