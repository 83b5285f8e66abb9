/*
 * Checks how chart nodes are added to a session's tree, given new settings and asked for their
 * data. Each test starts from a registry with one session, calls the commands with that registry
 * and the session's id, and reads the answered value or error text. What a command stored is then
 * checked on the node itself, through the tree. Refused calls are checked by their exact words,
 * and for the settings command also by the node staying as it was.
 */
#include "regex_analysis/commands/chart_node_commands.h"

#include <gtest/gtest.h>

namespace {

using namespace qv::regex_analysis::commands;
using qv::regex_analysis::SessionRegistry;
using qv::regex_analysis::model::GraphAxisConfig;
using qv::regex_analysis::model::GraphChartType;
using qv::regex_analysis::model::GraphConfig;
using qv::regex_analysis::model::NodeKind;
using qv::regex_analysis::model::NodeResultView;
using qv::regex_analysis::model::RegexTree;
using qv::regex_analysis::model::SearchType;

class GraphNodeCommands : public ::testing::Test {
 protected:
  SessionRegistry sessions;
  // Declared after the registry because it is made from it: members are initialised in the order
  // of their declaration.
  std::string session_id = sessions.lock().value()->create_session("file_1");

  // The lock is a temporary that ends with the return, so the reference is used after its release.
  // That suits these tests because a single thread works on the registry.
  RegexTree& tree() { return sessions.lock().value()->get_session_mut(session_id)->tree; }
};

TEST_F(GraphNodeCommands, AddNamesTheChartAndAppendsItToTheSearchNode) {
  const std::string search = tree().add_node("root", "a", "", SearchType::Pcre2).value();
  const std::string box =
      ra_add_graph_node(sessions, session_id, search, GraphChartType::BoxPlot, std::nullopt).value();
  const std::string latency = ra_add_graph_node(sessions, session_id, search, GraphChartType::Line, "Latency").value();
  const std::string unnamed = ra_add_graph_node(sessions, session_id, "root", GraphChartType::Heatmap2D, "").value();
  // The search took node_1, so the first chart gets the next number: searches and charts draw on
  // one counter in the order of the calls.
  EXPECT_EQ(box, "node_2");
  EXPECT_EQ(latency, "node_3");
  EXPECT_EQ(tree().find_node(search)->children, (std::vector<std::string>{box, latency}));
  const auto& node = *tree().find_node(box);
  EXPECT_EQ(node.summary, "Box Plot");
  EXPECT_EQ(node.node_kind, NodeKind::Graph);
  EXPECT_EQ(node.result_view, NodeResultView::Graph);
  EXPECT_EQ(node.parent_id, search);
  // Compares the whole settings value: a new chart holds its type and defaults for the rest, so an
  // axis filled in on adding would show here.
  GraphConfig only_type;
  only_type.chart_type = GraphChartType::BoxPlot;
  EXPECT_EQ(node.graph_config, only_type);
  EXPECT_EQ(tree().find_node(latency)->summary, "Latency");
  // An empty name is a name and is kept; the chart type's own name is used only when no name is
  // given, as for "Box Plot".
  EXPECT_EQ(tree().find_node(unnamed)->summary, "");
}

TEST_F(GraphNodeCommands, AddRefusesParentsThatAreNoSearchNodes) {
  const std::string chart = ra_add_graph_node(sessions, session_id, "root", GraphChartType::Bar, std::nullopt).value();
  const std::string report = tree().add_report("root", "r").value();
  // Both ids exist in the tree, so the refusal rests on the node's kind. The unknown id below gets
  // a different error.
  for (const std::string& parent : {chart, report}) {
    EXPECT_EQ(ra_add_graph_node(sessions, session_id, parent, GraphChartType::Bar, std::nullopt).error(),
              "Graph nodes can only be added under search nodes");
  }
  EXPECT_EQ(ra_add_graph_node(sessions, session_id, "nope", GraphChartType::Bar, std::nullopt).error(),
            "Parent node 'nope' not found");
  EXPECT_EQ(ra_add_graph_node(sessions, "ra_9", "root", GraphChartType::Bar, std::nullopt).error(),
            "Session 'ra_9' not found");
}

TEST_F(GraphNodeCommands, SetConfigRenamesAndReplacesTheSettings) {
  const std::string chart = ra_add_graph_node(sessions, session_id, "root", GraphChartType::Bar, "Mine").value();
  GraphConfig config;
  config.chart_type = GraphChartType::Histogram;
  // Nothing in this session yields "nowhere", yet the settings are accepted and stored as given.
  config.y_axes = {GraphAxisConfig{"nowhere", std::nullopt}};
  ASSERT_TRUE(ra_set_graph_config(sessions, session_id, chart, config).ok());
  // Settings without a title rename the chart after its new type, so the name "Mine" given on
  // adding is lost.
  EXPECT_EQ(tree().find_node(chart)->summary, "Histogram");
  EXPECT_EQ(tree().find_node(chart)->graph_config, config);
  // An empty title counts as a title: the summary becomes empty and does not fall back to
  // "Histogram".
  config.title = "";
  ASSERT_TRUE(ra_set_graph_config(sessions, session_id, chart, config).ok());
  EXPECT_EQ(tree().find_node(chart)->summary, "");

  // The same settings are refused for the root, and neither of the two things the command changes,
  // summary and settings, may be touched.
  const auto before = tree().find_node("root")->summary;
  EXPECT_EQ(ra_set_graph_config(sessions, session_id, "root", config).error(), "Node is not a graph node");
  EXPECT_EQ(tree().find_node("root")->summary, before);
  EXPECT_FALSE(tree().find_node("root")->graph_config);
  EXPECT_EQ(ra_set_graph_config(sessions, session_id, "node_77", config).error(), "Node 'node_77' not found");
}

TEST_F(GraphNodeCommands, DataOfAFreshChartAsksForItsAxes) {
  const std::string chart = ra_add_graph_node(sessions, session_id, "root", GraphChartType::Line, std::nullopt).value();
  const auto data = ra_get_graph_data(sessions, session_id, chart);
  ASSERT_TRUE(data.ok()) << data.error();
  // A chart without axes is no failed command: the answer is ok and carries a GraphError as its
  // value. An unknown session or a node that is no chart fails the command itself.
  EXPECT_EQ(std::get<GraphError>(*data).message, "No X axis configured");
  EXPECT_EQ(ra_get_graph_data(sessions, "ra_9", chart).error(), "Session 'ra_9' not found");
  EXPECT_EQ(ra_get_graph_data(sessions, session_id, "root").error(), "Node is not a graph node");
}

}  // namespace
