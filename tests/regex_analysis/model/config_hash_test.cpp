/*
 * Pins the canonical text that JSON is turned into, and which parts of a regex tree its
 * configuration hash takes in. The hash test works on one growing tree: it takes a hash, changes
 * something and compares with the hash before, so its steps rely on their order.
 */
#include "regex_analysis/model/config_hash.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

using namespace qv::regex_analysis::model;

std::string canonical(const nlohmann::ordered_json& value) {
  std::string out;
  canonicalize_json(value, out);
  return out;
}

TEST(CanonicalText, SortsKeysBytewiseAndKeepsTrailingCommas) {
  nlohmann::ordered_json value;
  value["nodes"] = nlohmann::ordered_json::array({{{"id", "root"}, {"children", nlohmann::ordered_json::array()}}});
  value["macros"] = nlohmann::ordered_json::object();
  EXPECT_EQ(canonical(value), "{macros:{},nodes:[{children:[],id:\"root\",},],}");
  // Bytewise order puts "Z" (0x5A) before "a" (0x61), and "a" before the longer "ab". ordered_json
  // keeps insertion order, so the sorting has to come from canonicalize_json.
  EXPECT_EQ(canonical(nlohmann::ordered_json::parse(R"({"b":1,"ab":2,"a":3,"Z":4})")), "{Z:4,a:3,ab:2,b:1,}");
  EXPECT_EQ(canonical(nlohmann::ordered_json::parse(R"([1,2])")), "[1,2,]");
  // Keys are written bare, even one holding a quote, while string values are quoted and escaped.
  EXPECT_EQ(canonical(nlohmann::ordered_json::parse(R"({"k\"q":"v\"q","n":null,"f":1.5,"t":true})")),
            "{f:1.5,k\"q:\"v\\\"q\",n:null,t:true,}");
}

TEST(ConfigHash, CoversConfigurationButNotRunValues) {
  RegexTree tree;
  const uint64_t fresh = config_hash(tree);
  EXPECT_EQ(config_hash(RegexTree()), fresh);

  auto node_id = tree.add_node("root", "error", "", SearchType::Pcre2);
  ASSERT_TRUE(node_id.ok());
  const uint64_t with_node = config_hash(tree);
  EXPECT_NE(with_node, fresh);

  RegexNode& node = tree.nodes.at(*node_id);
  node.state = NodeState::Running;
  node.results = {ResultLine{}};
  ++node.results_revision;
  node.capture_max_text["0"] = "wide";
  node.disk_results.emplace();
  node.report_generated = ReportGeneratedState{};
  tree.session_file_path = "/tmp/s.qvfilter";
  tree.variables.set("mapped", "1");  // a mapping variable
  EXPECT_EQ(config_hash(tree), with_node);

  node.search_pattern = "warn";
  EXPECT_NE(config_hash(tree), with_node);
  // Putting the old pattern back must bring the old hash back: it follows the present content, not
  // the number of edits.
  node.search_pattern = "error";
  EXPECT_EQ(config_hash(tree), with_node);

  node.table_config.emplace();
  const uint64_t with_table = config_hash(tree);
  // Column widths count as configuration, unlike the run values set above.
  node.table_config->view_state.emplace().column_widths = {40};
  EXPECT_NE(config_hash(tree), with_table);

  const uint64_t before_macro = config_hash(tree);
  tree.regex_macros["ip"] = "\\d+";
  EXPECT_NE(config_hash(tree), before_macro);
  const uint64_t before_variable = config_hash(tree);
  tree.variables.set_user("host", "a");
  EXPECT_NE(config_hash(tree), before_variable);
}

}  // namespace
