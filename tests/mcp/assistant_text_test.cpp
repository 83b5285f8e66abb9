/*
 * Checks the building blocks of the assistant's conversation without a model or an HTTP server:
 * reading tool calls out of plain text, building the tool definitions offered to the model,
 * deciding whether a model URL is local, and describing what tool calls changed. Most tests are
 * tables of inputs and exact expected outputs, so they also record how odd input is treated. The
 * last tests build analysis trees, and the final one drives TurnChanges through the order it is
 * used in: before_call, after_call, then summary_event.
 */
#include "mcp/ollama/change_summary.h"
#include "mcp/ollama/text_tool_calls.h"
#include "mcp/ollama/tool_defs.h"
#include "mcp/ollama/url_check.h"
#include "tool_session.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace qv::mcp::ollama {
namespace {

// Builds the expected call in the nested shape that extract_text_tool_calls returns. Arguments may
// be any JSON value, including null or a bare number.
nlohmann::json function_call(const std::string& name, nlohmann::json arguments) {
  return {{"function", {{"name", name}, {"arguments", std::move(arguments)}}}};
}

TEST(TextToolCallsTest, EachWrittenFormGivesItsCallsAndTheRemainingText) {
  // remaining is the text left for the user once calls are taken out, with outer whitespace
  // trimmed.
  struct Case {
    std::string name;
    std::string text;
    std::vector<nlohmann::json> calls;
    std::string remaining;
  };
  // An empty object and null are different results: a function tag without usable JSON gives {},
  // while tool-call JSON without an arguments key gives null.
  const nlohmann::json empty = nlohmann::json::object();
  // The forms are tried in turn: function tags, then tool-call tags, then call lines, and the
  // first form that yields a call wins. Tags that yield calls are cut from the text, but call
  // lines stay in it. In a call line, neg=-3, on=true and e="" are dropped, and an integer too
  // large for 64 bits becomes a double. The recognised names are not the offered tools:
  // run_all_nodes() on its own line is no call, though it is in the default set, while save_batch
  // is one.
  const std::vector<Case> cases = {
      {"function tag with JSON",
       "Sure.\n<function=get_tree>{\"compact\": true}</function>\n",
       {function_call("get_tree", {{"compact", true}})},
       "Sure."},
      {"function tag body not JSON",
       "<function=list_sessions>nothing</function>",
       {function_call("list_sessions", empty)},
       ""},
      {"function tag body a number", "<function=x>42</function>", {function_call("x", 42)}, ""},
      {"function tags beat tool-call tags, whose JSON stays",
       "<tool_call>{\"name\":\"a\"}</tool_call><function=b></function>",
       {function_call("b", empty)},
       "{\"name\":\"a\"}"},
      {"tool-call tags",
       "A <tool_call>{\"name\":\"get_tree\",\"arguments\":{\"compact\":false}}</tool_call> B",
       {function_call("get_tree", {{"compact", false}})},
       "A  B"},
      {"tool-call tag without arguments",
       "<tool_call>{\"name\":\"list_sessions\"}</tool_call>",
       {function_call("list_sessions", nullptr)},
       ""},
      {"broken tool-call tags fall through to call lines",
       "<tool_call>{bad}</tool_call>\n<tool_call>{\"name\":\"\"}</tool_call>\nlist_sessions()",
       {function_call("list_sessions", empty)},
       "<tool_call>{bad}</tool_call>\n<tool_call>{\"name\":\"\"}</tool_call>\nlist_sessions()"},
      {"unclosed tool-call tag", "<tool_call>{\"name\":\"get_tree\"}", {}, "<tool_call>{\"name\":\"get_tree\"}"},
      {"call line with values",
       "<b>\n- get_results(node_id=\"a=b\", count=5, ratio=1.5, big=123456789012345678901234567890, "
       "neg=-3, on=true, e=\"\", s='x')",
       {function_call(
           "get_results",
           {{"node_id", "a=b"}, {"count", 5}, {"ratio", 1.5}, {"big", 123456789012345678901234567890.0}, {"s", "x"}})},
       "<b>\n- get_results(node_id=\"a=b\", count=5, ratio=1.5, big=123456789012345678901234567890, neg=-3, on=true, "
       "e=\"\", s='x')"},
      {"a call inside a sentence or an unknown name is not one",
       "< Let me run get_tree() now\nrun_all_nodes()\n`get_tree()`",
       {},
       "< Let me run get_tree() now\nrun_all_nodes()\n`get_tree()`"},
      {"a name outside the catalogue is still returned",
       "<\n• save_batch(path=\"w\")",
       {function_call("save_batch", {{"path", "w"}})},
       "<\n• save_batch(path=\"w\")"},
      {"a parenthesis inside a quoted value cuts the arguments",
       "<\ntest_regex(pattern=\"(a)\", text=\"b\")",
       {function_call("test_regex", empty)},
       "<\ntest_regex(pattern=\"(a)\", text=\"b\")"},
      {"an argument with '<' drops the line", "<\nadd_search(pattern=\"<x>\")", {}, "<\nadd_search(pattern=\"<x>\")"},
      {"nothing recognisable", "  plain < text \n", {}, "plain < text"},
  };
  // The case name is attached to each failure, because a loop over a table would not otherwise
  // show which row broke.
  for (const Case& c : cases) {
    const TextToolCalls found = extract_text_tool_calls(c.text);
    EXPECT_EQ(found.calls, c.calls) << c.name;
    EXPECT_EQ(found.remaining_text, c.remaining) << c.name;
  }
}

TEST(ToolDefsTest, TheDefaultSetLeavesOutEditingToolsAndAListKeepsCatalogueOrder) {
  std::vector<std::string> names;
  for (const auto& def : build_tool_defs(std::nullopt)) {
    EXPECT_EQ(def["type"], "function");
    EXPECT_TRUE(def["function"]["parameters"].is_object());
    names.push_back(def["function"]["name"]);
  }
  // The comparison includes the order. A tool added to the default set must be added here at its
  // place, and the count of 29 in the routes test has to follow.
  EXPECT_EQ(names, (std::vector<std::string>{"set_context",          "get_context",           "get_selected_node",
                                             "get_selected_capture", "list_sessions",         "get_tree",
                                             "get_results",          "set_table_columns",     "set_table_sort",
                                             "get_node_stats",       "sample_results",        "test_regex",
                                             "get_unique_values",    "get_numeric_stats",     "run_search",
                                             "run_all_nodes",        "get_run_status",        "list_transformations",
                                             "list_markers",         "list_batch_workspaces", "get_aggregate_results",
                                             "get_chart_data",       "peek_file_lines",       "wait_until_idle",
                                             "add_report",           "set_template_doc",      "generate_report",
                                             "save_session",         "load_session"}));

  // Names must match exactly, so "List_sessions" and " get_tree" with its leading space select
  // nothing, and "nope" is skipped without an error. The repeated add_search appears once, and
  // after list_sessions although it was asked for first.
  const nlohmann::json chosen = build_tool_defs(
      std::vector<std::string>{"add_search", "list_sessions", "List_sessions", " get_tree", "nope", "add_search"});
  ASSERT_EQ(chosen.size(), 2u);
  EXPECT_EQ(chosen[0]["function"]["name"], "list_sessions");
  EXPECT_EQ(chosen[1]["function"]["name"], "add_search");
  // An empty list means no tools at all, unlike nullopt, which means the default set.
  EXPECT_TRUE(build_tool_defs(std::vector<std::string>{}).empty());
}

TEST(ModelUrlTest, OnlyLocalHostsPassWhileNonLocalServersAreNotAllowed) {
  const std::string refusal =
      "Ollama URL 'http://10.1.2.3:11434' is not local. Enable \"Allow non-local Ollama servers\" in Preferences → MCP "
      "Server to use this URL.";
  EXPECT_EQ(validate_ollama_url(false, "http://10.1.2.3:11434").error(), refusal);
  EXPECT_TRUE(validate_ollama_url(true, "http://10.1.2.3:11434").ok());
  // With the flag on, the URL is not even parsed for validity; text without a scheme passes.
  EXPECT_TRUE(validate_ollama_url(true, "no scheme at all").ok());
  // Local covers the 127.x.x.x range, also when mapped into IPv6, the unspecified addresses, and
  // localhost with its subdomains in either case. Text before '@' is user information and is
  // ignored. The scheme is not judged here, so gopher passes; the models route turns down schemes
  // other than http and https separately.
  for (const char* local :
       {"http://localhost:11434", "http://LOCALHOST", "https://127.0.0.5/x", "http://[::1]:11434/p",
        "http://[::ffff:127.0.0.1]:1", "http://a.localhost", "http://.localhost", "http://0.0.0.0:1", "http://[::]:1",
        "http://localhost?x", "http://localhost#y", "http://evil.invalid@localhost:1", "gopher://localhost"}) {
    EXPECT_TRUE(validate_ollama_url(false, local).ok()) << local;
  }
  // Shortened or zero-padded IPv4 forms are not recognised as loopback. "localhost" counts only as
  // the host itself or its last label, not as a prefix or as the user name before '@'. An empty
  // host is reported as not local, not as a parse error.
  for (const char* other : {"http://127.1", "http://127.000.000.001", "http://[::127.0.0.1]", "http://192.168.1.9",
                            "http://localhost.evil.invalid", "http://localhost@evil.invalid", "http://:11434"}) {
    const Status checked = validate_ollama_url(false, other);
    ASSERT_FALSE(checked.ok()) << other;
    EXPECT_NE(checked.error().find("is not local"), std::string::npos) << other;
  }
  EXPECT_EQ(validate_ollama_url(false, "").error(), "Cannot parse Ollama URL: ");
  EXPECT_EQ(validate_ollama_url(false, "localhost:11434").error(), "Cannot parse Ollama URL: localhost:11434");
  EXPECT_EQ(validate_ollama_url(false, "http://[::1:80").error(), "Cannot parse Ollama URL: http://[::1:80");
}

TEST(ChangeSummaryTest, CallsAreClassifiedByNameAndArguments) {
  using Kind = ChangeRecord::Kind;
  struct Case {
    std::string tool;
    nlohmann::json arguments;
    std::string result;
    std::optional<std::tuple<Kind, std::string, std::string>> change;
  };
  const nlohmann::json node = {{"node_id", "node_2"}};
  // add_search takes the new node's id from the result, so a failed call whose result is not JSON
  // records nothing. The other tools take it from the arguments, which must be an object with a
  // string node_id; the number 2 or a bare string gives no change. Only the boolean false reads as
  // "disabled", so the string "false" counts as enabled. set_node_context is no change in spite of
  // its name.
  const std::vector<Case> cases = {
      {"add_search", nlohmann::json::object(), R"({"node_id":"node_7"})", std::tuple{Kind::Added, "node_7", ""}},
      {"add_search", nlohmann::json::object(), "Error: bad pattern", std::nullopt},
      {"add_chart", node, "{}", std::tuple{Kind::Added, "node_2", ""}},
      {"run_search", node, "", std::tuple{Kind::Ran, "node_2", ""}},
      {"delete_node", node, "", std::tuple{Kind::Deleted, "node_2", ""}},
      {"enable_node",
       {{"node_id", "node_2"}, {"enabled", false}},
       "",
       std::tuple{Kind::Modified, "node_2", "disabled"}},
      {"enable_node",
       {{"node_id", "node_2"}, {"enabled", "false"}},
       "",
       std::tuple{Kind::Modified, "node_2", "enabled"}},
      {"set_summary", node, "", std::tuple{Kind::Modified, "node_2", "label changed"}},
      {"update_node", node, "", std::tuple{Kind::Modified, "node_2", "pattern/replacement updated"}},
      {"set_replacement", node, "", std::tuple{Kind::Modified, "node_2", "replacement set"}},
      {"set_node_window", node, "", std::tuple{Kind::Modified, "node_2", "constraint updated"}},
      {"move_transformation", node, "", std::tuple{Kind::Modified, "node_2", "transformation changed"}},
      {"run_search", {{"node_id", 2}}, "", std::nullopt},
      {"run_search", "\"node_2\"", "", std::nullopt},
      {"set_node_context", node, "", std::nullopt},
      {"get_tree", node, "", std::nullopt},
  };
  for (const Case& c : cases) {
    const auto change = classify_change(c.tool, c.arguments, c.result);
    // Stops the test on a mismatch, so after the next line both optionals are known to hold a
    // value and can be dereferenced.
    ASSERT_EQ(change.has_value(), c.change.has_value()) << c.tool << " " << c.arguments;
    if (!change) continue;
    EXPECT_EQ(change->kind, std::get<0>(*c.change)) << c.tool;
    EXPECT_EQ(change->node_id, std::get<1>(*c.change)) << c.tool;
    EXPECT_EQ(change->message, std::get<2>(*c.change)) << c.tool;
  }
}

TEST(ChangeSummaryTest, PathsUseSummariesThenShortPatternsAndStopAtTwentyLabels) {
  regex_analysis::session::RegexAnalysisSessions sessions;
  const std::string session = sessions.create_session("file_1");
  auto& tree = sessions.get_session_mut(session)->tree;
  // The nodes form one chain, each showing a different label rule: a summary wins over the
  // pattern, 28 characters fit whole, the 29th forces a cut to 28 plus an ellipsis, and a node
  // with neither summary nor pattern shows its id. The limit counts characters, not bytes: é takes
  // two bytes in UTF-8 and the row of them stays whole.
  const std::string named = tree.add_node("root", "x", "", regex_analysis::model::SearchType::Pcre2).value();
  tree.find_node(named)->summary = "Errors";
  const std::string exact =
      tree.add_node(named, std::string(28, 'p'), "", regex_analysis::model::SearchType::Pcre2).value();
  const std::string longer =
      tree.add_node(exact, std::string(29, 'q'), "", regex_analysis::model::SearchType::Pcre2).value();
  const std::string wide =
      tree.add_node(longer, "ééééééééééééééé", "", regex_analysis::model::SearchType::Pcre2).value();
  const std::string bare = tree.add_node(wide, "", "", regex_analysis::model::SearchType::Pcre2).value();
  EXPECT_EQ(node_path(sessions, session, bare, "app.log"),
            (std::vector<std::string>{"app.log", "Errors", std::string(28, 'p'), std::string(28, 'q') + "…",
                                      "ééééééééééééééé", bare}));
  EXPECT_EQ(node_path(sessions, session, "root", "app.log"), (std::vector<std::string>{"app.log"}));
  // An unknown node in a known session gives no path, but an unknown session still gives the file
  // label and the raw node id.
  EXPECT_TRUE(node_path(sessions, session, "node_404", "app.log").empty());
  EXPECT_EQ(node_path(sessions, "ra_404", "node_1", ""), (std::vector<std::string>{"", "node_1"}));

  // Levels d0 to d24 plus the file label make 26 labels. The 20 nearest the node are kept, so the
  // path starts at d5 and the file label is lost.
  std::string deep = "root";
  for (int level = 0; level < 25; ++level) {
    deep = tree.add_node(deep, "d" + std::to_string(level), "", regex_analysis::model::SearchType::Pcre2).value();
  }
  const auto path = node_path(sessions, session, deep, "app.log");
  ASSERT_EQ(path.size(), kMaxPathLabels);
  EXPECT_EQ(path.front(), "d5");
  EXPECT_EQ(path.back(), "d24");
}

// The root shows the file of the session active when the summary is made, never one seen for
// another session earlier in the turn.
TEST(ChangeSummaryTest, TheRootLabelIsTheActiveSessionsFile) {
  testing::ToolSession tools;
  tools.open_file("file_1", "/logs/a.log", "x\n");
  const std::string other = tools.sessions->lock_ignoring_poison()->create_session("file_2");  // file not open
  const nlohmann::json run_root = {{"node_id", "root"}};
  // Replays one root search as the conversation loop would, after making the given session active.
  // The same arguments go to both calls, since they describe one tool run.
  const auto run_in = [&](TurnChanges& changes, const std::string& session_id) {
    tools.state.context().lock_ignoring_poison()->active_session = session_id;
    changes.before_call("run_search", run_root);
    changes.after_call("run_search", run_root, "{}");
  };
  // Reduces the event to its paths, one per recorded change, so that the comparisons ignore icons
  // and messages.
  const auto paths = [](const nlohmann::json& event) {
    std::vector<nlohmann::json> out;
    for (const auto& change : event["changes"]) out.push_back(change["path"]);
    return out;
  };
  TurnChanges same(tools.state);
  run_in(same, tools.session_id);
  // The label is the file name alone: "/logs/a.log" becomes "a.log".
  EXPECT_EQ(paths(same.summary_event()), std::vector<nlohmann::json>{{"a.log"}});

  TurnChanges switched(tools.state);
  run_in(switched, tools.session_id);
  run_in(switched, other);
  // The second session's file is not open, so its label is empty. It replaces "a.log" for the
  // first change too, because labels are worked out when the summary is made.
  EXPECT_EQ(paths(switched.summary_event()), (std::vector<nlohmann::json>{{""}, {""}}));
}

}  // namespace
}  // namespace qv::mcp::ollama
