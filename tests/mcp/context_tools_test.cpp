/*
 * Checks argument reading and the tools for markers, selection, run status and focus by calling
 * them by name on a server state built in memory. The fixture holds one session and a recording
 * sink, so a test can set up state directly, call a tool, and then read the reply or the events it
 * emitted. Successful replies carry their text in the first content item, which is JSON for some
 * tools and a plain sentence for others. Refusals come back as the error of the Result.
 */
#include "mcp/tools/context_tools.h"

#include "mcp/tools/arguments.h"
#include "mcp/tools/dispatcher.h"
#include "mcp/tools/search_tools.h"
#include "recording_sink.h"
#include "support/memory_prefs.h"
#include "test_runtime.h"

#include <gtest/gtest.h>

namespace qv::mcp::tools {
namespace {

// The members are initialised in the order they are declared: state takes sink and sessions,
// session_id needs sessions, and root_id needs session_id. Reordering them would read members that
// aren't built yet.
struct Fixture {
  std::shared_ptr<qv::mcp::testing::RecordingSink> sink = std::make_shared<qv::mcp::testing::RecordingSink>();
  SharedSessions sessions = std::make_shared<regex_analysis::SessionRegistry>();
  McpState state = McpState::create(sessions, qv::file_model::make_session(),
                                    std::make_shared<Guarded<regex_analysis::run_control::RunControlState>>(),
                                    std::make_shared<qv::testing::MemoryPrefsProvider>(),
                                    qv::mcp::testing::test_runtime(), sink, 7447, "tok", false);
  std::string session_id = sessions->lock_ignoring_poison()->create_session("file_1");
  std::string root_id = sessions->lock_ignoring_poison()->get_session_mut(session_id)->tree.root_id;

  Fixture() { state.set_llm_history_enabled(false); }
  // The reply's JSON is held as text inside the content item, so it is parsed a second time. This
  // suits only tools that answer in JSON; parsing throws on a plain sentence, so those replies are
  // read from the content directly.
  nlohmann::json answer(const Result<nlohmann::json>& outcome) {
    EXPECT_TRUE(outcome.ok()) << (outcome.ok() ? "" : outcome.error());
    return nlohmann::json::parse(outcome.value()["content"][0]["text"].get<std::string>());
  }
  // args is a copy, so the caller's object isn't changed. Any session_id already in it is
  // overwritten, which is why tests that need another session, or none, use call_tool_by_name.
  Result<nlohmann::json> call(std::string_view tool, nlohmann::json args) {
    args["session_id"] = session_id;
    return call_tool_by_name(state, tool, args);
  }
};

TEST(ToolArgumentsTest, TextsAndCountsOnlyCountInTheirJsonType) {
  const nlohmann::json args = nlohmann::json::parse(
      R"({"s":"x","n":7,"f":5.0,"neg":-1,"str":"5","big":18446744073709551615,"list":["a",1,"b"]})");
  EXPECT_EQ(argument::text(args, "s"), "x");
  EXPECT_EQ(argument::text(args, "n"), std::nullopt);
  EXPECT_EQ(argument::count(args, "n"), 7u);
  // The largest unsigned 64-bit value has to come through without wrapping or rounding.
  EXPECT_EQ(argument::count(args, "big"), 18446744073709551615ull);
  // 5.0 is refused although it is whole, because it is a floating-point number in JSON; a negative
  // number and a number in quotes are refused as well.
  for (auto key : {"f", "neg", "str", "absent"}) EXPECT_EQ(argument::count(args, key), std::nullopt) << key;
  // The 1 in the list is skipped, and the texts around it keep their order.
  EXPECT_EQ(argument::texts(args, "list"), (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(argument::texts(args, "s").empty());
  EXPECT_EQ(argument::text(nullptr, "s"), std::nullopt);
  EXPECT_EQ(argument::required_text(args, "node_id").error(), "Missing node_id");
  const nlohmann::json flags = nlohmann::json::parse(R"({"yes":true,"no":false,"text":"true","one":1})");
  // A stored false is a value, unlike nullopt for an absent or wrongly typed key. flag merges
  // those cases into false.
  EXPECT_EQ(argument::boolean(flags, "no"), false);
  EXPECT_TRUE(argument::flag(flags, "yes"));
  for (auto key : {"text", "one", "absent"}) {
    EXPECT_EQ(argument::boolean(flags, key), std::nullopt) << key;
    EXPECT_FALSE(argument::flag(flags, key)) << key;
  }
}

TEST(MarkerToolsTest, AddListUpdateAndDeleteThroughTheMarkerCommands) {
  Fixture f;
  struct Refusal {
    nlohmann::json args;
    std::string error;
  };
  // The second case names a node that doesn't exist, yet it is refused for line_index, so the
  // arguments are checked before the node is looked up.
  for (const Refusal& r : std::vector<Refusal>{
           {{{"node_id", 7}, {"line_index", 1}}, "Missing node_id"},
           {{{"node_id", "x"}, {"line_index", 3.0}}, "Missing line_index"},
           {{{"node_id", "node_404"}, {"line_index", 0}}, "Node 'node_404' not found"},
       }) {
    EXPECT_EQ(f.call("add_marker", r.args).error(), r.error);
  }
  const auto added =
      f.answer(f.call("add_marker", {{"node_id", f.root_id}, {"line_index", 4}, {"description", "peak"}}));
  const std::string id = added["marker_id"];
  EXPECT_EQ(added["message"], "Marker 'peak' added to node '" + f.root_id +
                                  "' at result line 4. Visible in the Marker "
                                  "Table panel. Reference in report templates as {{report:marker " +
                                  id + "}}.");
  const auto listed = f.answer(f.call("list_markers", nlohmann::json::object()));
  EXPECT_EQ(listed, nlohmann::json::parse(R"({"count":1,"markers":[{"description":"peak","id":")" + id +
                                          R"(","line_index":4,"node_id":")" + f.root_id + R"("}]})"));
  // An empty description is accepted as a value; only leaving it out, as in the next call, is
  // refused.
  EXPECT_EQ(f.answer(f.call("update_marker", {{"marker_id", id}, {"description", ""}}))["message"], "Marker updated.");
  EXPECT_EQ(f.call("update_marker", {{"marker_id", id}}).error(), "Missing description");
  EXPECT_EQ(f.answer(f.call("delete_marker", {{"marker_id", id}}))["message"], "Marker '" + id + "' deleted.");
  EXPECT_EQ(f.call("delete_marker", {{"marker_id", id}}).error(), "Marker '" + id + "' not found");
  // Called without the fixture's helper, which would replace ra_9 with the real session.
  EXPECT_EQ(call_tool_by_name(f.state, "list_markers", {{"session_id", "ra_9"}}).error(), "Session 'ra_9' not found");
  size_t changes = 0;
  for (const auto& [event, payload] : f.sink->events()) {
    if (event == "session://markers-changed") {
      ++changes;
      // The payload is JSON text, so the session id arrives in quotes.
      EXPECT_EQ(payload, "\"" + f.session_id + "\"");
    }
  }
  // One event each for the add, the update and the first delete. Listing and refused calls emit
  // none.
  EXPECT_EQ(changes, 3u);
}

TEST(SelectionToolsTest, AnswerTheWindowsSelectionOrSayWhatIsMissing) {
  Fixture f;
  EXPECT_EQ(call_tool_by_name(f.state, "get_selected_node", nullptr).error().substr(0, 48),
            "No node is currently selected in the Quorvane UI");
  EXPECT_EQ(call_tool_by_name(f.state, "get_selected_capture", nullptr).error().substr(0, 40),
            "No capture group is currently focused in");
  // The requirements are met one at a time to show the order in which they are checked: capture,
  // then session, then node.
  f.state.context().lock_ignoring_poison()->selected_capture_ref = "$$addr";
  EXPECT_EQ(call_tool_by_name(f.state, "get_selected_capture", nullptr).error(),
            "No active session. Call set_context first.");
  f.state.context().lock_ignoring_poison()->active_session = f.session_id;
  EXPECT_EQ(call_tool_by_name(f.state, "get_selected_capture", nullptr).error(),
            "No node selected. Click a node in the Regex Hierarchy panel first.");

  f.state.context().lock_ignoring_poison()->set_selected_node(f.session_id, f.root_id);
  // No search has run, so the captured text is planted in the node. Its key is the bare name,
  // without the dollar signs of the selected reference.
  f.sessions->lock_ignoring_poison()
      ->get_session_mut(f.session_id)
      ->tree.find_node(f.root_id)
      ->capture_max_text["addr"] = "0xdeadbeef";
  const auto node = f.answer(call_tool_by_name(f.state, "get_selected_node", nullptr));
  EXPECT_EQ(node.size(), 11u);
  EXPECT_EQ(node["node_id"], f.root_id);
  // The root has no parent, and the key is kept with null.
  EXPECT_EQ(node["parent_id"], nullptr);
  EXPECT_EQ(node["node_kind"], "search");
  EXPECT_EQ(node["capture_max"], nlohmann::json({{"addr", "0xdeadbeef"}}));
  const auto capture = f.answer(call_tool_by_name(f.state, "get_selected_capture", nullptr));
  EXPECT_EQ(capture["example_value"], "0xdeadbeef");
  // The tip repeats the reference as it was selected, then uses the bare name for the duplicate.
  EXPECT_EQ(capture["tip"],
            "Use capture_ref \"$$addr\" in add_transformation to act on this capture. For duplicate: "
            "add duplicate on \"addr\", then transforms on \"addr.1\".");

  // With a selected node that is gone, the node tool refuses, but the capture tool still answers
  // and gives null as its example.
  f.state.context().lock_ignoring_poison()->set_selected_node(f.session_id, "node_9");
  EXPECT_EQ(call_tool_by_name(f.state, "get_selected_node", nullptr).error(),
            "Node 'node_9' not found in session '" + f.session_id + "'");
  EXPECT_EQ(f.answer(call_tool_by_name(f.state, "get_selected_capture", nullptr))["example_value"], nullptr);
}

}  // namespace
}  // namespace qv::mcp::tools

namespace qv::mcp::tools {
namespace {

TEST(RunStatusAndFocusTest, ReportRunsFocusNodesAndTheEmptyBatch) {
  Fixture f;
  // A run id of the wrong type is treated as a missing one, while an unknown text id gets its own
  // message.
  EXPECT_EQ(call_tool_by_name(f.state, "get_run_status", {{"run_id", 5}}).error(), "Missing run_id");
  EXPECT_EQ(call_tool_by_name(f.state, "get_run_status", {{"run_id", "r1"}}).error(), "Run 'r1' not found");
  {
    // The inner block ends the lock on the runs before a tool is asked to look them up.
    auto runs = f.state.runs().lock_ignoring_poison();
    McpRun done{f.session_id, "root", std::chrono::steady_clock::now(), Result<std::string>(R"({"total_results":3})"),
                McpRunStatus::Done};
    McpRun failed{f.session_id, "node_2", std::chrono::steady_clock::now(), Result<std::string>(Error{"boom"}),
                  McpRunStatus::Failed};
    runs->emplace("r1", std::move(done));
    runs->emplace("r2", std::move(failed));
  }
  const auto root = f.answer(call_tool_by_name(f.state, "get_run_status", {{"run_id", "r1"}}));
  EXPECT_EQ(root["status"], "done");
  // The run stored its result as JSON text, but the reply holds the parsed object.
  EXPECT_EQ(root["result"], nlohmann::json({{"total_results", 3}}));
  EXPECT_EQ(root["note"].get<std::string>().substr(0, 24), "Root is the file-loader ");
  const auto failed = f.answer(call_tool_by_name(f.state, "get_run_status", {{"run_id", "r2"}}));
  // A failed run reports its message under error and leaves the result key out.
  EXPECT_EQ(failed["error"], "boom");
  EXPECT_FALSE(failed.contains("result"));

  EXPECT_EQ(f.call("focus_node", {{"node_id", "node_9"}}).error(), "Node 'node_9' not found");
  EXPECT_EQ(f.call("focus_node", {{"node_id", f.root_id}, {"line_index", 0}}).value()["content"][0]["text"],
            "Focused Quorvane UI on node '" + f.root_id + "', scrolling to result line 1.");
  // A negative index counts as no index: the node is focused without scrolling, and the call still
  // succeeds.
  EXPECT_EQ(f.call("focus_node", {{"node_id", f.root_id}, {"line_index", -2}}).value()["content"][0]["text"],
            "Focused Quorvane UI on node '" + f.root_id + "'.");
  const auto events = f.sink->events();
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back().first, "mcp://focus-node");
  // The last event belongs to the call with -2, and it keeps the line_index key with null.
  EXPECT_EQ(nlohmann::json::parse(events.back().second)["line_index"], nullptr);

  EXPECT_EQ(call_tool_by_name(f.state, "list_batch_workspaces", nullptr).value()["content"][0]["text"],
            "No batch loaded. In CLI mode start with --mcp batch.qvbatch. In GUI mode load a batch via the Workspace "
            "Manager.");
}

}  // namespace
}  // namespace qv::mcp::tools
