#include "app/commands.h"
#include "app/dispatcher.h"
#include "app/launch_config.h"
#include "app/startup.h"
#include "regex_analysis/commands/session_access.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

using qv::app::Dispatcher;

// The chart commands through the real table: arguments read by the table, answers as JSON.
class ChartCommandsTest : public ::testing::Test {
 protected:
  qv::app::StateRegistry states = qv::app::shared_states(std::make_shared<qv::app::LaunchConfig>());
  Dispatcher dispatcher{qv::app::all_commands(), states, [](std::function<void()> task) { task(); }};
  std::string session = states.get<qv::regex_analysis::commands::SessionRegistry>()->lock().value()->create_session("f");

  std::string call(std::string_view name, const std::string& args) {
    std::optional<qv::Result<std::string>> answer;
    dispatcher.dispatch(name, args, nullptr, [&](qv::Result<std::string> r) { answer.emplace(std::move(r)); });
    if (!answer) return "no answer";
    return answer->ok() ? "ok " + answer->value() : "error " + answer->error();
  }
  std::string with_session(const std::string& rest) { return R"({"sessionId":")" + session + "\"," + rest + "}"; }
};

TEST_F(ChartCommandsTest, AddConfigureAndFetch) {
  EXPECT_EQ(call("ra_add_graph_node", with_session(R"("parentId":"root","chartType":"boxPlot","summary":null)")),
            R"(ok "node_1")");
  EXPECT_EQ(call("ra_get_graph_data", with_session(R"("nodeId":"node_1")")),
            R"(ok {"type":"graphError","message":"No Y axis configured"})");
  EXPECT_EQ(call("ra_set_graph_config",
                 with_session(R"("nodeId":"node_1","config":{"chartType":"bar","xAxis":{"captureRef":"1"},"extra":1})")),
            "ok null");
  EXPECT_EQ(call("ra_get_graph_data", with_session(R"("nodeId":"node_1")")),
            R"(ok {"type":"categoricalBar","categories":[],"series":[{"label":"Count","values":[]}]})");
  EXPECT_EQ(call("ra_get_graph_data", R"({"sessionId":"ra_9","nodeId":"node_1"})"), "error Session 'ra_9' not found");
}

TEST_F(ChartCommandsTest, MalformedSettingsAreRefusedBeforeTheCommandRuns) {
  const std::string refused = call("ra_add_graph_node", with_session(R"("parentId":"root","chartType":"pie")"));
  EXPECT_EQ(refused.rfind("error invalid args `chartType` for command `ra_add_graph_node`: unknown variant `pie`", 0), 0u)
      << refused;
  const std::string no_type = call("ra_set_graph_config", with_session(R"("nodeId":"root","config":{"title":"t"})"));
  EXPECT_NE(no_type.find("invalid args `config`"), std::string::npos) << no_type;
  EXPECT_NE(no_type.find("missing field `chartType`"), std::string::npos) << no_type;
  const std::string no_ref =
      call("ra_set_graph_config", with_session(R"("nodeId":"root","config":{"chartType":"line","yAxes":[{}]})"));
  EXPECT_NE(no_ref.find("missing field `captureRef`"), std::string::npos) << no_ref;
}

}  // namespace
