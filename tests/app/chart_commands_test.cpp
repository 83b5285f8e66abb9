/*
 * Calls the chart and transformation commands by name with JSON text and compares their answers as
 * text starting with "ok" or "error". Each test works on a session created directly in the
 * registry, whose id is put in front of the other arguments. Steps within a test build on one
 * another: later calls use the node, action and macro names that earlier ones set up. Settings
 * refused while the arguments are read show up as "invalid args", unlike errors of the command
 * itself.
 */
#include "command_table_fixture.h"
#include "regex_analysis/model/session_access.h"

namespace {

// The chart and transformation commands through the real table: arguments read by the table, answers as JSON.
class ChartAndTransformationCommandsTest : public qv::testing::CommandTableTest {
 protected:
  // The base fixture is constructed first, so the dispatcher is ready here. The result of lock()
  // is a temporary and is gone once the id is stored, before a test makes its first call.
  std::string session =
      dispatcher.states().get<qv::regex_analysis::SessionRegistry>()->lock().value()->create_session("f");

  // Hides the base method of the same name; the qualified call is needed, as a plain one would
  // recurse.
  std::string call(std::string_view name, const std::string& args) {
    return outcome(CommandTableTest::call(name, args));
  }
  // A comma always follows the id, so `rest` must not be empty. Commands that need only the
  // session get a dummy member such as "x":0.
  std::string with_session(const std::string& rest) { return R"({"sessionId":")" + session + "\"," + rest + "}"; }
};

TEST_F(ChartAndTransformationCommandsTest, AddConfigureAndFetch) {
  EXPECT_EQ(call("ra_add_graph_node", with_session(R"("parentId":"root","chartType":"boxPlot","summary":null)")),
            R"(ok "node_1")");
  // A chart that is not configured yet is a successful answer of type graphError; the call itself
  // does not fail.
  EXPECT_EQ(call("ra_get_graph_data", with_session(R"("nodeId":"node_1")")),
            R"(ok {"type":"graphError","message":"No Y axis configured"})");
  // The config turns the box plot into a bar chart, and its unknown member "extra" is ignored.
  EXPECT_EQ(
      call("ra_set_graph_config",
           with_session(R"("nodeId":"node_1","config":{"chartType":"bar","xAxis":{"captureRef":"1"},"extra":1})")),
      "ok null");
  // No Y axis was given, yet a bar chart answers with a single series labelled Count.
  EXPECT_EQ(call("ra_get_graph_data", with_session(R"("nodeId":"node_1")")),
            R"(ok {"type":"categoricalBar","categories":[],"series":[{"label":"Count","values":[]}]})");
  EXPECT_EQ(call("ra_get_graph_data", R"({"sessionId":"ra_9","nodeId":"node_1"})"), "error Session 'ra_9' not found");
}

TEST_F(ChartAndTransformationCommandsTest, MalformedSettingsAreRefusedBeforeTheCommandRuns) {
  const std::string refused = call("ra_add_graph_node", with_session(R"("parentId":"root","chartType":"pie")"));
  // rfind with position 0 matches only at the start, so this checks the prefix and leaves the rest
  // of the message open.
  EXPECT_EQ(refused.rfind("error invalid args `chartType` for command `ra_add_graph_node`: unknown variant `pie`", 0),
            0u)
      << refused;
  const std::string no_type = call("ra_set_graph_config", with_session(R"("nodeId":"root","config":{"title":"t"})"));
  EXPECT_NE(no_type.find("invalid args `config`"), std::string::npos) << no_type;
  EXPECT_NE(no_type.find("missing field `chartType`"), std::string::npos) << no_type;
  // An incomplete element deep inside the config is enough to refuse the whole call.
  const std::string no_ref =
      call("ra_set_graph_config", with_session(R"("nodeId":"root","config":{"chartType":"line","yAxes":[{}]})"));
  EXPECT_NE(no_ref.find("missing field `captureRef`"), std::string::npos) << no_ref;
}

TEST_F(ChartAndTransformationCommandsTest, TransformationsAndMacros) {
  // A null captureRef and an unknown parameter are both accepted, and ids are handed out in order.
  EXPECT_EQ(call("ra_add_action", with_session(R"("nodeId":"root","captureGroup":2,"captureRef":null,)"
                                               R"("actionType":"padLeft","params":{"amount":4,"unknown":1})")),
            R"(ok "act_1")");
  EXPECT_EQ(call("ra_add_action", with_session(R"("nodeId":"root","captureGroup":0,"captureRef":"host",)"
                                               R"("actionType":"toUpper","params":{})")),
            R"(ok "act_2")");
  EXPECT_EQ(call("ra_move_action", with_session(R"("actionId":"act_2","direction":-1)")), "ok null");
  // Updating a macro that does not exist still answers ok but creates nothing, as the empty name
  // list shows. The same call takes effect once the macro has been added.
  EXPECT_EQ(
      call("ra_update_macro",
           with_session(R"("name":"m","actions":[{"id":"act_9","captureGroup":1,"actionType":"trim","params":{}}])")),
      "ok null");
  EXPECT_EQ(call("ra_get_macro_names", with_session("\"x\":0")), "ok []");
  EXPECT_EQ(call("ra_add_macro", with_session(R"("name":"m")")), "ok null");
  EXPECT_EQ(
      call("ra_update_macro",
           with_session(R"("name":"m","actions":[{"id":"act_9","captureGroup":1,"actionType":"trim","params":{}}])")),
      "ok null");
  // The action keeps the id it was given, and the absent captureRef stays absent.
  EXPECT_EQ(call("ra_get_macros", with_session("\"x\":0")),
            R"(ok [{"name":"m","actions":[{"id":"act_9","captureGroup":1,"actionType":"trim","params":{}}]}])");
  const std::string bad_type = call("ra_add_action", with_session(R"("nodeId":"root","captureGroup":0,)"
                                                                  R"("actionType":"explode","params":{})"));
  EXPECT_EQ(bad_type.rfind("error invalid args `actionType` for command `ra_add_action`: unknown variant `explode`", 0),
            0u)
      << bad_type;
  // Whole lists must bring their own ids, whereas ra_add_action assigns one.
  const std::string no_id = call("ra_set_actions", with_session(R"("nodeId":"root","actions":[{"captureGroup":1,)"
                                                                R"("actionType":"trim","params":{}}])"));
  EXPECT_NE(no_id.find("missing field `id`"), std::string::npos) << no_id;
  EXPECT_EQ(call("ra_delete_action", R"({"sessionId":"ra_9","actionId":"act_1"})"), "error Session 'ra_9' not found");
}

}  // namespace
