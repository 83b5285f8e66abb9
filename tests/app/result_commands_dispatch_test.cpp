/*
 * Checks the commands that read, search and configure the result rows of a node, by sending JSON
 * arguments through the command table. The first test fills a node directly in the session
 * registry and compares full answers, including refusals for a missing key, an unknown session and
 * a node without a table. The second sends commands through a queue and looks at whether each
 * answer came from a runtime task or from the calling thread.
 */
#include "command_table_fixture.h"
#include "regex_analysis/model/session_access.h"

namespace {

using qv::regex_analysis::SessionRegistry;

// The analysis result commands through the real table and the states of start-up.
using ResultCommandsDispatch = qv::testing::CommandTableTest;

TEST_F(ResultCommandsDispatch, ArgumentsAndAnswers) {
  {
    auto sessions = dispatcher.states().get<SessionRegistry>()->lock();
    ASSERT_TRUE(sessions.ok());
    const std::string id = sessions.value()->create_session("file_1");
    auto& tree = sessions.value()->get_session_mut(id)->tree;
    auto& node = *tree.find_node(tree.add_node("root", "x", "", qv::regex_analysis::model::SearchType::Pcre2).value());
    std::vector<qv::regex_analysis::model::ResultLine> rows(2);
    // Row 0 stays empty, so the paging and search checks below must find row 1 and nothing else.
    rows[1].set_display_text("Hit");
    node.results = std::move(rows);
  }
  // The limit may reach past the end: offset 1 with limit 9 on two rows returns the single row
  // left.
  EXPECT_EQ(outcome(call("ra_get_results", R"({"sessionId":"ra_1","nodeId":"node_1","offset":1,"limit":9})")),
            R"(ok [{"lineNumber":0,"originalText":"Hit","displayText":"Hit","decorations":[],"captures":[],)"
            R"("captureStyles":{}}])");
  EXPECT_EQ(outcome(call("ra_get_result_count", R"({"sessionId":"ra_1","nodeId":"node_1"})")), "ok 2");
  // A null caseInsensitive ignores case, since "hit" finds "Hit". The answer lists row indexes,
  // not line numbers, which are 0 here.
  EXPECT_EQ(outcome(call("ra_result_text_search",
                         R"({"sessionId":"ra_1","nodeId":"node_1","query":"hit","caseInsensitive":null})")),
            "ok [1]");
  EXPECT_EQ(outcome(call("ra_get_result_count", R"({"sessionId":"ra_2","nodeId":"node_1"})")),
            "error Session 'ra_2' not found");
  EXPECT_EQ(
      outcome(call("ra_get_results", R"({"sessionId":"ra_1","nodeId":"node_1","offset":0})")),
      "error invalid args `limit` for command `ra_get_results`: command ra_get_results missing required key limit");
  // The null sortColumn and the unknown key x both pass the argument reader, so the refusal comes
  // from the state of the node.
  EXPECT_EQ(outcome(call("ra_update_table_view_state",
                         R"({"sessionId":"ra_1","nodeId":"node_1","viewState":{"sortColumn":null,"x":1}})")),
            "error Node is not in table result view");
  // A fractional width is accepted as an argument; the call fails only because the node has no
  // table.
  EXPECT_EQ(outcome(call("ra_set_table_column_widths", R"({"sessionId":"ra_1","nodeId":"node_1","widths":[1.5]})")),
            "error Node has no table configuration");
  // Unlike the table commands around it, this search answers a node without a table view with an
  // empty list, not an error.
  EXPECT_EQ(outcome(call("ra_table_view_text_search", R"({"sessionId":"ra_1","nodeId":"node_1","query":"hit"})")),
            "ok []");
  EXPECT_EQ(outcome(call("ra_get_table_column_distinct_values",
                         R"({"sessionId":"ra_1","nodeId":"node_1","columnHeader":"A"})")),
            "error Node is not in table result view");
  // With no matching column the largest number found is 0, although maxStated is 3.
  EXPECT_EQ(outcome(call("ra_find_range_column_max_n",
                         R"({"sessionId":"ra_1","nodeId":"node_1","prefix":"a.","suffixes":[""],"maxStated":3})")),
            "ok 0");
}

// Reading and sorting rows can take long: those commands answer from a task of the async runtime,
// while the widths, which only store a list, answer on the calling thread.
TEST(ResultCommandsRun, RowReadsAnswerFromARuntimeTaskWidthsAtOnce) {
  qv::testing::QueuedCommands commands;
  const std::string session =
      commands.dispatcher.states().get<SessionRegistry>()->lock().value()->create_session("file_1");
  // Each extra piece brings its own leading comma, so an empty string still gives valid JSON.
  const auto args = [&](const std::string& more) {
    return R"({"sessionId":")" + session + R"(","nodeId":"root")" + more + "}";
  };
  const std::pair<std::string_view, std::string> reads[] = {{"ra_get_results", R"(,"offset":0,"limit":5)"},
                                                            {"ra_get_result_count", ""},
                                                            {"ra_table_view_text_search", R"(,"query":"x")"},
                                                            {"ra_update_table_view_state", R"(,"viewState":{})"}};
  for (const auto& [name, more] : reads) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(commands.send(name, args(more)).from_task);
  }
  const auto widths = commands.send("ra_set_table_column_widths", args(R"(,"widths":[])"));
  // This error comes from the command's own look at the node, so the arguments were accepted and
  // the command really ran on the calling thread.
  EXPECT_EQ(widths.answer, "error Node has no table configuration");
  EXPECT_FALSE(widths.from_task);
}

}  // namespace
