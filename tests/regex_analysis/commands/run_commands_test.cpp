/*
 * Runs sessions through the run command and checks what a run answers, what it stores and what it
 * leaves alone. The base fixture wires up the shared states: the sessions, the run control with
 * its cancel flags and statuses, and the registry of open files. A run copies the session's tree,
 * borrows the source, searches, regenerates reports and hands its rows back to the session. Gated,
 * failing and rewriting sources and the report hook let tests act at chosen points on that path,
 * and views taken before and after show what changed.
 */
#include "regex_analysis/commands/run_commands.h"

#include "file_model/buffer_manager.h"
#include "file_model/in_memory_buffer_manager.h"
#include "json/parse.h"
#include "regex_analysis/commands/session_files.h"
#include "regex_analysis/model/result_access.h"
#include "regex_analysis/model/spill_store.h"
#include "runtime/async_runtime.h"
#include "runtime/event_sink.h"
#include "support/escaping_source.h"
#include "support/gated_source.h"
#include "support/rewriting_source.h"
#include "support/scoped.h"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/resource.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <thread>

namespace qv::regex_analysis::commands {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

constexpr const char* kFileId = "f";

// Keeps each event as its name followed directly by its payload.
struct RecordingSink : runtime::EventSink {
  std::vector<std::string> events;
  void emit(const std::string& event, const std::string& payload_json) override {
    events.push_back(event + payload_json);
  }
};

class RunCommandTest : public ::testing::Test {
 protected:
  // Calling this again puts another source under the same id, so a test can give the session a new
  // log after the constructor opened the first.
  void open_text(const std::string& text) {
    (*states.files->lock())->insert(kFileId, qv::file_model::InMemoryBufferManager::from_text(kFileId, "text", text));
  }
  // A source whose reads wait for the gate, so the test acts while the run is inside the engine.
  std::shared_ptr<qv::testing::Gate> open_gated_text(const std::string& text) {
    auto gate = std::make_shared<qv::testing::Gate>();
    (*states.files->lock())->insert(kFileId, std::make_unique<qv::testing::GatedSource>(kFileId, text, gate));
    // The caller holds the gate together with the source, so it can still steer the reads after
    // the source has gone into the registry.
    return gate;
  }

  template <typename Fn>
  auto tree(Fn&& fn) {
    // The lock is a temporary that lasts until fn has returned, so fn sees one state of the tree.
    // It should work on the tree it is given and not call a helper that takes the lock again. The
    // result is returned by value.
    return fn((*states.sessions->lock())->get_session_mut(session_id)->tree);
  }

  // The order matters: the session needs its registry, and tree() needs the session's id before
  // the first node can be added.
  RunCommandTest() {
    states.sessions = std::make_shared<SessionRegistry>();
    states.run_control = std::make_shared<RunControl>();
    states.files = qv::file_model::make_session();
    open_text("a=1\nb=2\na=3\n");
    session_id = (*states.sessions->lock())->create_session(kFileId);
    node_id =
        tree([](model::RegexTree& t) { return t.add_node("root", "a=(\\d)", "", model::SearchType::Pcre2).value(); });
  }

  RunRequest request() const {
    RunRequest r;
    r.session_id = session_id;
    // Starting at the root runs every search below it; a test that wants one branch sets another
    // node.
    r.node_id = "root";
    return r;
  }

  std::optional<std::string> status() { return ra_get_run_status(*states.run_control, session_id).value(); }
  // A run takes the source out of the registry while it reads, so a null here means that it was
  // not given back.
  bool source_registered() { return (*states.files->lock())->get_mut(kFileId) != nullptr; }

  RunStates states;
  std::string session_id;
  std::string node_id;
};

TEST_F(RunCommandTest, RunsOnTheBlockingPoolAndStoresTheResultsInTheSession) {
  EXPECT_EQ(status(), std::nullopt);
  runtime::AsyncRuntime runtime;
  auto answer = ra_run(runtime, states, request());
  ASSERT_TRUE(answer.ok()) << answer.error();
  const auto& json = *answer;
  EXPECT_EQ(json["totalResults"], 2);
  // One pattern was tried on each of the three lines, and two of them matched.
  EXPECT_EQ(json["regexOps"], 3);
  EXPECT_EQ(json["cancelled"], false);
  EXPECT_EQ(json["reportsGenerated"], 0);
  // The key is left out when there is nothing to warn of; it is not an empty list.
  EXPECT_FALSE(json.contains("warnings"));
  std::vector<std::string> keys;
  for (const auto& [key, value] : json.items()) keys.push_back(key);
  // The order of the keys is part of what is checked, so adding or moving one shows here.
  EXPECT_EQ(keys, (std::vector<std::string>{"regexOps", "actionOps", "elapsedMs", "totalResults", "cancelled",
                                            "reportsGenerated", "reportsFailed"}));

  EXPECT_EQ(tree([&](model::RegexTree& t) { return t.find_node(node_id)->results.size(); }), 2u);
  // The status is gone once the run has ended.
  EXPECT_EQ(status(), std::nullopt);
  EXPECT_TRUE(source_registered());
}

TEST_F(RunCommandTest, SpillProblemsBecomeWarningsAndSettingsAreNotKept) {
  qv::testing::ScopedTempDir dir;
  // A plain file stands where a folder would be needed, so "file/sub" cannot be created.
  qv::testing::write_file(dir / "file", "x");
  struct Case {
    std::optional<std::string> spill_dir;
    std::string warning_start;
  };
  const std::vector<Case> cases = {
      {std::nullopt,
       "Disk storage is enabled but no spill directory has been set — results will stay in memory. "
       "Set a directory in Preferences → Spill directory."},
      {"", "Disk storage is enabled but no spill directory has been set"},
      {(dir / "file" / "sub").string(),
       fmt::format("Spill directory '{}' is not accessible: ", (dir / "file" / "sub").string())},
  };
  for (const auto& c : cases) {
    RunRequest r = request();
    r.spill_enabled = true;
    r.spill_threshold = 0;
    r.spill_dir = c.spill_dir;
    qv::testing::CapturedStderr err;
    auto stats = run_session(states, r);
    ASSERT_TRUE(stats.ok()) << stats.error();
    ASSERT_FALSE(stats->warnings.empty());
    // The spill warning is the last one, and only the start is compared because the system's own
    // reason follows the path.
    EXPECT_THAT(stats->warnings.back(), StartsWith(c.warning_start));
    EXPECT_THAT(stats->warnings.back(), HasSubstr("results will stay in memory"));
    // The same words also go to the error stream, once and with a prefix.
    EXPECT_EQ(err.take(), "[RA][spill] " + stats->warnings.back() + "\n");
    // A spill problem does not fail the run: both rows are in memory.
    EXPECT_EQ(tree([&](model::RegexTree& t) { return t.find_node(node_id)->results.size(); }), 2u);
  }

  RunRequest spilled = request();
  spilled.spill_enabled = true;
  // The two rows of this node exceed a threshold of 1, so they go to disk.
  spilled.spill_threshold = 1;
  spilled.spill_dir = (dir / "spill").string();
  ASSERT_TRUE(run_session(states, spilled).ok());
  tree([&](model::RegexTree& t) {
    EXPECT_TRUE(t.find_node(node_id)->disk_results);
    EXPECT_FALSE(t.spill_config) << "the stored tree never keeps spill settings";
    return 0;
  });

  // Spilling is off here, so the unusable folder is not looked at and brings no warning.
  RunRequest ignored = request();
  ignored.spill_dir = (dir / "file").string();
  qv::testing::CapturedStderr err;
  auto stats = run_session(states, ignored);
  EXPECT_TRUE(stats->warnings.empty());
  EXPECT_EQ(err.take(), "");
}

// Rows a run spills show through the table's stored sort and filters, as rows kept in memory do.
TEST_F(RunCommandTest, RespilledRowsKeepTheTablesSortAndFilters) {
  open_text("a=1 x\nb=2\na=3 y\na=2 x\na=5 x\n");
  tree([&](model::RegexTree& t) {
    model::RegexNode& node = *t.find_node(node_id);
    node.search_pattern = "a=(?<n>\\d) (?<t>\\w)";
    node.result_view = model::NodeResultView::Table;
    model::TableViewState view;
    // Sort and filters name the table's columns "N" and "T", not the captures "n" and "t" that
    // feed them.
    view.sort_column = "N";
    view.sort_descending = true;
    view.column_filters = {{"T", {"x"}}};
    node.table_config =
        model::TableConfig{"t", {{"N", "n", model::ColumnSortType::Decimal}, {"T", "t", std::nullopt}}, view, false};
    return 0;
  });
  qv::testing::ScopedTempDir dir;
  RunRequest spilled = request();
  spilled.spill_enabled = true;
  spilled.spill_threshold = 1;
  spilled.spill_dir = (dir.path() / "spill").string();
  // The second run meets a node whose rows are already on disk, so replacing the files has to keep
  // the table settings too.
  for (int run = 0; run < 2; ++run) {
    ASSERT_TRUE(run_session(states, spilled).ok());
    tree([&](model::RegexTree& t) {
      EXPECT_TRUE(t.find_node(node_id)->disk_results);
      const auto page = model::get_node_results(t, node_id, 0, 10);
      EXPECT_TRUE(page.ok()) << page.error();
      std::vector<std::string> texts;
      for (const auto& row : page.value()) texts.emplace_back(row.display_text());
      // The filter drops "a=3 y", "b=2" never matched, and the remaining values 5, 2 and 1 stand
      // in descending order.
      EXPECT_EQ(texts, (std::vector<std::string>{"a=5 x", "a=2 x", "a=1 x"}));
      return 0;
    });
  }
}

// A run that fails before the engine leaves no status behind that would read as still preparing.
TEST_F(RunCommandTest, MissingSessionsAndLentSourcesLeaveNoStatus) {
  // Reads the status straight from the run control, for any id, including one that has no session.
  const auto status_of = [&](const std::string& id) { return (*states.run_control->lock())->get_status(id); };
  RunRequest unknown = request();
  unknown.session_id = "ra_99";
  EXPECT_EQ(run_session(states, unknown).error(), "Session 'ra_99' not found");
  EXPECT_EQ(status_of("ra_99"), std::nullopt);

  {
    // Takes the source out as a running search does. The guard puts it back at the end of this
    // block, which the check after it relies on.
    auto lent = qv::file_model::DetachedBufferGuard::detach(states.files, kFileId);
    ASSERT_TRUE(lent.ok());
    EXPECT_EQ(run_session(states, request()).error(), "File 'f' not found (or another run is in progress)");
    EXPECT_EQ(status_of(session_id), std::nullopt);
  }
  EXPECT_TRUE(source_registered());

  (*states.sessions->lock())->get_session_mut(session_id)->file_id = "gone";
  // A file that was never opened and one that is lent out look the same in the registry, so both
  // get this message.
  EXPECT_EQ(run_session(states, request()).error(), "File 'gone' not found (or another run is in progress)");
  EXPECT_EQ(status_of(session_id), std::nullopt);
}

TEST_F(RunCommandTest, CancelBeforeARunIsDiscardedByTheRun) {
  // Cancelling an id that has never run succeeds and leaves a raised flag behind.
  ASSERT_TRUE(ra_cancel_run(*states.run_control, "ra_never").ok());
  EXPECT_TRUE((*states.run_control->lock())->get_or_create("ra_never")->load());

  ASSERT_TRUE(ra_cancel_run(*states.run_control, session_id).ok());
  auto stats = run_session(states, request());
  ASSERT_TRUE(stats.ok());
  // The flag raised before the start was lowered by the run itself. Otherwise an old cancel would
  // stop the next run at once.
  EXPECT_FALSE(stats->cancelled);
  EXPECT_EQ(stats->total_results, 2u);
}

TEST_F(RunCommandTest, EngineErrorsStoreThePartialRunAndClearTheStatus) {
  // A second top-level search that cannot be compiled, placed after the good one, so there is
  // finished work when the error comes.
  tree([](model::RegexTree& t) { return t.add_node("root", "(", "", model::SearchType::Pcre2).value(); });
  auto failed = run_session(states, request());
  ASSERT_FALSE(failed.ok());
  EXPECT_THAT(failed.error(), HasSubstr("Invalid regex"));
  EXPECT_EQ(tree([&](model::RegexTree& t) { return t.find_node(node_id)->results.size(); }), 2u)
      << "the branch that ran before the failure is stored";
  EXPECT_EQ(status(), std::nullopt);
  EXPECT_TRUE(source_registered());
}

// A failure escaping the engine fails the run in the window's words; the source comes back.
TEST_F(RunCommandTest, AFailureEscapingTheEngineIsAnInternalError) {
  // The first source fails with a message, which is passed on. The second gives none and gets the
  // fixed wording.
  for (const auto& [message, expected] : std::vector<std::pair<std::optional<std::string>, std::string>>{
           {"disk on fire", "Internal error during analysis: disk on fire"},
           {std::nullopt, "Internal error during analysis (unknown panic)"}}) {
    SCOPED_TRACE(expected);
    (*states.files->lock())->insert(kFileId, std::make_unique<qv::testing::EscapingSource>(kFileId, "a=1\n", message));
    const Result<executor::RunStats> failed = run_session(states, request());
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error(), expected);
    EXPECT_EQ(status(), std::nullopt);
    EXPECT_TRUE(source_registered());
  }
}

// The session goes away while its run is inside the engine: the run holds no registry lock
// then, and its results are dropped when it finds the session gone.
TEST_F(RunCommandTest, SessionRemovedDuringTheRunDropsTheResults) {
  const auto gate = open_gated_text("a=1\na=2\n");
  // Empty until the thread fills it, and read only after the join, so it needs no lock of its own.
  std::optional<Result<executor::RunStats>> outcome;
  std::thread run([&] { outcome.emplace(run_session(states, request())); });
  // From here the run is known to be waiting in a read. Removing the session earlier could make
  // the run fail at its start, with another message.
  gate->wait_for_reader();
  (*states.sessions->lock())->remove_session(session_id);
  gate->open();
  run.join();
  EXPECT_EQ(outcome->error(), fmt::format("Session '{}' not found while finalizing run", session_id));
  // The source is given back even though the session it was read for is gone.
  EXPECT_TRUE(source_registered());
}

// Edits made while a run is inside the engine stay: a node edited meanwhile keeps its edit and
// none of the rows made with its old settings, a node added stays, a node deleted stays deleted,
// and the nodes still set up as when the run started take its results.
TEST_F(RunCommandTest, EditsMadeDuringTheRunAreKept) {
  std::string text;
  for (int i = 0; i < 1'000; ++i) text += fmt::format("a={} b={} c={}\n", i % 10, i % 7, i % 3);
  const auto gate = open_gated_text(text);
  const auto add = [&](const std::string& parent, const std::string& pattern) {
    return tree([&](model::RegexTree& t) { return t.add_node(parent, pattern, "", model::SearchType::Pcre2).value(); });
  };
  const std::string a1 = add(node_id, "a=1");
  const std::string edited = add("root", "b=(\\d)");
  const std::string deleted = add("root", "c=(\\d)");
  RunRequest sequential = request();
  // With workers off, the searches run one after another.
  sequential.parallel_enabled = false;

  std::optional<Result<executor::RunStats>> outcome;
  std::thread run([&] { outcome.emplace(run_session(states, sequential)); });
  gate->wait_for_reader();
  // The edit, the delete and the add happen under one lock while the run waits at the gate. The
  // run works on the copy it took earlier and does not see them.
  const std::string added = tree([&](model::RegexTree& t) {
    model::NodeUpdate update;
    update.pattern = "b=([0-4])";
    EXPECT_TRUE(t.update_node(edited, update).ok());
    EXPECT_TRUE(t.delete_node(deleted).ok());
    return t.add_node("root", "d", "", model::SearchType::Pcre2).value();
  });
  gate->open();
  run.join();
  ASSERT_TRUE(outcome->ok()) << outcome->error();
  tree([&](model::RegexTree& t) {
    // "a=(\\d)" matches each of the 1,000 lines, and "a=1" below it one line in ten.
    EXPECT_EQ(t.find_node(node_id)->results.size(), 1'000u);
    EXPECT_EQ(t.find_node(node_id)->state, model::NodeState::Success);
    EXPECT_EQ(t.find_node(a1)->results.size(), 100u);
    const model::RegexNode& b = *t.find_node(edited);
    EXPECT_EQ(b.search_pattern, "b=([0-4])");
    EXPECT_TRUE(b.results.empty()) << "rows made with the old pattern are not taken";
    // Stale, not Success: the node has been set up anew since its last results and was not
    // searched that way.
    EXPECT_EQ(b.state, model::NodeState::Stale);
    EXPECT_EQ(t.find_node(deleted), nullptr);
    const model::RegexNode* d = t.find_node(added);
    // The added node was not in the run's copy, so it has never run.
    EXPECT_TRUE(d != nullptr && d->state == model::NodeState::Idle);
    const auto& children = t.find_node("root")->children;
    // The order is that of the session's tree at the hand-back, with the new node at the end and
    // the deleted one gone.
    EXPECT_EQ(children, (std::vector<std::string>{node_id, edited, added}));
    return 0;
  });
}

// Copying a session's tree for a run copies no rows, and handing the run back leaves the rows of
// the nodes it did not run where they were.
TEST_F(RunCommandTest, RunCopiesShareTheRowsOfTheSessionsTree) {
  ASSERT_TRUE(run_session(states, request()).ok());
  // Copying the rows shares their block and keeps it alive, so a later match of blocks cannot come
  // from reused memory.
  const model::ResultRows stored = tree([&](model::RegexTree& t) { return t.find_node(node_id)->results; });
  ASSERT_EQ(stored.size(), 2u);

  // The copy has two trees: one that the run works on, and the tree as it was before, which the
  // merge compares with the session's current one.
  auto copy = take_run_copy(*states.sessions, session_id);
  ASSERT_TRUE(copy.ok()) << copy.error();
  EXPECT_TRUE(copy->tree.find_node(node_id)->results.shares_block_with(stored));
  EXPECT_TRUE(copy->before.find_node(node_id)->results.empty()) << "the merge needs no rows of the tree before";

  const std::string other =
      tree([](model::RegexTree& t) { return t.add_node("root", "b=(\\d)", "", model::SearchType::Pcre2).value(); });
  RunRequest only_other = request();
  // Only the new branch runs. The other node's rows must be the same block as before, not an equal
  // copy.
  only_other.node_id = other;
  ASSERT_TRUE(run_session(states, only_other).ok());
  tree([&](model::RegexTree& t) {
    EXPECT_TRUE(t.find_node(node_id)->results.shares_block_with(stored));
    // Only "b=2" matches among the three lines.
    EXPECT_EQ(t.find_node(other)->results.size(), 1u);
    return 0;
  });
}

// What the window and the tools see of a node: its rows as its view presents them, their count,
// its state and table settings, and whether its rows are on disk.
struct NodeView {
  std::vector<std::string> rows;
  std::size_t count = 0;
  model::NodeState state = model::NodeState::Idle;
  std::optional<model::TableConfig> table;
  bool spilled = false;
  bool operator==(const NodeView&) const = default;
};

NodeView view_of(const model::RegexTree& t, const std::string& id) {
  NodeView view;
  const model::RegexNode& node = *t.find_node(id);
  // The limit lies far above the row counts of these tests, so one page holds the whole view,
  // sorted and filtered as the node shows it.
  const auto page = model::get_node_results(t, id, 0, 1'000'000);
  EXPECT_TRUE(page.ok()) << page.error();
  // EXPECT lets the test go on after a failure, so the page may only be read if there is one.
  if (page.ok()) {
    for (const auto& row : *page) view.rows.emplace_back(row.display_text());
  }
  view.count = model::get_result_count(t, id).value();
  view.state = node.state;
  view.table = node.table_config;
  view.spilled = node.disk_results.has_value();
  return view;
}

void expect_same_view(const NodeView& after, const NodeView& before, const std::string& label) {
  // Field by field, so a failure names the part that differs along with the node.
  EXPECT_EQ(after.rows, before.rows) << label;
  EXPECT_EQ(after.count, before.count) << label;
  EXPECT_EQ(after.state, before.state) << label;
  EXPECT_EQ(after.table, before.table) << label;
  EXPECT_EQ(after.spilled, before.spilled) << label;
}

// A re-run's tree: a top-level search, a child shown as a sorted and filtered table, a grandchild,
// a later top-level sibling, and markers on the first two.
class RerunTest : public RunCommandTest {
 protected:
  // Values repeat every 10 and every 7 lines, so "a=1" matches 15,000 lines.
  static constexpr int kLines = 150'000;  // the file search reads it in more than one block

  static std::string log_text() {
    std::string text;
    for (int i = 0; i < kLines; ++i) text += fmt::format("a={} b={}\n", i % 10, i % 7);
    return text;
  }

  RerunTest() {
    tree([&](model::RegexTree& t) {
      t.find_node(node_id)->search_pattern = "a=(1)";
      child = t.add_node(node_id, "b=(?<b>\\d)", "", model::SearchType::Pcre2).value();
      model::RegexNode& table = *t.find_node(child);
      table.result_view = model::NodeResultView::Table;
      model::TableViewState view;
      view.sort_column = "B";
      view.sort_descending = true;
      // The table shows only values 3 and 4, though the node holds the rows for every value of b.
      // A view's rows are therefore fewer than a search's hits.
      view.column_filters = {{"B", {"3", "4"}}};
      table.table_config = model::TableConfig{"t", {{"B", "b", model::ColumnSortType::Decimal}}, view, false};
      grandchild = t.add_node(child, "b=3", "", model::SearchType::Pcre2).value();
      sibling = t.add_node("root", "b=(6)", "", model::SearchType::Pcre2).value();
      // One marker sits on a plain list and one on the sorted table, so both kinds of view are
      // covered when markers are compared.
      EXPECT_TRUE(t.add_marker(node_id, 5, "top").ok());
      EXPECT_TRUE(t.add_marker(child, 0, "first shown").ok());
      return 0;
    });
    sequential = request();
    // Without workers the order of reads and searches is fixed, which the tests that stop at a
    // given read depend on.
    sequential.parallel_enabled = false;
  }

  std::vector<std::string> nodes() const { return {node_id, child, grandchild, sibling}; }

  std::map<std::string, NodeView> views() {
    // All views are taken under one lock, so they show the tree at one moment.
    return tree([&](model::RegexTree& t) {
      std::map<std::string, NodeView> out;
      for (const std::string& id : nodes()) out[id] = view_of(t, id);
      return out;
    });
  }
  std::vector<model::MarkerEntry> markers() {
    return tree([](model::RegexTree& t) { return t.markers; });
  }

  std::string child;
  std::string grandchild;
  std::string sibling;
  RunRequest sequential;
};

// Files this process writes cannot grow past a few bytes while it lives, as on a full disk.
class FullDisk {
 public:
  // The signal is ignored before the limit is lowered. A write past the limit then fails with an
  // error, where the signal's default action would end the process.
  FullDisk() : previous_(std::signal(SIGXFSZ, SIG_IGN)) {
    ::getrlimit(RLIMIT_FSIZE, &saved_);
    rlimit small = saved_;
    // Only the soft limit is lowered. The hard one stays as it was, so the old soft limit can be
    // set again without special rights.
    small.rlim_cur = 16;
    ::setrlimit(RLIMIT_FSIZE, &small);
  }
  // A copy would restore the limit and the signal handler a second time, so copying is ruled out.
  FullDisk(const FullDisk&) = delete;
  FullDisk& operator=(const FullDisk&) = delete;
  // The reverse order of the constructor: the limit is lifted before the old handler comes back,
  // so no write can meet the low limit with the signal active.
  ~FullDisk() {
    ::setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, previous_);
  }

 private:
  void (*previous_)(int);
  rlimit saved_{};
};

// A re-run that is cancelled, or fails after its search got under way, leaves every node it did
// not finish as it was: rows, count, state, table and markers. A cancel makes the rows the
// searched node found so far its rows, with state "error"; the nodes below it and after it keep
// theirs. A failure leaves the failed node and those below it as they were.
TEST_F(RerunTest, ACancelledOrFailedRerunLeavesTheNodesItDidNotFinishAsTheyWere) {
  qv::testing::ScopedTempDir dir;
  qv::testing::ScopedEnv cache{"HGT_QV_CACHE_DIR", (dir / "cache").string()};
  const std::string text = log_text();
  // The last line, number 150001, starts like a match and ends in "!". Only the pattern with
  // nested repeats in the third case has trouble with it.
  qv::testing::write_file(dir / "log.txt", text + "a=1 " + std::string(40, 'x') + "!\n");
  RunRequest spilling = sequential;
  spilling.spill_enabled = true;
  spilling.spill_threshold = 5'000;  // the grandchild's rows stay in memory
  spilling.spill_dir = (dir / "spill").string();

  struct Case {
    std::string name;
    RunRequest run;
    // Sets the source up for the first run, and returns what changes it or the tree for the re-run.
    std::function<std::function<void()>()> prepare;
    std::string error;  // none: the re-run is cancelled
  };
  // Both live outside the cases because the case functions refer to them, and some of those
  // functions are called only just before the re-run.
  std::shared_ptr<qv::testing::Gate> gate;
  std::optional<FullDisk> full_disk;
  const auto gated = [&] {
    gate = open_gated_text(text);
    // The gate is opened at once, so the first run reads without waiting.
    gate->open();
  };
  const auto set_pattern = [&](const std::string& id, const std::string& pattern,
                               model::SearchType kind = model::SearchType::Pcre2) {
    tree([&](model::RegexTree& t) {
      t.find_node(id)->search_pattern = pattern;
      t.find_node(id)->search_type = kind;
      return 0;
    });
  };
  const std::vector<Case> cases = {
      {"cancelled in its second read", sequential,
       [&]() -> std::function<void()> {
         gated();
         return [&] {
           // A new source with a gate of its own: one read passes and the second waits, which is
           // where the cancel is placed.
           gate = open_gated_text(text);
           gate->let_through(1);
         };
       },
       ""},
      {"a read fails", sequential,
       [&]() -> std::function<void()> {
         gated();
         // The count of arrivals goes on from the first run, so adding 2 picks the second read of
         // the re-run. After 30 earlier reads, for example, it is the 32nd that fails.
         return [&] { gate->fail_from(gate->arrivals() + 2); };
       },
       qv::testing::GatedSource::kReadError},
      {"a line takes the matcher past its limit", sequential,
       [&]() -> std::function<void()> {
         (*states.files->lock())
             ->insert(kFileId, qv::file_model::BufferManager::open(kFileId, dir / "log.txt").value());
         set_pattern(node_id, "a=(1)", model::SearchType::RipGrepPcre2);
         // "(x+)+$" can split the forty x's in a huge number of ways, and the "!" makes every one
         // of them fail, so the matcher reaches its limit.
         return [&] { set_pattern(node_id, "a=(1)(?: (x+)+$)?", model::SearchType::RipGrepPcre2); };
       },
       "match limit exceeded on line 150001"},
      {"the spill files cannot be written", spilling,
       [&]() -> std::function<void()> {
         gated();
         // The limit comes into force only for the re-run; the first run has to write its spill
         // files in full.
         return [&] { full_disk.emplace(); };
       },
       "Spill write failed"},
      {"a child is refused at its pattern", sequential,
       [&]() -> std::function<void()> {
         gated();
         // The top-level search still succeeds here and the failure comes one level down, yet the
         // rows of both must stay.
         return [&] { set_pattern(child, "b=("); };
       },
       "Invalid regex"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The set-up happens now, and the returned change is kept back until the state before the
    // re-run has been recorded.
    const std::function<void()> before_rerun = c.prepare();
    ASSERT_TRUE(run_session(states, c.run).ok());
    const std::map<std::string, NodeView> before = views();
    const std::vector<model::MarkerEntry> markers_before = markers();
    // These make sure that the first run filled the nodes; comparing empty nodes with empty nodes
    // would prove nothing.
    ASSERT_EQ(before.at(node_id).state, model::NodeState::Success);
    ASSERT_EQ(before.at(child).state, model::NodeState::Success);
    ASSERT_EQ(before.at(grandchild).state, model::NodeState::Success);
    ASSERT_EQ(before.at(node_id).spilled, c.run.spill_enabled);

    before_rerun();
    std::optional<Result<executor::RunStats>> outcome;
    if (c.error.empty()) {
      std::thread run([&] { outcome.emplace(run_session(states, c.run)); });
      // Waits for the second read, so the first block has been handed over before the cancel is
      // sent.
      gate->wait_for_reader(2);
      ASSERT_TRUE(ra_cancel_run(*states.run_control, session_id).ok());
      // The gate opens after the cancel is set. The other way round, the run could search the
      // second block too.
      gate->open();
      run.join();
      ASSERT_TRUE(outcome->ok()) << outcome->error();
      EXPECT_TRUE((*outcome)->cancelled);
    } else {
      outcome.emplace(run_session(states, c.run));
      ASSERT_FALSE(outcome->ok());
      EXPECT_THAT(outcome->error(), HasSubstr(c.error));
    }
    // Lifted before anything else is written; it holds for the whole process, not just for the
    // run.
    full_disk.reset();

    std::map<std::string, NodeView> after = views();
    if (c.error.empty()) {
      EXPECT_EQ(after.at(node_id).state, model::NodeState::Error);
      // The second read ends after the cancel and is not searched.
      EXPECT_EQ(after.at(node_id).count, 500u) << "a=1 in the first read of 5,000 lines";
      // The searched node is the one allowed to change after a cancel, so it is taken out before
      // the others are compared.
      after.erase(node_id);
    }
    for (const auto& [id, view] : after) expect_same_view(view, before.at(id), id);
    EXPECT_EQ(markers(), markers_before);

    // The cases share one tree. Patterns, search kind and rows are put back so that the next case
    // starts as the first did.
    set_pattern(node_id, "a=(1)");
    set_pattern(child, "b=(?<b>\\d)");
    tree([](model::RegexTree& t) {
      t.clear_all_results();
      return 0;
    });
  }
}

// Until the hand-back the session holds the very rows and states it had, on every road a re-run
// takes: alone, with sibling workers below a top-level branch, and with top-level branches on
// workers of their own; then it holds the new ones.
TEST_F(RerunTest, TheSessionKeepsItsRowsUntilTheRunIsHandedBack) {
  qv::testing::ScopedTempDir dir;
  qv::testing::ScopedEnv cache{"HGT_QV_CACHE_DIR", (dir / "cache").string()};
  qv::testing::write_file(dir / "log.txt", log_text());
  (*states.files->lock())->insert(kFileId, qv::file_model::BufferManager::open(kFileId, dir / "log.txt").value());
  // With a second child, the branch has two searches side by side that can go to separate workers.
  const std::string second_child =
      tree([&](model::RegexTree& t) { return t.add_node(node_id, "b=4", "", model::SearchType::Pcre2).value(); });
  const auto rows_held = [&] {
    return tree([&](model::RegexTree& t) {
      std::map<std::string, std::pair<model::ResultRows, model::NodeState>> held;
      // The copies share the rows' blocks and keep them alive, so a new block cannot be mistaken
      // for an old one at the same address.
      for (const std::string& id : nodes()) held[id] = {t.find_node(id)->results, t.find_node(id)->state};
      held[second_child] = {t.find_node(second_child)->results, t.find_node(second_child)->state};
      return held;
    });
  };
  struct Road {
    std::string name;
    std::string from;
    bool parallel;
  };
  for (const Road& road : {Road{"alone", node_id, false}, Road{"sibling workers", node_id, true},
                           Road{"parallel branches", "root", true}}) {
    SCOPED_TRACE(road.name);
    RunRequest rerun = request();
    rerun.node_id = road.from;
    rerun.parallel_enabled = road.parallel;
    rerun.max_parallel_workers = 2;
    ASSERT_TRUE(run_session(states, request()).ok());
    const auto before = rows_held();
    const std::map<std::string, NodeView> views_before = views();
    bool checked = false;
    // Report regeneration comes after the engine and before the hand-back.
    states.regenerate_reports = [&](const model::RegexTree&, const model::ReportRegenerationRequest&) {
      for (const auto& [id, held] : rows_held()) {
        EXPECT_TRUE(held.first.shares_block_with(before.at(id).first)) << id;
        EXPECT_EQ(held.second, before.at(id).second) << id;
      }
      checked = true;
      return model::RegeneratedReports{};
    };
    ASSERT_TRUE(run_session(states, rerun).ok());
    // The function refers to variables of this loop pass and must not outlive them.
    states.regenerate_reports = nullptr;
    // Without this the test would also pass if the function had never been called.
    EXPECT_TRUE(checked);
    for (const auto& [id, held] : rows_held()) {
      // The sibling lies outside the branch, so it is run again only when the re-run starts at the
      // root.
      const bool rerun_here = id != sibling || road.from == "root";
      // Nodes that ran again hold a new block, and the others still hold the old one.
      EXPECT_EQ(held.first.shares_block_with(before.at(id).first), !rerun_here) << id;
    }
    // The log and the patterns have not changed, so the new rows read the same as the old ones.
    for (const auto& [id, view] : views()) expect_same_view(view, views_before.at(id), id);
  }
}

// The spill folder's files of runs not yet handed back.
std::vector<std::string> run_files_in(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  // A folder that was never created counts as one without such files; iterating over it would
  // throw.
  if (!std::filesystem::exists(dir)) return names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    if (name.find(".run.") != std::string::npos) names.push_back(name);
  }
  return names;
}

// Reads the rows file from start to end in its stored order, without the node's table view.
std::vector<std::string> spilled_texts(const disk_results::DiskResults& handle) {
  const auto rows = disk_results::load_fully(handle.jsonl_path);
  EXPECT_TRUE(rows.ok()) << rows.error();
  std::vector<std::string> texts;
  if (rows.ok()) {
    for (const auto& row : *rows) texts.emplace_back(row.display_text());
  }
  return texts;
}

// A log overwritten in place with text of the same size, or cut to half, while a re-run reads it:
// the run answers that the file changed and stores nothing of either file, so every node keeps
// its rows, count, state, table and markers, spilled or in memory, and a spilled node's files
// still hold its rows.
TEST_F(RerunTest, ARerunOverALogRewrittenDuringItStoresNothing) {
  qv::testing::ScopedTempDir dir;
  qv::testing::ScopedEnv cache{"HGT_QV_CACHE_DIR", (dir / "cache").string()};
  const std::string text = log_text();
  std::string other_values;  // as long as the log, every line's values changed
  // The remainders stay single digits, so each line keeps its length: the first line goes from
  // "a=0 b=0" to "a=1 b=3".
  for (int i = 0; i < kLines; ++i) other_values += fmt::format("a={} b={}\n", (i + 1) % 10, (i + 3) % 7);
  ASSERT_EQ(other_values.size(), text.size());
  const std::filesystem::path log = dir / "log.txt";
  // Opening for input as well keeps the existing bytes, so the text is written over them. Without
  // that flag the file would be cut to nothing first.
  const auto overwrite = [&] { std::ofstream(log, std::ios::in | std::ios::out | std::ios::binary) << other_values; };
  // Opened for output alone, the file is emptied and then gets the first half of its text.
  const auto cut_to_half = [&] { std::ofstream(log, std::ios::binary) << text.substr(0, text.size() / 2); };
  RunRequest spilling = sequential;
  spilling.spill_enabled = true;
  spilling.spill_threshold = 5'000;
  spilling.spill_dir = (dir / "spill").string();
  struct Case {
    std::string name;
    RunRequest run;
    std::function<void()> rewrite;
  };
  const std::vector<Case> cases = {{"overwritten in place", sequential, overwrite},
                                   {"cut to half", sequential, cut_to_half},
                                   {"overwritten in place, spilled", spilling, overwrite},
                                   {"cut to half, spilled", spilling, cut_to_half}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case begins with the original text again, since the one before left the log rewritten.
    qv::testing::write_file(log, text);
    auto source =
        std::make_unique<qv::testing::RewritingSource>(qv::file_model::BufferManager::open(kFileId, log).value());
    // The registry takes ownership in the next step. The reference stays good while the object is
    // lent to a run and given back.
    qv::testing::RewritingSource& rewriting = *source;
    (*states.files->lock())->insert(kFileId, std::move(source));
    ASSERT_TRUE(run_session(states, c.run).ok());
    const std::map<std::string, NodeView> before = views();
    const std::vector<model::MarkerEntry> markers_before = markers();
    ASSERT_EQ(before.at(node_id).spilled, c.run.spill_enabled);
    // The bytes of the node's spill file after the first run, to be compared with the file after
    // the failed one.
    const std::string spilled_before = c.run.spill_enabled ? qv::testing::read_file(*tree([&](model::RegexTree& t) {
      return std::optional(t.find_node(node_id)->disk_results->jsonl_path);
    }))
                                                           : "";

    // Armed only after the first run, so the rewrite falls into the re-run.
    rewriting.arm(c.rewrite);
    const Result<executor::RunStats> rerun = run_session(states, c.run);
    ASSERT_FALSE(rerun.ok());
    // Start and end of the message are checked apart because the sizes between them differ from
    // case to case.
    EXPECT_THAT(rerun.error(), StartsWith("The file on disk has changed since it was opened (was "));
    EXPECT_THAT(rerun.error(), HasSubstr(" bytes). Re-open it to see the current contents. This run stored nothing: "
                                         "every node keeps the rows and state it had before the run."));

    for (const auto& [id, view] : views()) expect_same_view(view, before.at(id), id);
    EXPECT_EQ(markers(), markers_before);
    if (c.run.spill_enabled) {
      EXPECT_EQ(qv::testing::read_file(
                    tree([&](model::RegexTree& t) { return t.find_node(node_id)->disk_results->jsonl_path; })),
                spilled_before);
      // The files that the failed run wrote for itself are gone as well.
      EXPECT_EQ(run_files_in(dir / "spill"), std::vector<std::string>{});
    }
    EXPECT_EQ(status(), std::nullopt);
    EXPECT_TRUE(source_registered());
    tree([](model::RegexTree& t) {
      t.clear_all_results();
      return 0;
    });
  }
}

// A re-run of a spilled node writes files of its own: a reader holding the node's handle reads
// the rows the node had until the run is handed back, when the node's own names take the new rows.
TEST_F(RerunTest, ARerunOfASpilledNodeSwitchesItsFilesAtTheHandBack) {
  qv::testing::ScopedTempDir dir;
  qv::testing::ScopedEnv cache{"HGT_QV_CACHE_DIR", (dir / "cache").string()};
  qv::testing::write_file(dir / "log.txt", log_text());
  (*states.files->lock())->insert(kFileId, qv::file_model::BufferManager::open(kFileId, dir / "log.txt").value());
  RunRequest spilling = sequential;
  spilling.spill_enabled = true;
  spilling.spill_threshold = 5'000;
  spilling.spill_dir = (dir / "spill").string();
  ASSERT_TRUE(run_session(states, spilling).ok());
  const auto handle = [&] { return tree([&](model::RegexTree& t) { return *t.find_node(node_id)->disk_results; }); };
  // A copy of the handle, taken before the re-run as a reader would hold it, and used again while
  // the run is going on.
  const disk_results::DiskResults held = handle();
  const std::vector<std::string> first_rows = spilled_texts(held);
  ASSERT_EQ(first_rows.size(), 15'000u);

  tree([&](model::RegexTree& t) {
    // The new pattern also matches 15,000 lines, so the number of rows cannot tell old from new;
    // the text of the first row does.
    t.find_node(node_id)->search_pattern = "a=(2)";
    return 0;
  });
  std::vector<std::string> rows_during_the_run;
  std::vector<std::string> run_files_during_the_run;
  states.regenerate_reports = [&](const model::RegexTree&, const model::ReportRegenerationRequest&) {
    // The search is over and its rows are written, but the node's own files still hold the old
    // ones.
    rows_during_the_run = spilled_texts(held);
    run_files_during_the_run = run_files_in(dir / "spill");
    return model::RegeneratedReports{};
  };
  ASSERT_TRUE(run_session(states, spilling).ok());
  EXPECT_EQ(rows_during_the_run, first_rows);
  // Shows that the new rows were already on disk under names of their own, so the unchanged rows
  // above are not just a sign of a late write.
  EXPECT_FALSE(run_files_during_the_run.empty());

  const disk_results::DiskResults now = handle();
  EXPECT_EQ(now.jsonl_path, held.jsonl_path) << "the node's own names";
  EXPECT_EQ(now.index_path, held.index_path);
  const std::vector<std::string> new_rows = spilled_texts(now);
  ASSERT_EQ(new_rows.size(), 15'000u);
  EXPECT_THAT(new_rows.front(), StartsWith("a=2"));
  // After the switch no file under a run's own name is left.
  EXPECT_EQ(run_files_in(dir / "spill"), std::vector<std::string>{});
}

// Which failure a run met is told by its kind, never by its wording: a change check that fails
// as a changed file in other words still stores nothing, and an error worded as the changed-file
// message but of another kind stores the run as any failed run is stored.
TEST_F(RunCommandTest, AFailureIsToldByItsKindNotItsWording) {
  const std::string changed_wording =
      "The file on disk has changed since it was opened (was 1 bytes, now 2 bytes). Re-open it to see the current "
      "contents.";
  struct Case {
    Error end_check;
    bool stored;
  };
  // The first case has the kind of a changed file but other words; the second has the usual words
  // without that kind. Only the first may keep the rows from being stored.
  for (const Case& c :
       {Case{error(ErrorKind::FileChangedOnDisk, "The log moved."), false}, Case{error(changed_wording), true}}) {
    SCOPED_TRACE(c.end_check.text);
    class FailingAtTheEnd final : public qv::testing::GatedSource {
     public:
      FailingAtTheEnd(Error failure, std::shared_ptr<qv::testing::Gate> gate)
          : GatedSource(kFileId, "a=1\nb=2\na=3\n", std::move(gate)), failure_(std::move(failure)) {}
      Result<std::optional<qv::file_model::FileChange>> check_file_changed_on_disk() override {
        // The first check reports no change and lets the run start. The next one fails, when the
        // lines have been searched.
        if (checks_++ == 0) return std::optional<qv::file_model::FileChange>();
        return failure_;
      }

     private:
      Error failure_;
      int checks_ = 0;
    };
    auto gate = std::make_shared<qv::testing::Gate>();
    // The gate serves only because the base class needs one; it stands open and holds nothing up.
    gate->open();
    (*states.files->lock())->insert(kFileId, std::make_unique<FailingAtTheEnd>(c.end_check, gate));
    tree([](model::RegexTree& t) {
      // Without rows from the earlier case, a count of 0 below shows that nothing was stored.
      t.clear_all_results();
      return 0;
    });
    const Result<executor::RunStats> failed = run_session(states, request());
    ASSERT_FALSE(failed.ok());
    EXPECT_THAT(failed.error(), StartsWith(c.end_check.text));
    // A run that stores nothing adds a sentence to the error, while the other error comes through
    // word for word.
    EXPECT_EQ(failed.error() != c.end_check.text, !c.stored) << "only a run that stores nothing says so";
    EXPECT_EQ(tree([&](model::RegexTree& t) { return t.find_node(node_id)->results.size(); }), c.stored ? 2u : 0u);
  }
}

// A log that grew since its open is searched to its length then; the run says by how many lines
// it grew and how to search them.
TEST_F(RunCommandTest, ALogThatGrewIsSearchedToItsLengthAtTheOpenAndTheRunSaysSo) {
  qv::testing::ScopedTempDir dir;
  qv::testing::ScopedEnv cache{"HGT_QV_CACHE_DIR", (dir / "cache").string()};
  struct Case {
    std::string at_open;
    std::string appended;
    std::optional<std::string> notice;
  };
  const std::string searched_them =
      " since it was opened; this run searched only the lines it had then. Re-open it from Recent on the Home tab to "
      "search them.";
  // New lines are counted, not newlines: "a=3" without an ending counts as one. If the last line
  // had no ending, the first appended bytes belong to it, so "0" turns "b=2" into "b=20" and adds
  // no line.
  const std::vector<Case> cases = {
      {"a=1\nb=2\n", "a=3\na=4\n", "The log has grown by 2 lines" + searched_them},
      {"a=1\nb=2\n", "a=3", "The log has grown by 1 line" + searched_them},
      {"a=1\nb=2", "0\na=3\n", "The log has grown by 1 line" + searched_them},
      {"a=1\nb=2", "0", std::nullopt},
      {"a=1\nb=2\n", "", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.at_open + "+" + c.appended);
    qv::testing::write_file(dir / "log.txt", c.at_open);
    (*states.files->lock())->insert(kFileId, qv::file_model::BufferManager::open(kFileId, dir / "log.txt").value());
    // Written after the open and before the run, so the source still has the old length.
    std::ofstream(dir / "log.txt", std::ios::app | std::ios::binary) << c.appended;
    const Result<executor::RunStats> stats = run_session(states, request());
    ASSERT_TRUE(stats.ok()) << stats.error();
    // The appended "a=3" and "a=4" would match as well, so a count of 1 shows that they were not
    // searched.
    EXPECT_EQ(stats->total_results, 1u) << "the lines at the open";
    if (c.notice) {
      EXPECT_EQ(stats->warnings, std::vector<std::string>{*c.notice});
    } else {
      EXPECT_EQ(stats->warnings, std::vector<std::string>{});
    }
  }
}

// The settings' one reader: named, each optional, null or absent taking its default.
TEST(RunSettings, AreReadByNameWithTheirDefaults) {
  const auto read = [](std::string_view text) {
    const auto parsed = json::parse(text);
    EXPECT_TRUE(parsed.ok());
    return read_run_settings(*parsed);
  };
  // The threshold is compared with that of a default request, so changing the default needs no
  // change here.
  const RunRequest defaults;
  const Result<RunRequest> empty = read("{}");
  ASSERT_TRUE(empty.ok()) << empty.error();
  const Result<RunRequest> nulls =
      read(R"({"parallelEnabled":null,"maxParallelWorkers":null,"reportAutosaveBaseDir":null,"maxResultsPerNode":null,)"
           R"("spillEnabled":null,"spillThreshold":null,"spillDir":null})");
  ASSERT_TRUE(nulls.ok()) << nulls.error();
  for (const RunRequest& r : {*empty, *nulls}) {
    EXPECT_EQ(r.parallel_enabled, true);
    EXPECT_EQ(r.max_parallel_workers, 0u);
    EXPECT_EQ(r.max_results_per_node, 0u);
    EXPECT_EQ(r.spill_enabled, false);
    EXPECT_EQ(r.spill_threshold, defaults.spill_threshold);
    EXPECT_EQ(r.spill_dir, std::nullopt);
    EXPECT_EQ(r.report_autosave_base_dir, std::nullopt);
  }
  // The keys come in another order than above, and each value differs from its default, so a value
  // read by position or not read at all would show.
  const Result<RunRequest> given =
      read(R"({"spillDir":"/s","spillThreshold":7,"spillEnabled":true,"maxResultsPerNode":9,)"
           R"("reportAutosaveBaseDir":"/r","maxParallelWorkers":3,"parallelEnabled":false})");
  ASSERT_TRUE(given.ok()) << given.error();
  EXPECT_EQ(given->parallel_enabled, false);
  EXPECT_EQ(given->max_parallel_workers, 3u);
  EXPECT_EQ(given->max_results_per_node, 9u);
  EXPECT_EQ(given->spill_enabled, true);
  EXPECT_EQ(given->spill_threshold, 7u);
  EXPECT_EQ(given->spill_dir, "/s");
  EXPECT_EQ(given->report_autosave_base_dir, "/r");
}

// A session file may hold a chain of nodes far deeper than a thread's stack could recurse.
TEST_F(RunCommandTest, AChainTenThousandDeepLoadsFromItsFileAndRuns) {
  constexpr int kDepth = 10'000;
  tree([&](model::RegexTree& t) {
    std::string parent = node_id;
    // Each node goes below the one before it. Together with the fixture's node the chain is 10,000
    // long.
    for (int i = 1; i < kDepth; ++i) parent = t.add_node(parent, "a=(\\d)", "", model::SearchType::Pcre2).value();
    return 0;
  });
  qv::testing::ScopedTempDir dir;
  const std::string file = (dir / "chain.qvfilter").string();
  ASSERT_TRUE(ra_save(*states.sessions, session_id, file, std::nullopt).ok());
  // The chain is deleted from the session, so what runs below has come from the file.
  ASSERT_TRUE(tree([](model::RegexTree& t) { return t.delete_node(t.find_node("root")->children.front()); }).ok());
  RecordingSink events;
  ASSERT_TRUE(ra_load(*states.sessions, events, session_id, file).ok());

  runtime::AsyncRuntime async_runtime;
  auto answer = ra_run(async_runtime, states, request());
  ASSERT_TRUE(answer.ok()) << answer.error();
  // Each search gets both of its parent's rows and matches them again, so every level adds 2.
  EXPECT_EQ((*answer)["totalResults"], 2 * kDepth);
  const size_t deepest_rows = tree([](model::RegexTree& t) {
    // Walks down in a loop, since a recursive walk would need a stack frame for each level.
    const model::RegexNode* node = t.find_node("root");
    while (!node->children.empty()) node = t.find_node(node->children.front());
    return node->results.size();
  });
  EXPECT_EQ(deepest_rows, 2u);
}

// Ten thousand sibling searches, at the top level and below a top-level branch, run on a file on
// disk with parallel workers (bench_siblings holds their time).
TEST_F(RunCommandTest, TenThousandSiblingsRunInParallel) {
  constexpr int kSiblings = 10'000;
  qv::testing::ScopedTempDir dir;
  qv::testing::ScopedEnv cache{"HGT_QV_CACHE_DIR", (dir / "cache").string()};
  std::string text;
  for (int i = 0; i < 100; ++i) text += fmt::format("line {} value={}\n", i, i % 7);
  qv::testing::write_file(dir / "log.txt", text);
  (*states.files->lock())->insert(kFileId, qv::file_model::BufferManager::open(kFileId, dir / "log.txt").value());
  for (const bool under_a_branch : {false, true}) {
    SCOPED_TRACE(under_a_branch ? "below a top-level branch" : "at the top level");
    // A new session for each pass. The fixture's id is replaced because request() and tree() both
    // read it.
    session_id = (*states.sessions->lock())->create_session(kFileId);
    const std::string parent = tree([&](model::RegexTree& t) {
      std::string top = under_a_branch ? t.add_node("root", "value", "", model::SearchType::Pcre2).value() : "root";
      for (int i = 0; i < kSiblings; ++i) t.add_node(top, "value=(3)", "", model::SearchType::Pcre2).value();
      return top;
    });
    auto stats = run_session(states, request());
    ASSERT_TRUE(stats.ok()) << stats.error();
    // Each sibling adds its 14 rows. The branch above them matches all 100 lines and adds those
    // when it is there: 140,100 in place of 140,000.
    EXPECT_EQ(stats->total_results, 14u * kSiblings + (under_a_branch ? 100 : 0));
    tree([&](model::RegexTree& t) {
      for (const std::string& child : t.find_node(parent)->children) {
        EXPECT_EQ(t.find_node(child)->results.size(), 14u) << child;
      }
      return 0;
    });
  }
}

}  // namespace
}  // namespace qv::regex_analysis::commands
