/*
 * Checks the state shared by the MCP server: history counters, the selection context, run pruning,
 * client streams, emitted events and the clearing of history. Most tests build a fresh McpState
 * through make_state, passing in a session registry or a recording sink when they need to look at
 * the effects from outside. Pruning, context selection and the stream queue are tested directly,
 * without a state. The history tests first put rows into a session's tree, then clear through the
 * state and look at the same registry again.
 */
#include "mcp/state.h"

#include "recording_sink.h"
#include "support/memory_prefs.h"
#include "support/scoped.h"
#include "test_runtime.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

namespace qv::mcp {
namespace {

using Clock = std::chrono::steady_clock;

// Every call gets its own registries unless a session registry is passed in, so tests do not
// affect each other. By default there is no event sink, which is the case of a server without an
// interface.
McpState make_state(std::shared_ptr<runtime::EventSink> app = nullptr,
                    SharedSessions sessions = std::make_shared<regex_analysis::SessionRegistry>()) {
  return McpState::create(std::move(sessions), qv::file_model::make_session(),
                          std::make_shared<Guarded<regex_analysis::run_control::RunControlState>>(),
                          std::make_shared<qv::testing::MemoryPrefsProvider>(), testing::test_runtime(), std::move(app),
                          7447, "tok", false);
}

TEST(McpStateTest, HistoryLinesCountPerSessionAndRestartAfterClearing) {
  auto state = make_state();
  EXPECT_EQ(state.next_history_line("a"), 1u);
  EXPECT_EQ(state.next_history_line("a"), 2u);
  EXPECT_EQ(state.next_history_line("b"), 1u);
  state.clear_llm_history("a");
  EXPECT_EQ(state.next_history_line("a"), 1u);
  // Clearing "a" must leave the other counter alone, so "b" goes on from 1 to 2.
  EXPECT_EQ(state.next_history_line("b"), 2u);
}

TEST(McpStateTest, CopiesShareEveryRegistry) {
  auto state = make_state();
  McpState copy = state;  // NOLINT(performance-unnecessary-copy-initialization): the copy is what is tested
  copy.context().lock_ignoring_poison()->set_selected_node("s1", "n1");
  copy.set_llm_history_enabled(false);
  // The write went through the copy and is read through the original. Selecting a node also makes
  // its session the active one.
  EXPECT_EQ(state.context().lock_ignoring_poison()->active_session, "s1");
  EXPECT_FALSE(state.llm_history_enabled());
  // No session "s1" was ever created, so selecting it is accepted but it has no file path.
  EXPECT_EQ(state.get_file_path("s1"), std::nullopt);
}

TEST(McpStateTest, SelectingANodeKeepsTheCaptureReference) {
  McpContext context;
  context.selected_capture_ref = "cap";
  context.set_selected_node("s", "n");
  EXPECT_EQ(context.active_session, "s");
  EXPECT_EQ(context.selected_session_id, "s");
  EXPECT_EQ(context.selected_node_id, "n");
  EXPECT_EQ(context.selected_capture_ref, "cap");
}

// Finished runs take the lowest indexes and start times one second apart, so run0 is the oldest.
// As text, run10 sorts before run2, so a prune that went by key instead of start time would remove
// the wrong runs.
McpRuns make_runs(size_t running, size_t finished) {
  McpRuns runs;
  const auto base = Clock::now();
  for (size_t i = 0; i < running + finished; ++i) {
    McpRun run;
    run.session_id = "s";
    run.node_id = "all";
    run.started_at = base + std::chrono::seconds(i);
    run.status = i < finished ? McpRunStatus::Done : McpRunStatus::Running;
    runs.emplace("run" + std::to_string(i), run);
  }
  return runs;
}

TEST(McpStateTest, PruningRemovesOldestFinishedRunsOnly) {
  // At 255 entries nothing is removed, although five of them are finished.
  auto below = make_runs(250, 5);
  prune_active_runs(below);
  EXPECT_EQ(below.size(), 255u);

  // 20 finished (run0..run19, oldest first): the 16 oldest go.
  auto full = make_runs(236, 20);
  // Here 236 running and 20 finished make 256, which sets off pruning down to 240.
  prune_active_runs(full);
  EXPECT_EQ(full.size(), 240u);
  for (int i = 0; i < 16; ++i) EXPECT_FALSE(full.contains("run" + std::to_string(i))) << i;
  for (int i = 16; i < 20; ++i) EXPECT_TRUE(full.contains("run" + std::to_string(i))) << i;

  // Running entries are never dropped to make room, so the map may stay above the limit.
  auto running = make_runs(300, 0);
  prune_active_runs(running);
  EXPECT_EQ(running.size(), 300u);
}

// A client that reads nothing holds no more than the limit; its stream is then told to end.
TEST(McpStateTest, AStreamQueuePastItsLimitEndsTheStream) {
  auto [sender, receiver] = make_sse_queue(3);
  for (int i = 0; i < 3; ++i) sender.send(SsePayload{SsePayload::Message{"reply"}});
  SsePayload got;
  ASSERT_EQ(receiver.receive(std::chrono::milliseconds(10), got), SseReceiver::Outcome::Item);
  // Taking one item left two in the queue, so this one brings it back to three and still fits. The
  // next send is the one that goes over.
  sender.send(SsePayload{SsePayload::Message{"fits again"}});
  sender.send(SsePayload{SsePayload::Message{"one too many"}});
  // Overflow is reported ahead of the three messages still waiting, and it is permanent: neither
  // an earlier receive nor a later send brings the stream back.
  EXPECT_EQ(receiver.receive(std::chrono::milliseconds(10), got), SseReceiver::Outcome::Overflowed);
  sender.send(SsePayload{SsePayload::Message{"later"}});
  EXPECT_EQ(receiver.receive(std::chrono::milliseconds(10), got), SseReceiver::Outcome::Overflowed);
}

TEST(McpStateTest, ClientsReceiveUntilRemoved) {
  auto state = make_state();
  auto [sender, receiver] = make_sse_queue(8);
  // Sending to an id that was never registered does nothing and leaves no trace.
  state.send_to("never", SsePayload{SsePayload::Message{"dropped"}});
  // The sender is moved into the state, so the test keeps none of its own. Removing the client can
  // then close the receiving end.
  state.register_client("c", std::move(sender));
  state.send_to("c", SsePayload{SsePayload::Message{"one"}});
  EXPECT_EQ(state.client_count(), 1u);

  SsePayload got;
  ASSERT_EQ(receiver.receive(std::chrono::milliseconds(100), got), SseReceiver::Outcome::Item);
  EXPECT_EQ(std::get<SsePayload::Message>(got.item).json, "one");
  // An empty queue with the client still registered times out; Closed is reported only after
  // removal, which lets a reader tell a quiet stream from a finished one.
  EXPECT_EQ(receiver.receive(std::chrono::milliseconds(10), got), SseReceiver::Outcome::TimedOut);

  state.remove_client("c");
  state.send_to("c", SsePayload{SsePayload::Message{"late"}});
  EXPECT_EQ(receiver.receive(std::chrono::milliseconds(100), got), SseReceiver::Outcome::Closed);
  EXPECT_EQ(state.client_count(), 0u);
  // Removing a client twice is harmless.
  state.remove_client("c");
}

TEST(McpStateTest, EventsCarryTheirPayloads) {
  auto sink = std::make_shared<testing::RecordingSink>();
  auto state = make_state(sink);
  state.emit_tree_changed("s");
  state.emit_run_complete("s", "n");
  state.emit_focus_node("s", "n", std::nullopt);
  state.emit_focus_node("s", "n", 0);
  // Payloads are compared as text, so key order counts: they are alphabetical. A line index of 0
  // must stay 0 and not turn into null, which stands for no line given.
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"mcp://tree-changed", R"("s")"},
      {"mcp://run-complete", R"({"node_id":"n","session_id":"s"})"},
      {"mcp://focus-node", R"({"line_index":null,"node_id":"n","session_id":"s"})"},
      {"mcp://focus-node", R"({"line_index":0,"node_id":"n","session_id":"s"})"},
  };
  EXPECT_EQ(sink->events(), expected);
}

// A session whose history node holds three rows.
std::string session_with_history_rows(regex_analysis::SessionRegistry& sessions, const std::filesystem::path& dir) {
  // The lock is held until the function returns, so callers must not already hold it, and later
  // calls on the state are free to take it.
  auto locked = sessions.lock_ignoring_poison();
  std::string session_id = locked->create_session("file1");
  auto& tree = locked->get_session_mut(session_id)->tree;
  auto node = tree.ensure_llm_history_node(dir);
  // An ASSERT cannot be used here because the function returns a value.
  EXPECT_TRUE(node.ok());
  tree.nodes.at(node->node_id).results = std::vector<qv::regex_analysis::model::ResultLine>(3);
  return session_id;
}

// True only when no node in the session's tree has rows, the root included, not just the history
// node.
bool history_rows_empty(regex_analysis::SessionRegistry& sessions, const std::string& session_id) {
  auto locked = sessions.lock_ignoring_poison();
  const auto& nodes = locked->get_session_mut(session_id)->tree.nodes;
  return std::all_of(nodes.begin(), nodes.end(), [](const auto& entry) { return entry.second.results.empty(); });
}

// Without a window there is nobody to tell, but the work behind each event is still done.
TEST(McpStateTest, ServerWithoutInterfaceStillClearsHistory) {
  qv::testing::ScopedTempDir dir;
  auto sessions = std::make_shared<regex_analysis::SessionRegistry>();
  const std::string session_id = session_with_history_rows(*sessions, dir.path());
  auto state = make_state(nullptr, sessions);
  ASSERT_FALSE(state.has_app());
  state.emit_tree_changed(session_id);
  state.emit_run_complete(session_id, "n");
  state.emit_focus_node(session_id, "n", 3);
  // Moves the counter to 1 first; without a reset the check after clearing would read 2.
  state.next_history_line(session_id);

  state.clear_llm_history(session_id);
  EXPECT_EQ(state.next_history_line(session_id), 1u);
  EXPECT_TRUE(history_rows_empty(*sessions, session_id));
}

TEST(McpStateTest, ClearingHistoryEmptiesFileAndNodeRows) {
  qv::testing::ScopedTempDir dir;
  auto sessions = std::make_shared<regex_analysis::SessionRegistry>();
  const std::string session_id = session_with_history_rows(*sessions, dir.path());
  auto sink = std::make_shared<testing::RecordingSink>();
  auto state = make_state(sink, sessions);
  const auto file = dir.path() / "h.llmhistory.jsonl";
  // The file needs content beforehand, or the size check after clearing would prove nothing.
  // Clearing truncates it and does not delete it, since file_size throws for a file that is gone.
  qv::testing::write_file(file, "line\n");
  state.register_history_path(session_id, file);
  state.next_history_line(session_id);

  state.clear_llm_history(session_id);
  EXPECT_EQ(std::filesystem::file_size(file), 0u);
  EXPECT_EQ(state.next_history_line(session_id), 1u);
  EXPECT_TRUE(history_rows_empty(*sessions, session_id));
  // One clear sends exactly one event, even though the file, the counter and the rows all change.
  ASSERT_EQ(sink->events().size(), 1u);
  EXPECT_EQ(sink->events()[0].first, "mcp://tree-changed");
  // The path stays registered after clearing.
  EXPECT_EQ(state.history_path_for_session(session_id), file);

  // A session without a registered path still gets its counter reset and the event.
  state.clear_llm_history("other");
  EXPECT_EQ(sink->events().size(), 2u);
}

}  // namespace
}  // namespace qv::mcp
