/*
 * Drives the tool dispatcher in process, either with raw params through call_tool or with a name
 * and arguments through call_tool_by_name, and compares the exact text it answers. A session comes
 * from the call's own session_id or, failing that, from the active context that set_context fills.
 * The history tests give the session a file in a temporary folder, because the history file is
 * placed beside it, and then read both that file and the history node in the session's tree. Tests
 * that are not about recording switch the history off first, so that no such file is written.
 */
#include "mcp/tools/dispatcher.h"

#include "mcp/history.h"
#include "mcp/tools/call_history.h"
#include "mcp/tools/tool_table.h"
#include "recording_sink.h"
#include "support/memory_prefs.h"
#include "support/scoped.h"
#include "test_runtime.h"

#include <gtest/gtest.h>

#include <fstream>

namespace qv::mcp::tools {
namespace {

using regex_analysis::model::NodeKind;
namespace stdfs = std::filesystem;

// The sessions and the sink are declared before state because its initialiser takes both; moving
// state above them would pass it members that are not built yet. The tests keep these handles to
// look at the same registry and the same recorded events that the dispatcher works on.
struct Fixture {
  std::shared_ptr<qv::mcp::testing::RecordingSink> sink = std::make_shared<qv::mcp::testing::RecordingSink>();
  SharedSessions sessions = std::make_shared<regex_analysis::SessionRegistry>();
  McpState state = McpState::create(sessions, qv::file_model::make_session(),
                                    std::make_shared<Guarded<regex_analysis::run_control::RunControlState>>(),
                                    std::make_shared<qv::testing::MemoryPrefsProvider>(),
                                    qv::mcp::testing::test_runtime(), sink, 7447, "tok", false);

  // The session file's folder decides where the history goes: with dir/saved.qvfilter and session
  // ra_1 it is dir/ra_1.llmhistory.jsonl. The registry lock is held until the return, so a caller
  // must not hold it already.
  std::string open_session(const std::optional<stdfs::path>& session_file = std::nullopt) {
    auto registry = sessions->lock_ignoring_poison();
    std::string id = registry->create_session("file_1");
    if (session_file) registry->get_session_mut(id)->tree.session_file_path = session_file->string();
    return id;
  }
  // Answers null when the tree has no history node. The pointer is used after the registry lock is
  // released, which works while the test runs nothing in parallel and the node stays in the tree.
  regex_analysis::model::RegexNode* history_node(const std::string& session_id) {
    auto registry = sessions->lock_ignoring_poison();
    for (auto& [id, node] : registry->get_session_mut(session_id)->tree.nodes) {
      if (node.node_kind == NodeKind::LlmHistory) return &node;
    }
    return nullptr;
  }
};

// Without arguments the request still carries an "arguments" key, holding JSON null, so it does
// not cover a request that lacks the key.
nlohmann::json call(std::string_view name, nlohmann::json arguments = nullptr) {
  return {{"name", name}, {"arguments", std::move(arguments)}};
}

// The text is often JSON itself, so callers that want a field of it have to parse it a second
// time.
std::string text_of(const Result<nlohmann::json>& outcome) {
  return outcome.value()["content"][0]["text"].get<std::string>();
}

// A line that is not valid JSON throws and fails the test, while a file that cannot be opened
// gives an empty list, so callers check the size before they index.
std::vector<std::string> file_lines(const stdfs::path& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(nlohmann::json::parse(line)["originalText"]);
  return lines;
}

TEST(ToolDispatcherTest, RefusesCallsItCannotRoute) {
  Fixture f;
  f.state.set_llm_history_enabled(false);
  struct Case {
    std::optional<nlohmann::json> params;
    std::string error;
  };
  // Values of the wrong type count as absent: a name of 5 and an array in place of an object both
  // answer "Missing tool name". A session_id of 3 is passed over in the same way, and the call
  // falls back to the active context, which is empty here.
  const std::vector<Case> cases = {
      {std::nullopt, "Missing params"},
      {nlohmann::json{{"name", 5}}, "Missing tool name"},
      {nlohmann::json::array(), "Missing tool name"},
      {call("no_such_tool"), "Unknown tool: no_such_tool"},
      {call("get_tree", {{"session_id", 3}}), "No session_id and no active context. Call set_context first."},
      {call("set_context"), "No sessions open in Quorvane. Open a log file first."},
      {call("set_context", {{"session_id", "ra_9"}}), "Session 'ra_9' not found"},
  };
  for (const Case& c : cases) {
    const auto outcome = call_tool(f.state, c.params);
    // Stops at the first call that succeeds, since the next line reads an error that a success
    // does not have.
    ASSERT_FALSE(outcome.ok()) << c.error;
    EXPECT_EQ(outcome.error(), c.error);
  }
}

TEST(ToolDispatcherTest, SetContextTakesTheOneOpenSessionAndGetContextShowsIt) {
  Fixture f;
  f.state.set_llm_history_enabled(false);
  // The 28 characters are the opening brace, the line break and the whole first field, so this
  // pins the two-space indentation and the null shown before a context is set.
  EXPECT_EQ(text_of(call_tool_by_name(f.state, "get_context", nullptr)).substr(0, 28),
            "{\n  \"active_session\": null,\n");
  const std::string id = f.open_session();
  // One open session is not enough for a tool that needs one.
  EXPECT_FALSE(call_tool_by_name(f.state, "get_tree", nullptr).ok());
  const auto set = call_tool_by_name(f.state, "set_context", nullptr);
  const auto answer = nlohmann::json::parse(text_of(set));
  EXPECT_EQ(answer["active_session"], id);
  // The 31 characters are 24 before the id, 4 for an id such as ra_1 and 3 after it; a longer id
  // would need another length.
  EXPECT_EQ(answer["message"].get<std::string>().substr(0, 31), "Context set to session '" + id + "'. ");
  EXPECT_EQ(nlohmann::json::parse(text_of(call_tool_by_name(f.state, "get_context", nullptr)))["active_session"], id);
  // With a second session open the choice is no longer clear, so set_context without an id is
  // refused where it succeeded before.
  f.open_session();
  // The position limit of 0 makes rfind a prefix test, which leaves the rest of the message free
  // to change. The three escaped bytes are the UTF-8 form of a long dash.
  EXPECT_EQ(call_tool_by_name(f.state, "set_context", nullptr)
                .error()
                .rfind("Missing session_id \xE2\x80\x94 multiple sessions are open. Call list_sessions", 0),
            0u);
  EXPECT_EQ(call_tool_by_name(f.state, "set_context", {{"session_id", "ra_77"}}).error(), "Session 'ra_77' not found");
  // Both refusals above leave the earlier choice in place.
  EXPECT_EQ(f.state.context().lock_ignoring_poison()->active_session, id);
}

// A context lock whose holder threw is refused, as every poisoned lock is, wherever a call reads
// or sets the context.
TEST(ToolDispatcherTest, APoisonedContextLockAnswersLockError) {
  Fixture f;
  f.state.set_llm_history_enabled(false);
  const std::string id = f.open_session();
  // The lock is poisoned because held is destroyed while the exception unwinds; EXPECT_THROW then
  // catches it, and the poisoned state remains for the four calls below.
  EXPECT_THROW(
      {
        auto held = f.state.context().lock();
        throw std::runtime_error("a step failed inside");
      },
      std::runtime_error);
  const std::string poisoned = "Lock error: poisoned lock: another task failed inside";
  EXPECT_EQ(call_tool_by_name(f.state, "get_context", nullptr).error(), poisoned);
  EXPECT_EQ(call_tool_by_name(f.state, "set_context", {{"session_id", id}}).error(), poisoned);
  // No session_id is given, so get_tree has to read the context to find its session and meets the
  // poisoned lock there.
  EXPECT_EQ(call_tool_by_name(f.state, "get_tree", nullptr).error(), poisoned);
  EXPECT_EQ(call_tool_by_name(f.state, "list_sessions", nullptr).error(), poisoned);
}

TEST(ToolDispatcherTest, RecordsEachCallInTheSessionHistoryFileAndNode) {
  Fixture f;
  qv::testing::ScopedTempDir dir;
  const std::string id = f.open_session(dir.path() / "saved.qvfilter");
  // Set directly, without a set_context call, so the file holds the two calls below and nothing
  // else. get_context names no session and is recorded under this one; the unknown tool names it
  // in its arguments.
  f.state.context().lock_ignoring_poison()->active_session = id;

  EXPECT_FALSE(call_tool_by_name(f.state, "nope", {{"b", 2}, {"a", "x"}, {"session_id", id}}).ok());
  EXPECT_TRUE(call_tool_by_name(f.state, "get_context", nullptr).ok());

  const stdfs::path file = dir.path() / (id + ".llmhistory.jsonl");
  EXPECT_EQ(f.state.history_path_for_session(id), file);
  const std::vector<std::string> lines = file_lines(file);
  // Each call leaves two lines, one for the request and one for its outcome, and a call that
  // cannot be routed is recorded too: 2 calls make 4 lines.
  ASSERT_EQ(lines.size(), 4u);
  // Arguments are sorted by key and session_id is left out, so b, a, session_id becomes a, b. Null
  // arguments are written as null.
  const std::vector<std::string> expected = {"[tool:nope] a=\"x\" b=2", "[tool:FAILED:nope] error: Unknown tool: nope",
                                             "[tool:get_context] null"};
  EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 3), expected);
  // get_context's text holds none of the summary keys but active_session.
  EXPECT_EQ(lines[3], "[result:get_context] active_session=" + id);
  const auto* node = f.history_node(id);
  ASSERT_NE(node, nullptr);
  ASSERT_EQ(node->results.size(), 4u);
  // Rows are numbered from 1, so index 3 carries line number 4, and the node's rows follow the
  // order of the file's lines.
  EXPECT_EQ(node->results[3].line_number().value, 4u);
  EXPECT_EQ(node->results[1].display_text(), expected[1]);
  // The history node's appearance is announced once.
  size_t tree_changes = 0;
  for (const auto& [event, payload] : f.sink->events()) tree_changes += event == "mcp://tree-changed";
  EXPECT_EQ(tree_changes, 1u);
}

TEST(ToolDispatcherTest, HistoryNodeKeepsItsNewestRows) {
  Fixture f;
  qv::testing::ScopedTempDir dir;
  const std::string id = f.open_session(dir.path() / "saved.qvfilter");
  // This first call creates the history node; without it history_node would answer null and the
  // next steps would have nothing to fill.
  EXPECT_TRUE(call_tool_by_name(f.state, "get_context", {{"session_id", id}}).ok());
  auto* node = f.history_node(id);
  // Fills the node to its limit, so the next call's two rows fit only if the two oldest go. The
  // pointer is used again after that call, which therefore has to update this same node in place.
  node->results = regex_analysis::model::ResultRows(regex_analysis::model::ResultRows::Block(kHistoryNodeRows));
  EXPECT_TRUE(call_tool_by_name(f.state, "get_context", {{"session_id", id}}).ok());
  ASSERT_EQ(node->results.size(), kHistoryNodeRows);
  // The new numbers carry on from the 500 rows in the node, not from the file, which held two
  // lines when the second call began.
  EXPECT_EQ(node->results[kHistoryNodeRows - 2].line_number().value, 501u);
  EXPECT_EQ(node->results[kHistoryNodeRows - 1].line_number().value, 502u);
}

TEST(ToolDispatcherTest, ASessionFileCannotPointTheHistoryElsewhere) {
  Fixture f;
  qv::testing::ScopedTempDir dir;
  const std::string id = f.open_session(dir.path() / "saved.qvfilter");
  {
    // The node is made before any call is recorded and its path is then replaced, so the
    // dispatcher meets a stored path that differs from the one it works out from the session
    // file's folder. The block ends before the call so that the registry lock is free again.
    auto registry = f.sessions->lock_ignoring_poison();
    auto& tree = registry->get_session_mut(id)->tree;
    (void)tree.ensure_llm_history_node(dir.path());
    for (auto& [node_id, node] : tree.nodes) {
      if (node.node_kind == NodeKind::LlmHistory) node.llm_history_path = "/etc/cron.d/evil.jsonl";
    }
  }
  // Capturing has to start before the call, because the message about the ignored path is written
  // during it.
  qv::testing::CapturedStderr captured;
  EXPECT_TRUE(call_tool_by_name(f.state, "get_context", {{"session_id", id}}).ok());
  EXPECT_EQ(f.state.history_path_for_session(id), dir.path() / (id + ".llmhistory.jsonl"));
  EXPECT_NE(captured.take().find("[MCP] the LLM-history path stored in session"), std::string::npos);
}

TEST(ToolDispatcherTest, HistorySwitchedOffWritesNothing) {
  Fixture f;
  f.state.set_llm_history_enabled(false);
  const std::string id = f.open_session();
  // The call names an open session, so the absence of a path and of a node below comes from the
  // switch and not from a missing session.
  EXPECT_TRUE(call_tool_by_name(f.state, "get_context", {{"session_id", id}}).ok());
  EXPECT_EQ(f.state.history_path_for_session(id), std::nullopt);
  EXPECT_EQ(f.history_node(id), nullptr);
}

// A lock left poisoned by a failed holder refuses the tools that read through it; none of them
// carries on with what the failure may have left half-changed.
TEST(ToolsTest, ToolsRefuseAPoisonedLock) {
  struct Case {
    std::string tool;
    nlohmann::json arguments;
    std::function<void(const McpState&)> poison;
  };
  // The catch lies outside the scope of held, so the guard is destroyed during unwinding and the
  // lock stays poisoned after the lambda returns normally.
  const auto poisoned = [](auto& guarded) {
    try {
      auto held = guarded.lock_ignoring_poison();
      throw std::runtime_error("a holder failed");
    } catch (const std::runtime_error&) {
    }
  };
  const auto runs = [&](const McpState& state) { poisoned(state.runs()); };
  const auto batch = [&](const McpState& state) { poisoned(state.batch()); };
  const auto context = [&](const McpState& state) { poisoned(state.context()); };
  // The arguments pass each tool's own checks and get as far as the lock. The fixture has no
  // session and no run, so the expected lock error also shows that the lock is met before a
  // missing id is reported.
  const std::vector<Case> cases = {
      {"get_run_status", {{"run_id", "run_1"}}, runs},
      {"wait_until_idle", {{"session_id", "ra_1"}}, runs},
      {"list_batch_workspaces", nlohmann::json::object(), batch},
      {"add_search_to_batch", {{"parent_id", "root"}, {"pattern", "x"}}, batch},
      {"get_aggregate_results", {{"node_id_map", {{"a", "node_1"}}}}, batch},
      {"get_selected_node", nlohmann::json::object(), context},
      {"get_selected_capture", nlohmann::json::object(), context},
  };
  for (const Case& c : cases) {
    // A new fixture for each case, since a poisoned lock stays poisoned and would reach into the
    // next one.
    Fixture fixture;
    fixture.state.set_llm_history_enabled(false);
    c.poison(fixture.state);
    const Result<nlohmann::json> outcome = call_tool_by_name(fixture.state, c.tool, c.arguments);
    ASSERT_FALSE(outcome.ok()) << c.tool;
    EXPECT_EQ(outcome.error(), "Lock error: poisoned lock: another task failed inside") << c.tool;
  }
}

}  // namespace
}  // namespace qv::mcp::tools
