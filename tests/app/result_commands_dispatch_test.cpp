#include "command_table_fixture.h"
#include "regex_analysis/commands/session_access.h"

namespace {

using qv::regex_analysis::commands::SessionRegistry;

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
    rows[1].display_text = "Hit";
    node.results = std::move(rows);
  }
  EXPECT_EQ(outcome(call("ra_get_results", R"({"sessionId":"ra_1","nodeId":"node_1","offset":1,"limit":9})")),
            R"(ok [{"lineNumber":0,"originalText":"Hit","displayText":"Hit","decorations":[],"captures":[],)"
            R"("captureStyles":{}}])");
  EXPECT_EQ(outcome(call("ra_get_result_count", R"({"sessionId":"ra_1","nodeId":"node_1"})")), "ok 2");
  EXPECT_EQ(outcome(call("ra_result_text_search",
                         R"({"sessionId":"ra_1","nodeId":"node_1","query":"hit","caseInsensitive":null})")),
            "ok [1]");
  EXPECT_EQ(outcome(call("ra_get_result_count", R"({"sessionId":"ra_2","nodeId":"node_1"})")),
            "error Session 'ra_2' not found");
  EXPECT_EQ(
      outcome(call("ra_get_results", R"({"sessionId":"ra_1","nodeId":"node_1","offset":0})")),
      "error invalid args `limit` for command `ra_get_results`: command ra_get_results missing required key limit");
  EXPECT_EQ(outcome(call("ra_update_table_view_state",
                         R"({"sessionId":"ra_1","nodeId":"node_1","viewState":{"sortColumn":null,"x":1}})")),
            "error Node is not in table result view");
  EXPECT_EQ(outcome(call("ra_set_table_column_widths", R"({"sessionId":"ra_1","nodeId":"node_1","widths":[1.5]})")),
            "error Node has no table configuration");
  EXPECT_EQ(outcome(call("ra_table_view_text_search", R"({"sessionId":"ra_1","nodeId":"node_1","query":"hit"})")),
            "ok []");
  EXPECT_EQ(outcome(call("ra_get_table_column_distinct_values",
                         R"({"sessionId":"ra_1","nodeId":"node_1","columnHeader":"A"})")),
            "error Node is not in table result view");
  EXPECT_EQ(outcome(call("ra_find_range_column_max_n",
                         R"({"sessionId":"ra_1","nodeId":"node_1","prefix":"a.","suffixes":[""],"maxStated":3})")),
            "ok 0");
}

}  // namespace
