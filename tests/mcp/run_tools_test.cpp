/*
 * Drives a tool server through its calls to run searches over a session's file, then checks the
 * run's answer, the session's tree and the events sent to the window. A call that starts a run
 * returns a run_id at once; wait_for_run follows that id to the end, while the run holds the file
 * and works on a copy of the tree that it hands back. Tests that must act in the middle of a run
 * register a gated source, wait for its reader to arrive, act, and then open the gate, which has
 * to happen before the run's end is awaited.
 */
#include "file_model/buffer_manager.h"
#include "regex_analysis/model/regex_tree.h"
#include "support/escaping_source.h"
#include "support/eventually.h"
#include "support/gated_source.h"
#include "support/rewriting_source.h"
#include "support/scoped.h"
#include "tool_refusal.h"
#include "tool_server_fixture.h"

#include <gmock/gmock.h>

#include <cstdio>
#include <fstream>

namespace qv::mcp::testing {
namespace {

using qv::testing::Gate;
using qv::testing::GatedSource;
using regex_analysis::model::RegexTree;

class RunToolsTest : public ToolServerFixture {
 protected:
  // A source whose reads wait for the gate, registered as the session's file.
  std::shared_ptr<Gate> gated_file(std::string_view text) {
    auto gate = std::make_shared<Gate>();
    (*files_->lock())->insert(kFileId, std::make_unique<GatedSource>(kFileId, text, gate));
    return gate;
  }

  // Keeps the order in which the sink received them. Status events are left out because the server
  // also sends one at its start, which would upset an exact comparison.
  std::vector<std::string> event_names() {
    std::vector<std::string> names;
    for (const auto& [name, payload] : sink_->events()) {
      if (name != "mcp://status") names.push_back(name);
    }
    return names;
  }
};

// `grep -c` over the file, in the C locale.
uint64_t grep_count(const std::string& pattern, const std::filesystem::path& file) {
  // Pattern and path sit in single quotes, so neither may contain one. Extended regular
  // expressions have no standard \d, so the caller spells digits as [0-9].
  const std::string command = "LC_ALL=C grep -cE '" + pattern + "' '" + file.string() + "'";
  FILE* pipe = ::popen(command.c_str(), "r");
  char buffer[64] = {};
  // With no match grep -c still prints 0, so a failed read means that the command printed nothing;
  // that counts as 0 too.
  const bool read = std::fgets(buffer, sizeof buffer, pipe) != nullptr;
  ::pclose(pipe);
  return read ? std::stoull(buffer) : 0;
}

TEST_F(RunToolsTest, ASearchAddedAndRunThroughTheRestRouteCountsWhatGrepCounts) {
  qv::testing::ScopedTempDir dir;
  qv::testing::ScopedEnv cache{"HGT_QV_CACHE_DIR", (dir / "cache").string()};
  std::string text;
  // Multiples of 7 from 0 to 2996 become ERROR lines: 2996 / 7 + 1 = 429 of the 3000.
  for (int i = 0; i < 3000; ++i) text += i % 7 == 0 ? fmt::format("ERROR {} disk\n", i) : fmt::format("INFO {}\n", i);
  // Has the word but no digits, so a search that passed over the \d+ part would count 430.
  text += "ERROR without a code\n";
  qv::testing::write_file(dir / "app.log", text);
  (*files_->lock())->insert(kFileId, qv::file_model::BufferManager::open(kFileId, dir / "app.log").value());

  const std::string node_id = add_search("root", R"(ERROR (\d+))");
  const Reply started = call("run_search", {{"node_id", node_id}});
  ASSERT_EQ(started.status, 200) << started.body;
  EXPECT_EQ(started.body["status"], "running");
  EXPECT_EQ(started.body["message"], "Poll get_run_status with the run_id until status is 'done'.");

  const nlohmann::json status = wait_for_run(started.body["run_id"]);
  EXPECT_EQ(status["status"], "done") << status;
  EXPECT_EQ(status["node_id"], node_id);
  EXPECT_EQ(status["session_id"], session_id_);
  EXPECT_EQ(status["result"]["total_results"], grep_count("ERROR [0-9]+", dir / "app.log"));
  EXPECT_EQ(status["result"]["cancelled"], false);
  EXPECT_FALSE(status.contains("note"));
  EXPECT_EQ(tree([&](RegexTree& t) { return t.find_node(node_id)->results.size(); }), 429u);

  // The window hears of the new node, then of the run's end: the tree first, then the run.
  EXPECT_EQ(event_names(),
            (std::vector<std::string>{"mcp://tree-changed", "mcp://tree-changed", "mcp://run-complete"}));
  EXPECT_EQ(sink_->events().back().second, nlohmann::json({{"node_id", node_id}, {"session_id", session_id_}}).dump());

  const Reply page = call("get_results", {{"node_id", node_id}, {"limit", 2}, {"offset", 1}});
  EXPECT_EQ(page.body["total"], 429);
  EXPECT_EQ(page.body["has_more"], true);
  EXPECT_EQ(page.body["next_offset"], 3);
  EXPECT_EQ(page.body["results"][0]["line_number"], 7);
  EXPECT_EQ(page.body["results"][0]["text"], "ERROR 7 disk");
  EXPECT_EQ(page.body["results"][0]["captures"][1], "7");
}

TEST_F(RunToolsTest, ASecondRunOfTheSessionIsRefusedWhileTheFirstHoldsTheFile) {
  const auto gate = gated_file("ERROR 1\nINFO\n");
  const std::string node_id = add_search("root", "ERROR");
  const Reply first = call("run_search", {{"node_id", node_id}});
  ASSERT_EQ(first.status, 200) << first.body;
  // Pins the run inside a read, so the calls that follow meet a file in use and not a run that is
  // already over.
  gate->wait_for_reader();

  const std::string refusal =
      "File buffer not available for 'file_1' (another run may be active, or the file was closed).";
  EXPECT_EQ(call("run_search", {{"node_id", node_id}}).error(), refusal);
  EXPECT_EQ(call("run_all_nodes").error(), refusal);
  EXPECT_EQ(call("peek_file_lines").error(), "File buffer for 'file_1' is not loaded");
  EXPECT_EQ(
      call("wait_until_idle", {{"timeout_ms", 0}}).error(),
      "wait_until_idle timed out after 0 ms — at least one run for session '" + session_id_ + "' is still in flight.");
  // A session without tool runs is idle at once.
  EXPECT_EQ(call("wait_until_idle", {{"session_id", "ra_77"}}).body["idle"], true);

  gate->open();
  EXPECT_EQ(wait_for_run(first.body["run_id"])["status"], "done");
  // Sent as 5.0 to show that a timeout written with a fraction is accepted like a whole number.
  const Reply idle = call("wait_until_idle", {{"timeout_ms", 5.0}});
  EXPECT_EQ(idle.body["idle"], true);
  EXPECT_LT(idle.body["waited_ms"].get<uint64_t>(), 1000u);
}

// The wait asks for 60 seconds and the closed gate keeps its run from ending, so a return within
// one second has to come from the stop.
TEST_F(RunToolsTest, AStopEndsAWaitForIdleWithinASecond) {
  const auto gate = gated_file("ERROR 1\n");
  ASSERT_EQ(call("run_search", {{"node_id", add_search("root", "ERROR")}}).status, 200);
  gate->wait_for_reader();
  Reply waited;
  // The thread writes waited, so the test reads it after the join. The checks before the join are
  // EXPECT, not ASSERT: an early return would destroy a joinable thread and end the process.
  std::thread waiter([&] { waited = call("wait_until_idle", {{"timeout_ms", 60'000}}); });
  // The stop must end a wait under way, not refuse a call that comes after it.
  EXPECT_TRUE(qv::testing::eventually([] { return calls_in_flight() == 1; }))
      << "the waiter's call never reached the tools";

  // The gate is still closed, so this also shows that stop does not wait for the run's read.
  const auto began = std::chrono::steady_clock::now();
  EXPECT_TRUE(stop().ok());
  EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(1));
  waiter.join();
  EXPECT_NE(waited.error().find("the MCP server is stopping"), std::string::npos) << waited.body;
  gate->open();
}

// Handing the copy back has to merge with what changed meanwhile: a node whose search is the same
// takes its new rows, and edits and added nodes stay.
TEST_F(RunToolsTest, EditsMadeWhileAToolRunGoesSurviveIt) {
  const auto gate = gated_file("ERROR 1 a\nERROR 2 b\nINFO 3\n");
  const std::string errors = add_search("root", "ERROR");
  const std::string infos = add_search("root", "INFO");
  const Reply run = call("run_all_nodes");
  ASSERT_EQ(run.status, 200) << run.body;
  EXPECT_EQ(run.body["node_count"], 2);
  gate->wait_for_reader();

  // While the run works on its copy: a new node, a new label, and a changed pattern.
  const std::string added = add_search(errors, "b");
  ASSERT_EQ(call("set_summary", {{"node_id", errors}, {"summary", "errors"}}).status, 200);
  ASSERT_EQ(call("update_node", {{"node_id", infos}, {"pattern", "INFO (\\d)"}}).status, 200);
  gate->open();

  const nlohmann::json status = wait_for_run(run.body["run_id"]);
  EXPECT_EQ(status["status"], "done") << status;
  // Two ERROR lines and one INFO line. The child added during the run would match "ERROR 2 b", but
  // the run's copy lacks it, so it adds nothing.
  EXPECT_EQ(status["result"], nlohmann::json({{"total_results", 3}}));
  tree([&](RegexTree& t) {
    EXPECT_EQ(t.find_node(errors)->summary, "errors");
    EXPECT_EQ(t.find_node(errors)->results.size(), 2u);
    EXPECT_NE(t.find_node(added), nullptr);
    // Its search changed during the run, so it keeps the edit and reads as stale.
    EXPECT_EQ(t.find_node(infos)->search_pattern, "INFO (\\d)");
    EXPECT_EQ(t.find_node(infos)->state, regex_analysis::model::NodeState::Stale);
    return 0;
  });
}

// A tool run leaves the session's rows as they were until it hands its tree back, as every run
// does: caught while the second branch waits to read, the first, re-run already, still shows its
// old rows.
TEST_F(RunToolsTest, AToolRerunLeavesTheSessionsRowsUntilItHandsBack) {
  const std::string text = "ERROR 1\nINFO 2\nERROR 3\n";
  const std::string errors = add_search("root", "ERROR");
  const std::string infos = add_search("root", "INFO");
  const auto first_gate = gated_file(text);
  // Open before the first run, this gate holds nothing back and serves as a counter of reads.
  first_gate->open();
  ASSERT_EQ(wait_for_run(call("run_search", {{"node_id", errors}}).body["run_id"])["status"], "done");
  // Taken before the INFO search runs, so it is the number of reads of one search.
  const int reads_of_one_search = first_gate->arrivals();
  ASSERT_EQ(wait_for_run(call("run_search", {{"node_id", infos}}).body["run_id"])["status"], "done");
  const auto rows_of = [&](const std::string& id) {
    return tree([&](RegexTree& t) { return t.find_node(id)->results; });
  };
  // Kept to the end of the test. The re-run finds two rows again, so the count cannot tell old
  // rows from new; comparing the blocks can.
  const auto old_errors = rows_of(errors);
  ASSERT_EQ(old_errors.size(), 2u);

  const auto gate = gated_file(text);
  // Lets the ERROR branch finish and stops the INFO branch at its first read. This relies on the
  // branches running in the order they were added, and on the re-run reading as often as the first
  // search did.
  gate->let_through(reads_of_one_search);
  const Reply run = call("run_all_nodes");
  ASSERT_EQ(run.status, 200) << run.body;
  // One arrival more than the first branch needs belongs to the second, so the first is done by
  // now.
  gate->wait_for_reader(reads_of_one_search + 1);
  EXPECT_TRUE(rows_of(errors).shares_block_with(old_errors)) << "the re-run branch's old rows are gone";
  EXPECT_EQ(rows_of(infos).size(), 1u);
  gate->open();
  EXPECT_EQ(wait_for_run(run.body["run_id"])["status"], "done");
  EXPECT_EQ(rows_of(errors).size(), 2u);
  EXPECT_FALSE(rows_of(errors).shares_block_with(old_errors));
  EXPECT_EQ(rows_of(infos).size(), 1u);
}

TEST_F(RunToolsTest, ACancelledRunOfAllNodesLeavesTheRestUnrunAndSaysSo) {
  const auto gate = gated_file("ERROR 1\nINFO 2\n");
  const std::string first = add_search("root", "ERROR");
  const std::string second = add_search("root", "INFO");
  const Reply run = call("run_all_nodes");
  // The first branch must be inside its read before the cancel flag is set, and the gate opens
  // after that, so the cancel falls in the middle of the run and not before or behind it.
  gate->wait_for_reader();
  (*run_control_->lock())->get_or_create(session_id_)->store(true);
  gate->open();

  const nlohmann::json status = wait_for_run(run.body["run_id"]);
  EXPECT_EQ(status["status"], "cancelled") << status;
  // Idle shows that the second node was not run, rather than run without a match.
  EXPECT_EQ(tree([&](RegexTree& t) { return t.find_node(second)->state; }), regex_analysis::model::NodeState::Idle);
  EXPECT_EQ(sink_->events().back().second, nlohmann::json({{"node_id", "all"}, {"session_id", session_id_}}).dump());
  (void)first;
}

TEST_F(RunToolsTest, ABranchThatFailsFailsTheRunAfterTheOthersRan) {
  (*files_->lock())->insert(kFileId, qv::file_model::InMemoryBufferManager::from_text(kFileId, "mem", "a\nb\nc\n"));
  add_search("root", "a");
  add_search("root", "(unclosed");
  const std::string third = add_search("root", "c");
  const nlohmann::json status = wait_for_run(call("run_all_nodes").body["run_id"]);
  EXPECT_EQ(status["status"], "failed");
  // A failed run gives no total, although the third branch stored its row.
  EXPECT_FALSE(status.contains("result"));
  EXPECT_NE(status.value("error", "").find("unclosed"), std::string::npos) << status;
  EXPECT_EQ(tree([&](RegexTree& t) { return t.find_node(third)->results.size(); }), 1u);
}

// A failure escaping the engine fails a tool run in the tool's words; running every node stops at
// the branch where it escaped.
TEST_F(RunToolsTest, AFailureEscapingTheEngineFailsTheRunInTheToolsWords) {
  // One tool with one kind of failure. Each tool puts its own prefix before the message; where the
  // source gives no message, "search worker panicked" stands in its place.
  struct Case {
    std::string tool;
    std::optional<std::string> message;
    std::string error;
  };
  for (const Case& c : std::vector<Case>{{"run_search", "disk on fire", "Search worker panicked: disk on fire"},
                                         {"run_search", std::nullopt, "Search worker panicked: search worker panicked"},
                                         {"run_all_nodes", "disk on fire", "Worker panic: disk on fire"},
                                         {"run_all_nodes", std::nullopt, "Worker panic: search worker panicked"}}) {
    SCOPED_TRACE(c.error);
    (*files_->lock())->insert(kFileId, std::make_unique<qv::testing::EscapingSource>(kFileId, "a\nb\n", c.message));
    const std::string first = add_search("root", "a");
    const std::string second = add_search("root", "b");
    const nlohmann::json args = c.tool == "run_search" ? nlohmann::json{{"node_id", first}} : nlohmann::json::object();
    const nlohmann::json status = wait_for_run(call(c.tool, args).body["run_id"]);
    EXPECT_EQ(status["status"], "failed");
    EXPECT_EQ(status.value("error", ""), c.error) << status;
    EXPECT_EQ(tree([&](RegexTree& t) { return t.find_node(second)->results.size(); }), 0u)
        << "no branch runs after the one where the failure escaped";
    // The session outlives the case, so its nodes go before the next one; otherwise run_all_nodes
    // would also run the searches of earlier cases.
    tree([&](RegexTree& t) { return t.delete_node(first).ok() && t.delete_node(second).ok(); });
  }
}

// A log overwritten in place while a tool run reads it: the run fails saying the file changed and
// that it stored nothing, and every node keeps the rows and state it had.
TEST_F(RunToolsTest, ARunOverALogRewrittenDuringItStoresNothing) {
  qv::testing::ScopedTempDir dir;
  qv::testing::ScopedEnv cache{"HGT_QV_CACHE_DIR", (dir / "cache").string()};
  const std::filesystem::path log = dir / "app.log";
  std::string text;
  std::string other_values;
  // The other values fall from 9999 to 7000 and so keep four digits: both texts are 3000 lines of
  // 11 bytes, and the rewrite changes the contents but not the length.
  for (int i = 0; i < 3000; ++i) {
    text += fmt::format("ERROR {:04}\n", i);
    other_values += fmt::format("ERROR {:04}\n", 9999 - i);
  }
  const std::string first = add_search("root", R"(ERROR (\d+))");
  // Matches 0000 to 0099, so 100 lines of the first text and none of the other.
  const std::string second = add_search("root", "ERROR 00");
  const auto rows_and_states = [&] {
    return tree([&](RegexTree& t) {
      std::vector<std::pair<std::string, std::string>> out;
      for (const std::string& id : {first, second}) {
        const auto& node = *t.find_node(id);
        out.emplace_back(node.results.empty() ? "" : std::string(node.results[0].display_text()),
                         std::to_string(node.results.size()) + "/" + std::to_string(static_cast<int>(node.state)));
      }
      return out;
    });
  };
  // Given the root, run_search runs the searches under it, as the check of before[0] shows.
  for (const std::string tool : {"run_search", "run_all_nodes"}) {
    SCOPED_TRACE(tool);
    // Puts the first text back, since the previous pass left the other one in the file.
    qv::testing::write_file(log, text);
    // A source of its own for each run, so that the re-run reads no page the first one kept.
    const auto open_log = [&] {
      auto source =
          std::make_unique<qv::testing::RewritingSource>(qv::file_model::BufferManager::open(kFileId, log).value());
      // Taken before the move. Ownership goes to the registry but the object stays at its address,
      // so the returned pointer is good for as long as the registry keeps this source.
      qv::testing::RewritingSource& opened = *source;
      (*files_->lock())->insert(kFileId, std::move(source));
      return &opened;
    };
    open_log();
    const nlohmann::json args = tool == "run_search" ? nlohmann::json{{"node_id", "root"}} : nlohmann::json::object();
    ASSERT_EQ(wait_for_run(call(tool, args).body["run_id"])["status"], "done");
    const auto before = rows_and_states();
    ASSERT_EQ(before[0].first, "ERROR 0000");

    // in together with out writes over the existing bytes from the start, where out alone would
    // first cut the file to nothing. The stream is a temporary, so its data is flushed before the
    // callback returns.
    open_log()->arm([&] { std::ofstream(log, std::ios::in | std::ios::out | std::ios::binary) << other_values; });
    const nlohmann::json status = wait_for_run(call(tool, args).body["run_id"]);
    EXPECT_EQ(status["status"], "failed");
    EXPECT_THAT(status.value("error", ""),
                ::testing::HasSubstr("Re-open it to see the current contents. This run stored nothing: every node "
                                     "keeps the rows and state it had before the run."));
    EXPECT_EQ(rows_and_states(), before);
  }
}

// A log that grew since its open is searched to its length then, and the run's answer says so.
TEST_F(RunToolsTest, ARunOverALogThatGrewSaysHowManyLinesItLeftOut) {
  qv::testing::ScopedTempDir dir;
  qv::testing::ScopedEnv cache{"HGT_QV_CACHE_DIR", (dir / "cache").string()};
  qv::testing::write_file(dir / "app.log", "ERROR 1\nINFO\n");
  (*files_->lock())->insert(kFileId, qv::file_model::BufferManager::open(kFileId, dir / "app.log").value());
  std::ofstream(dir / "app.log", std::ios::app) << "ERROR 2\nERROR 3\nINFO\n";
  const std::string node_id = add_search("root", "ERROR");
  const nlohmann::json status = wait_for_run(call("run_search", {{"node_id", node_id}}).body["run_id"]);
  EXPECT_EQ(status["status"], "done") << status;
  EXPECT_EQ(status["result"]["total_results"], 1);
  // The warning counts lines, not matches: INFO is among the 3, while the two later ERROR lines
  // are missing from the total.
  EXPECT_EQ(status["result"]["warnings"],
            nlohmann::json::array({"The log has grown by 3 lines since it was opened; this run searched only the lines "
                                   "it had then. Re-open it from Recent on the Home tab to search them."}));
}

TEST_F(RunToolsTest, RootRunsCarryTheirNotesAndRefusalsStartNothing) {
  (*files_->lock())->insert(kFileId, qv::file_model::InMemoryBufferManager::from_text(kFileId, "mem", "a\n"));
  EXPECT_EQ(call("run_all_nodes").body, nlohmann::json({{"message", "No search nodes to run (tree is empty)."},
                                                        {"runs", nlohmann::json::array()}}));
  // The root can be run even without searches; both the call's answer and the run's status carry a
  // note.
  const Reply root = call("run_search", {{"node_id", "root"}});
  EXPECT_NE(root.body["message"].get<std::string>().find(" NOTE: You ran the root file-loader node."),
            std::string::npos);
  const nlohmann::json status = wait_for_run(root.body["run_id"]);
  EXPECT_EQ(status["status"], "done");
  EXPECT_EQ(status["note"].get<std::string>().substr(0, 21), "Root is the file-load");

  const std::string history = tree([](RegexTree& t) { return t.ensure_llm_history_node("/tmp").value().node_id; });
  EXPECT_EQ(call("run_search", {{"node_id", history}}).error(),
            "Cannot run the LlmHistory node directly — it is an append-only conversation log. To search the history, "
            "create a child search node: add_search(parent_id='" +
                history + "', pattern='your pattern') then run_search on that child.");
  // The call itself refuses each of these, so there is no run to wait for. A run_id of 7 counts as
  // missing because it is a number and not text.
  for (const ToolRefusal& r : std::vector<ToolRefusal>{
           {"run_search", nlohmann::json::object(), "Missing node_id"},
           {"run_search", {{"node_id", "node_1"}, {"session_id", "ra_9"}}, "Session 'ra_9' not found"},
           {"run_all_nodes", {{"session_id", "ra_9"}}, "Session 'ra_9' not found"},
           {"get_run_status", {{"run_id", 7}}, "Missing run_id"},
           {"get_run_status", {{"run_id", "nope"}}, "Run 'nope' not found"},
       }) {
    EXPECT_EQ(call(r.tool, r.args).error(), r.error) << r.tool << " " << r.args;
  }
  // An unknown node is not refused: the run reports it.
  const nlohmann::json unknown = wait_for_run(call("run_search", {{"node_id", "node_404"}}).body["run_id"]);
  EXPECT_EQ(unknown["status"], "failed");
  EXPECT_EQ(unknown["error"], "Node 'node_404' not found");
}

TEST_F(RunToolsTest, PeekFileLinesReadsWindowsOfTheFile) {
  std::string text;
  for (int i = 0; i < 6000; ++i) text += fmt::format("line {}\n", i);
  (*files_->lock())->insert(kFileId, qv::file_model::InMemoryBufferManager::from_text(kFileId, "mem", text));
  struct Window {
    nlohmann::json args;
    uint64_t start;
    uint64_t end;
    size_t lines;
  };
  // The default window is 20 lines from start, cut at the end of the file: 5990 + 20 = 6010
  // becomes 6000. One call returns at most 5000 lines. A negative start becomes 0, while 2.5 and
  // the text "9" are passed over for the defaults. A start past the end is echoed as it is, so
  // 7000 comes back with an end of 6000.
  for (const Window& w : std::vector<Window>{
           {nlohmann::json::object(), 0, 20, 20},
           {{{"start", 5990}}, 5990, 6000, 10},
           {{{"start", 100}, {"end", 50}}, 100, 50, 0},
           {{{"start", 7000}}, 7000, 6000, 0},
           {{{"start", 0}, {"end", 1000000}}, 0, 5000, 5000},
           {{{"start", -3}, {"end", 2}}, 0, 2, 2},
           {{{"start", 2.5}, {"end", "9"}}, 0, 20, 20},
       }) {
    const Reply reply = call("peek_file_lines", w.args);
    ASSERT_EQ(reply.status, 200) << w.args << reply.body;
    EXPECT_EQ(reply.body["start"], w.start) << w.args;
    EXPECT_EQ(reply.body["end"], w.end) << w.args;
    ASSERT_EQ(reply.body["lines"].size(), w.lines) << w.args;
    // An empty window is still a 200, so the tip is what tells the caller why no lines came.
    if (w.lines > 0) {
      EXPECT_EQ(reply.body["lines"][0],
                nlohmann::json({{"line_number", w.start}, {"text", fmt::format("line {}", w.start)}}));
      EXPECT_EQ(reply.body["tip"].get<std::string>().substr(0, 19), "Lines are 0-based. ");
    } else {
      EXPECT_EQ(reply.body["tip"], "Empty range — start >= end, or start past EOF.");
    }
    EXPECT_EQ(reply.body["file_id"], kFileId);
  }
  EXPECT_EQ(call("peek_file_lines", {{"session_id", "ra_9"}}).error(), "Session 'ra_9' not found");
}

}  // namespace
}  // namespace qv::mcp::testing
