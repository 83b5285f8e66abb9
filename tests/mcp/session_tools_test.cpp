/*
 * Checks the JSON answers and error texts of the MCP tools that list sessions, show a regex tree,
 * page a node's rows, describe a node and try out a pattern. Each test builds its own ToolSession,
 * puts sessions, files, nodes or rows into its state, then calls a tool by name and reads either
 * the answer or the error. Trees are filled directly through the fixture, so no search has to run
 * before results can be asked for. Table-driven cases print their path, arguments or pattern on
 * failure, because many share one assertion.
 */
#include "regex_analysis/model/regex_tree.h"
#include "tool_session.h"

namespace qv::mcp::testing {
namespace {

using regex_analysis::model::RegexTree;
using regex_analysis::model::ResultLine;
using regex_analysis::model::SearchType;

TEST(SessionToolsTest, ListSessionsNamesEachSessionsFileAndTheActiveOne) {
  ToolSession f;
  // The fixture starts with one session of its own, which is why the later count is the number of
  // cases plus one.
  EXPECT_EQ(ToolSession::answer(tools::call_tool_by_name(f.state, "list_sessions", nullptr))["sessions"].size(), 1u);
  struct Case {
    std::optional<std::string> path;  // none: the file is not open
    std::string name;
  };
  // The name is the last path component: a trailing slash is ignored, so "/var/log/" gives "log".
  // Where no usable component is left, as with "/" or "logs/..", the whole path stands in. A
  // session whose file is not open reports an empty path and an empty name.
  const std::vector<Case> cases = {
      {"/var/log/app.log", "app.log"}, {"/var/log/", "log"}, {"/", "/"}, {"logs/..", "logs/.."}, {std::nullopt, ""}};
  std::map<std::string, Case> expected;
  for (size_t i = 0; i < cases.size(); ++i) {
    const std::string file_id = "file_" + std::to_string(i + 10);
    // The last case skips this step but still gets a session, so the listing has to cope with a
    // file id that nothing has opened.
    if (cases[i].path) f.open_file(file_id, *cases[i].path, "x\n");
    expected[f.sessions->lock_ignoring_poison()->create_session(file_id)] = cases[i];
  }
  // The map is ordered by session id, so this picks the smallest id as text, not necessarily the
  // session created first or last.
  const std::string active = expected.begin()->first;
  ASSERT_TRUE(tools::call_tool_by_name(f.state, "set_context", {{"session_id", active}}).ok());

  const nlohmann::json listed = ToolSession::answer(tools::call_tool_by_name(f.state, "list_sessions", nullptr));
  ASSERT_EQ(listed["sessions"].size(), cases.size() + 1);
  for (const nlohmann::json& entry : listed["sessions"]) {
    const std::string id = entry["session_id"];
    EXPECT_EQ(entry["active"], id == active) << id;
    // The fixture's own session has no entry in the expected map, so only its active flag is
    // checked, just above.
    if (id == f.session_id) continue;
    EXPECT_EQ(entry["file_path"], expected[id].path.value_or("")) << id;
    EXPECT_EQ(entry["filename"], expected[id].name) << id;
  }
}

TEST(SessionToolsTest, GetTreeShowsEveryNodeCompactUnlessAskedForTheFullForm) {
  ToolSession f;
  f.open_file("file_1", "/logs/a.log", "x\n");
  // Eighty characters is the longest pattern the compact form shows whole. One more, as in the
  // second node, and it is cut to eighty followed by an ellipsis.
  const std::string eighty(80, 'p');
  // Elements of a braced list are evaluated left to right, so the nodes are added in array order
  // and the ids can be compared directly with the root's children.
  const std::string node_ids[3] = {
      f.tree([&](RegexTree& t) { return t.add_node("root", eighty, "", SearchType::RipGrep).value(); }),
      f.tree([&](RegexTree& t) { return t.add_node("root", eighty + "q", "", SearchType::Pcre2).value(); }),
      f.tree([&](RegexTree& t) {
        // Each é takes two bytes in UTF-8, so this pattern is 50 characters but 100 bytes. It must
        // come back uncut, which shows that the limit counts characters; a byte limit of 80 would
        // shorten it.
        std::string wide;
        for (int i = 0; i < 50; ++i) wide += "é";
        return t.add_node("root", wide, "", SearchType::Pcre2).value();
      })};
  // Only a JSON false selects the full form. The string "false" and the number 0 are not booleans,
  // so they leave the compact default in place.
  for (const nlohmann::json& compact_arg : {nlohmann::json(true), nlohmann::json("false"), nlohmann::json(0)}) {
    const nlohmann::json tree = ToolSession::answer(f.call("get_tree", {{"compact", compact_arg}}));
    EXPECT_EQ(tree["compact"], true);
    EXPECT_EQ(tree["filename"], "a.log");
    EXPECT_EQ(tree["root_id"], "root");
    ASSERT_EQ(tree["nodes"].size(), 4u);
    EXPECT_EQ(tree["nodes"][0]["parent_id"], nullptr);
    EXPECT_EQ(tree["nodes"][0]["children"], nlohmann::json(node_ids));
    EXPECT_FALSE(tree["nodes"][1].contains("search_type"));
    EXPECT_EQ(tree["nodes"][1]["pattern"], eighty);
    EXPECT_EQ(tree["nodes"][2]["pattern"], eighty + "…");
    EXPECT_EQ(tree["nodes"][3]["pattern"].get<std::string>().size(), 100u);
  }
  const nlohmann::json full = ToolSession::answer(f.call("get_tree", {{"compact", false}}));
  EXPECT_EQ(full["compact"], false);
  EXPECT_EQ(full["nodes"][2]["pattern"], eighty + "q");
  EXPECT_EQ(full["nodes"][1]["search_type"], "ripGrep");
  EXPECT_EQ(full["nodes"][1]["enabled"], true);
  EXPECT_EQ(full["nodes"][1]["results_on_disk"], false);
  EXPECT_EQ(full["nodes"][1]["state"], "idle");
  EXPECT_EQ(f.call("get_tree", {{"session_id", "ra_9"}}).error(), "Session 'ra_9' not found");
}

TEST(SessionToolsTest, GetResultsPagesTheNodesView) {
  ToolSession f;
  const std::string node_id = f.tree([](RegexTree& t) {
    std::string id = t.add_node("root", "x", "", SearchType::Pcre2).value();
    std::vector<ResultLine> rows;
    for (uint64_t i = 0; i < 5; ++i) {
      ResultLine::Parts row;
      row.line_number = qv::LineNumber(i * 10);
      row.display_text = "row " + std::to_string(i);
      row.captures = {"", "c" + std::to_string(i)};
      // Only the first row has a scoped capture; it comes back under named_captures with its
      // dotted key unchanged.
      if (i == 0) row.scoped_captures = {{"b.id", "7"}};
      rows.push_back(std::move(row));
    }
    t.find_node(id)->results = std::move(rows);
    return id;
  });
  // The offset and limit are those the answer echoes after defaults are applied. In every case
  // next_offset is the offset, capped at the total of 5, plus the rows returned, and has_more says
  // whether that is still below 5. Offset 1 with limit 2 gives 3 and true; offset 9 gives 5 and
  // false.
  struct Page {
    nlohmann::json args;
    uint64_t offset, limit;
    size_t rows;
    bool has_more;
    uint64_t next_offset;
  };
  // Adding this limit to offset 4 would wrap around to 3 in 64 bits, so the page end cannot come
  // from a plain sum. The expected answer is the one remaining row.
  const uint64_t huge = UINT64_MAX;
  // A limit of 0 is honoured and returns no rows, while -1 and 2.0 are not unsigned integers and
  // fall back to the defaults of 50 and 0.
  for (const Page& p : std::vector<Page>{
           {nlohmann::json::object(), 0, 50, 5, false, 5},
           {{{"offset", 1}, {"limit", 2}}, 1, 2, 2, true, 3},
           {{{"offset", 9}}, 9, 50, 0, false, 5},
           {{{"limit", 0}, {"offset", 2}}, 2, 0, 0, true, 2},
           {{{"limit", -1}, {"offset", 2.0}}, 0, 50, 5, false, 5},
           {{{"limit", huge}, {"offset", 4}}, 4, huge, 1, false, 5},
           {{{"limit", huge}, {"offset", huge}}, huge, huge, 0, false, 5},
       }) {
    nlohmann::json args = p.args;
    args["node_id"] = node_id;
    const nlohmann::json page = ToolSession::answer(f.call("get_results", args));
    EXPECT_EQ(page["total"], 5) << p.args;
    EXPECT_EQ(page["offset"], p.offset) << p.args;
    EXPECT_EQ(page["limit"], p.limit) << p.args;
    EXPECT_EQ(page["results"].size(), p.rows) << p.args;
    EXPECT_EQ(page["has_more"], p.has_more) << p.args;
    EXPECT_EQ(page["next_offset"], p.next_offset) << p.args;
  }
  const nlohmann::json first = ToolSession::answer(f.call("get_results", {{"node_id", node_id}, {"limit", 1}}));
  // The stored empty whole match comes back as the display text.
  EXPECT_EQ(first["results"][0],
            nlohmann::json::parse(
                R"({"captures":["row 0","c0"],"line_number":0,"named_captures":{"b.id":"7"},"text":"row 0"})"));

  // A node id of the wrong type is reported as missing, not as unknown.
  EXPECT_EQ(f.call("get_results", {{"node_id", 3}}).error(), "Missing node_id");
  EXPECT_EQ(f.call("get_results", {{"node_id", "node_404"}}).error(), "Node 'node_404' not found");
  // The length counts bytes: the dash takes three, so these 48 characters fill exactly 50.
  EXPECT_EQ(f.call("get_results", {{"node_id", "root"}}).error().substr(0, 50),
            "Root is the file-loader — it has no result rows.");
}

TEST(SessionToolsTest, GetNodeStatsDescribesTheNodesSettings) {
  ToolSession f;
  const std::string node_id = f.tree([](RegexTree& t) {
    std::string id = t.add_node("root", "a(b)", "$1", SearchType::RipGrepPcre2).value();
    t.find_node(id)->summary = "label";
    // Two blank rows are enough to make result_count 2.
    t.find_node(id)->results = {ResultLine{}, ResultLine{}};
    return id;
  });
  nlohmann::json stats = ToolSession::answer(f.call("get_node_stats", {{"node_id", node_id}}));
  // The whole object is compared, so adding, renaming or dropping a field in the answer fails
  // here.
  EXPECT_EQ(stats, nlohmann::json::parse(R"j({"enabled":true,"extra_patterns":[],"node_id":")j" + node_id +
                                         R"j(","on_disk":false,"pattern":"a(b)","replacement":"$1","result_count":2,
      "search_type":"ripGrepPcre2","session_id":")j" +
                                         f.session_id + R"j(","summary":"label",
      "tip_extra_patterns":"No extra expressions yet. Use update_node(extra_patterns=[...]) to add them."})j"));
  f.tree([&](RegexTree& t) { return t.find_node(node_id)->extra_patterns = {"c"}; });
  stats = ToolSession::answer(f.call("get_node_stats", {{"node_id", node_id}}));
  EXPECT_EQ(stats["extra_patterns"], nlohmann::json({"c"}));
  // The tip changes from how to add a first expression to how to append more once the list is not
  // empty.
  EXPECT_EQ(stats["tip_extra_patterns"].get<std::string>().substr(0, 15), "To append more:");
  // Unlike get_results, this tool accepts the root node.
  EXPECT_EQ(ToolSession::answer(f.call("get_node_stats", {{"node_id", "root"}}))["node_id"], "root");
  EXPECT_EQ(f.call("get_node_stats").error(), "Missing node_id");
}

TEST(SessionToolsTest, TestRegexCountsMatchesAndWarnsAboutCommonPitfalls) {
  ToolSession f;
  const std::string kNoCaptures = "CRITICAL — no capture groups";
  const std::string kNonCapturing = "(?:...) is explicitly NON-CAPTURING";
  const std::string kRepeated = "Repeated capturing group detected";
  const std::string kNewlines = "One or more test lines contain embedded newlines.";
  struct Case {
    std::string pattern;
    std::vector<std::string> lines;
    uint64_t matches;
    size_t captures;
    std::vector<std::string> names;
    std::vector<std::string> warnings;  // each warning's opening words
    std::string tip_start;
  };
  // A non-capturing group earns its own warning on top of the one for having no captures. A
  // counted repeat such as {2} is treated like +, and that warning appears even when nothing
  // matches. The dollar sign does not match before a carriage return, so "abc\r" yields 0. The
  // newline warning shows for (a.b), where the dot stops at the line break, but not once (?s) lets
  // it match.
  for (const Case& c : std::vector<Case>{
           {"foo", {"a foo b", "bar"}, 1, 0, {}, {kNoCaptures}, "Pattern matched some"},
           {"(?:ab)+", {"ab"}, 1, 0, {}, {kNoCaptures, kNonCapturing}, "Pattern matched all"},
           {R"((\w+=\S+)+)", {"a=1"}, 1, 1, {}, {kRepeated}, "Pattern matched all"},
           {R"((?P<k>\w+)=(?P<v>\d+))", {"x=1"}, 1, 2, {"k", "v"}, {}, "Pattern matched all"},
           {"(abc)$", {"abc\r"}, 0, 1, {}, {}, "Pattern matched 0"},
           {"(a.b)", {"a\nb"}, 0, 1, {}, {kNewlines}, "Pattern matched 0"},
           {"(?s)(a.b)", {"a\nb"}, 1, 1, {}, {}, "Pattern matched all"},
           {"(ab){2}", {"x"}, 0, 1, {}, {kRepeated}, "Pattern matched 0"},
       }) {
    // The leading number is not a string and must be skipped: total_lines is expected to equal the
    // count of the string lines alone.
    nlohmann::json lines = nlohmann::json::array({1});
    for (const std::string& line : c.lines) lines.push_back(line);
    const nlohmann::json answer = ToolSession::answer(
        tools::call_tool_by_name(f.state, "test_regex", {{"pattern", c.pattern}, {"lines", lines}}));
    EXPECT_EQ(answer["pattern"], c.pattern);
    EXPECT_EQ(answer["total_lines"], c.lines.size()) << c.pattern;
    EXPECT_EQ(answer["match_count"], c.matches) << c.pattern;
    EXPECT_EQ(answer["capture_count"], c.captures) << c.pattern;
    EXPECT_EQ(answer["named_captures"], nlohmann::json(c.names)) << c.pattern;
    // This has to stop the test on a mismatch, since the loop below indexes the answer's warnings
    // by the expected count.
    ASSERT_EQ(answer["warnings"].size(), c.warnings.size()) << c.pattern << answer["warnings"];
    for (size_t i = 0; i < c.warnings.size(); ++i) {
      EXPECT_EQ(answer["warnings"][i].get<std::string>().substr(0, c.warnings[i].size()), c.warnings[i]) << c.pattern;
    }
    EXPECT_EQ(answer["tip"].get<std::string>().substr(0, c.tip_start.size()), c.tip_start) << c.pattern;
  }
  struct Refusal {
    nlohmann::json args;
    std::string error;
  };
  // Lines holding only non-strings are refused just like an empty list. Lookahead is rejected as
  // an invalid pattern, and 100,000 nested groups must come back as an ordinary error naming the
  // limit of 250.
  for (const Refusal& r : std::vector<Refusal>{
           {nullptr, "Missing pattern"},
           {{{"pattern", "a"}, {"lines", {1, true}}},
            "Provide at least one sample line in the 'lines' array, e.g. "
            "{\"pattern\": \"foo\", \"lines\": [\"the quick foo jumped\"]}"},
           {{{"pattern", "a(?=b)"}, {"lines", {"ab"}}}, "Invalid regex pattern: "},
           {{{"pattern", std::string(100'000, '(') + "a" + std::string(100'000, ')')}, {"lines", {"a"}}},
            "Invalid regex pattern: groups nest deeper than 250 levels"},
       }) {
    const auto outcome = tools::call_tool_by_name(f.state, "test_regex", r.args);
    ASSERT_FALSE(outcome.ok()) << r.args;
    EXPECT_EQ(outcome.error().substr(0, r.error.size()), r.error) << r.args;
  }
}

}  // namespace
}  // namespace qv::mcp::testing
