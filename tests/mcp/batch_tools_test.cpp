/*
 * Exercises the batch tools end to end: one search is added to several workspaces, run in each
 * session, and its rows are gathered into one reply. The tests open log files on disk, set a batch
 * whose entries point at the resulting sessions, then call the tools and compare the JSON replies.
 * Adding a search only creates nodes, so each node has to be run in its own session before the
 * aggregate has rows to return. Where a reply can't show what was stored, the session's tree is
 * read directly through tree_of.
 */
#include "file_model/buffer_manager.h"
#include "mcp/lifecycle.h"
#include "regex_analysis/model/regex_tree.h"
#include "support/scoped.h"
#include "tool_refusal.h"
#include "tool_server_fixture.h"

namespace qv::mcp::testing {
namespace {

using regex_analysis::model::RegexTree;

// cache_ is initialised from dir_, so dir_ must stay declared first. Members are destroyed in
// reverse order, so the environment override ends before the temporary directory does.
class BatchToolsTest : public ToolServerFixture {
 protected:
  // A log file on disk, opened under `file_id`, with an analysis session of its own.
  std::string open_log(const std::string& file_id, const std::string& text) {
    const std::filesystem::path path = dir_ / (file_id + ".log");
    // The text has to be on disk before the buffer is opened from the same path, and the buffer
    // and the session share file_id, which ties the two together.
    qv::testing::write_file(path, text);
    (*files_->lock())->insert(file_id, file_model::BufferManager::open(file_id, path).value());
    return (*sessions_->lock())->create_session(file_id);
  }

  qv::testing::ScopedTempDir dir_;
  qv::testing::ScopedEnv cache_{"HGT_QV_CACHE_DIR", (dir_ / "cache").string()};
};

std::string numbered_errors(int count, int every) {
  std::string text;
  for (int i = 0; i < count; ++i) {
    text += i % every == 0 ? fmt::format("ERROR code={} at {}\n", i, i) : fmt::format("INFO {}\n", i);
  }
  return text;
}

TEST_F(BatchToolsTest, OneSearchAddedToEveryWorkspaceRunsThereAndAggregates) {
  const std::string web = open_log("file_web", numbered_errors(30, 3));  // 10 errors
  const std::string api = open_log("file_api", numbered_errors(20, 5));  // 4 errors
  // The api session keeps its rows on disk: they are aggregated all the same.
  tree_of(api, [&](RegexTree& t) {
    return t.spill_config = regex_analysis::disk_results::SpillConfig{dir_ / "spill", 1};
  });
  std::filesystem::create_directories(dir_ / "spill");
  // The four entries cover the cases a batch can hold here: two live sessions, one workspace
  // without a session, and one whose status says ready but whose session id is unknown to the
  // registry.
  ASSERT_TRUE(set_batch(McpBatch{"/logs/nightly.qvworkspace",
                                 {{"web", (dir_ / "file_web.log").string(), web, "ready"},
                                  {"api", (dir_ / "file_api.log").string(), api, "ready"},
                                  {"unopened", "/logs/gone.log", std::nullopt, "not opened"},
                                  {"closed", "/logs/closed.log", "ra_404", "ready"}}})
                  .ok());
  const nlohmann::json listed = call("list_batch_workspaces").body;
  EXPECT_EQ(listed["batch_path"], "/logs/nightly.qvworkspace");
  // A workspace without a session is still listed, with session_id as an explicit null.
  EXPECT_EQ(
      listed["workspaces"][2],
      nlohmann::json(
          {{"file_path", "/logs/gone.log"}, {"name", "unopened"}, {"session_id", nullptr}, {"status", "not opened"}}));

  // Counted before the add so that the later comparison shows that adding to a batch emits no
  // event of its own.
  const size_t events = sink_->events().size();
  const Reply added = call("add_search_to_batch", {{"parent_id", "root"},
                                                   {"pattern", R"(ERROR code=(?P<code>\d+))"},
                                                   {"replacement", "E$code"},
                                                   {"summary", "errors"},
                                                   {"range", {{"end_line", 1000}}},
                                                   {"window", nullptr}});
  ASSERT_EQ(added.status, 200) << added.body;
  // Two of the four workspaces got a node. The one without a session is passed over silently,
  // while the one with an unknown session id is reported as an error.
  EXPECT_EQ(added.body["message"], "2 nodes created. Use run_search per session or poll get_run_status after running.");
  EXPECT_EQ(added.body["errors"], nlohmann::json::array({{{"error", "session not found"}, {"workspace", "closed"}}}));
  const std::string web_node = added.body["node_map"]["web"];
  const std::string api_node = added.body["node_map"]["api"];
  EXPECT_EQ(added.body["node_map"].size(), 2u);
  EXPECT_EQ(sink_->events().size(), events);
  tree_of(web, [&](RegexTree& t) {
    const auto& node = *t.find_node(web_node);
    EXPECT_EQ(node.summary, "errors");
    EXPECT_FALSE(node.mcp_created);
    // A null window in the arguments counts as no window at all, not as a malformed one.
    EXPECT_FALSE(node.window);
    EXPECT_EQ(node.range->end_line, 1000u);
    return 0;
  });

  ASSERT_EQ(run_to_end({{"session_id", web}, {"node_id", web_node}})["status"], "done");
  ASSERT_EQ(run_to_end({{"session_id", api}, {"node_id", api_node}})["status"], "done");
  // Confirms that the api rows really went to disk; otherwise the aggregate below would not cover
  // the spilled case.
  ASSERT_TRUE(tree_of(api, [&](RegexTree& t) { return t.find_node(api_node)->disk_results.has_value(); }));
  // Two entries can't give rows: unopened names a real node but has no session, and typo is no
  // workspace and has a number for its node id.
  const nlohmann::json map = {{"web", web_node}, {"api", api_node}, {"unopened", web_node}, {"typo", 5}};
  // Only the pairs that can be read share the limit: 5 / 2 gives 2 rows each. Had all four entries
  // counted, 5 / 4 would give 1 each and a total of 2.
  const nlohmann::json aggregate = call("get_aggregate_results", {{"node_id_map", map}, {"limit", 5}}).body;
  // Two pairs share the limit: two rows each, the workspaces in name order.
  EXPECT_EQ(aggregate["total_returned"], 4);
  ASSERT_EQ(aggregate["results"].size(), 4u);
  EXPECT_EQ(aggregate["results"][0]["workspace"], "api");
  EXPECT_EQ(aggregate["results"][1]["line_number"], 5);
  EXPECT_EQ(aggregate["results"][1]["text"], "E5");
  // The named_captures value is taken from the reply itself, so this comparison pins the row's
  // keys and its other three values only.
  EXPECT_EQ(aggregate["results"][2], nlohmann::json({{"line_number", 0},
                                                     {"named_captures", aggregate["results"][2]["named_captures"]},
                                                     {"text", "E0"},
                                                     {"workspace", "web"}}));
  EXPECT_EQ(aggregate["results"][3]["line_number"], 3);
  // Every entry of the map gets a line here, sorted by workspace name. result_count is the node's
  // full count, 4 and 10, not the two rows returned, and a node id that isn't text comes back as
  // an empty string.
  EXPECT_EQ(aggregate["workspace_stats"],
            nlohmann::json::array({{{"node_id", api_node}, {"result_count", 4}, {"workspace", "api"}},
                                   {{"node_id", ""}, {"result_count", 0}, {"workspace", "typo"}},
                                   {{"node_id", web_node}, {"result_count", 0}, {"workspace", "unopened"}},
                                   {{"node_id", web_node}, {"result_count", 10}, {"workspace", "web"}}}));

  // Three rows for two pairs is one each; fewer rows than pairs is none.
  EXPECT_EQ(call("get_aggregate_results", {{"node_id_map", map}, {"limit", 3}}).body["total_returned"], 2);
  EXPECT_EQ(call("get_aggregate_results", {{"node_id_map", map}, {"limit", 1}}).body["total_returned"], 0);

  // Only the named workspaces; a list without names creates nothing.
  const Reply named =
      call("add_search_to_batch", {{"parent_id", web_node}, {"pattern", "1"}, {"workspaces", {"web", 3}}});
  // The 3 in the list is skipped without an error, and closed goes unreported because it wasn't
  // asked for.
  EXPECT_EQ(named.body["node_map"].size(), 1u);
  EXPECT_EQ(named.body["errors"], nlohmann::json::array());
  // An empty list differs from an absent one: leaving workspaces out, as in the first add, targets
  // the whole batch.
  EXPECT_EQ(
      call("add_search_to_batch", {{"parent_id", "root"}, {"pattern", "1"}, {"workspaces", nlohmann::json::array()}})
          .body["message"],
      "0 nodes created. Use run_search per session or poll get_run_status after running.");
  // A parent that only one workspace has fails in the others, which are listed in target order.
  const std::string only_in_web = named.body["node_map"]["web"];
  // The new parent was added to web alone, so its id is unknown in api's tree.
  const Reply partial =
      call("add_search_to_batch", {{"parent_id", only_in_web}, {"pattern", "2"}, {"workspaces", "all"}});
  EXPECT_EQ(partial.body["node_map"].size(), 1u);
  EXPECT_EQ(partial.body["errors"],
            nlohmann::json::array({{{"error", "Parent node '" + only_in_web + "' not found"}, {"workspace", "api"}},
                                   {{"error", "session not found"}, {"workspace", "closed"}}}));
}

TEST_F(BatchToolsTest, RefusalsComeBeforeAnyWorkspaceIsTouched) {
  const std::string web = open_log("file_web", "ERROR 1\n");
  // One ready workspace with a live session is enough: a refusal that came too late would leave a
  // second node in its tree.
  ASSERT_TRUE(set_batch(McpBatch{std::nullopt, {{"web", "/logs/web.log", web, "ready"}}}).ok());
  const nlohmann::json search = {{"parent_id", "root"}, {"pattern", "(a)"}};
  // Starts from arguments that are valid by themselves and overrides or adds keys, so each case
  // built with it is refused for the one thing it changes.
  const auto with = [&](const nlohmann::json& more) {
    nlohmann::json args = search;
    args.update(more);
    return args;
  };
  // The search type is matched with its case, and the refused value is quoted with its escapes. A
  // window that isn't an object gets the same message as one lacking start_token. $1 passes
  // because the pattern has one group, and $b.v because the first extra pattern names v; $c would
  // need a second extra. The index in extra_replacements[1] counts from zero.
  for (const ToolRefusal& r : std::vector<ToolRefusal>{
           {"add_search_to_batch", nlohmann::json::object(), "Missing parent_id"},
           {"add_search_to_batch", {{"parent_id", "root"}, {"pattern", 1}}, "Missing pattern"},
           {"add_search_to_batch", with({{"search_type", "PCRE2"}}),
            "search_type must be one of: pcre2, ripGrep, ripGrepPcre2 (got \"PCRE2\")"},
           {"add_search_to_batch", with({{"search_type", "a\"b\\\n"}}),
            "search_type must be one of: pcre2, ripGrep, ripGrepPcre2 (got \"a\\\"b\\\\\\n\")"},
           {"add_search_to_batch", with({{"window", {{"end_token", "E"}}}}),
            "window object missing required field 'start_token'. Omit `window` or pass null to skip."},
           {"add_search_to_batch", with({{"window", "BEGIN"}}),
            "window object missing required field 'start_token'. Omit `window` or pass null to skip."},
           {"add_search_to_batch", with({{"replacement", "$1 $line"}}),
            "replacement contains unknown token(s): $line. See add_search for supported forms."},
           {"add_search_to_batch", with({{"extra_patterns", {"(?P<v>b)"}}, {"extra_replacements", {"", "$b.v $c.1"}}}),
            "extra_replacements[1] contains unknown token(s): $c.1."},
           {"get_aggregate_results", {{"node_id_map", "web"}}, "Missing node_id_map (workspace→node_id object)"},
       }) {
    EXPECT_EQ(call(r.tool, r.args).error(), r.error) << r.tool << " " << r.args;
  }
  // The root is still the only node after all the refusals.
  EXPECT_EQ(tree_of(web, [](RegexTree& t) { return t.nodes.size(); }), 1u);
}

TEST_F(BatchToolsTest, AnEmptyBatchListsNothingAndCreatesNothing) {
  EXPECT_EQ(call("list_batch_workspaces").body["result"],
            "No batch loaded. In CLI mode start with --mcp batch.qvbatch. In GUI mode load a batch via the Workspace "
            "Manager.");
  // Without a batch the other two tools still succeed and keep their usual reply shape, with empty
  // lists.
  EXPECT_EQ(
      call("add_search_to_batch", {{"parent_id", "root"}, {"pattern", "a"}}).body,
      nlohmann::json({{"errors", nlohmann::json::array()},
                      {"message", "0 nodes created. Use run_search per session or poll get_run_status after running."},
                      {"node_map", nlohmann::json::object()}}));
  // The requested pair is echoed in the stats with a count of zero, although no workspace of that
  // name exists.
  EXPECT_EQ(
      call("get_aggregate_results", {{"node_id_map", {{"web", "node_1"}}}}).body,
      nlohmann::json({{"results", nlohmann::json::array()},
                      {"total_returned", 0},
                      {"workspace_stats", {{{"node_id", "node_1"}, {"result_count", 0}, {"workspace", "web"}}}}}));
}

}  // namespace
}  // namespace qv::mcp::testing
