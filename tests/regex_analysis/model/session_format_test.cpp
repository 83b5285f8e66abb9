/*
 * Pins down the session file format and the rules for loading it. sample_tree builds a richly
 * filled tree, to_session_data and write_session_file turn it into text, and read_session_file
 * followed by load_from_session_data takes the way back. Syntax and field errors are reported by
 * the reading step, broken tree structure by the loading step, which must then leave the target
 * tree as it was. A golden file fixes the exact bytes, and small handwritten JSON texts cover
 * defaults, omissions, errors and id numbering.
 */
#include "regex_analysis/model/session_format.h"

#include "regex_analysis/model/regex_tree.h"
#include "support/scoped.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace qv::regex_analysis::model;
using qv::regex_analysis::disk_results::DiskResults;
using qv::testing::read_file;
using qv::testing::write_file;

// QV_FIXTURES_DIR must be defined by the build as a string literal, otherwise this does not
// compile.
const std::string kGoldenPath = std::string(QV_FIXTURES_DIR) + "/regex_analysis/session.qvfilter";

// Makes an action with an id chosen by the caller, for lists that are filled directly instead of
// through add_action. It has no capture_ref.
MappingAction action(std::string id, size_t group, ActionType type, ActionParams params = {}) {
  return MappingAction{std::move(id), group, std::nullopt, type, std::move(params)};
}

// A tree that uses every record and most optional keys.
RegexTree sample_tree() {
  RegexTree tree;
  tree.session_id = "ra_1";
  // The first node added to a new tree becomes node_1, and later tests look it up under that name.
  const std::string search = tree.add_node("root", "(?<host>\\w+) (\\d+)", "$host", SearchType::Pcre2).value();
  TableConfig table;
  table.table_name = "Hosts";
  // Count is addressed by group number and has no sort type, so one column has the optional key
  // and the other does without it.
  table.columns = {{"Host", "host", ColumnSortType::String}, {"Count", "2", std::nullopt}};
  TableViewState view;
  view.sort_column = "Count";
  view.sort_descending = true;
  view.column_filters["Host"] = {"alpha", "b\u00e9ta"};
  view.column_pattern_filters["Count"] = ColumnPatternFilter{"^[0-9]+$"};
  // A fraction, a very large value and one without an exact binary form: number formatting that
  // changed for any of them would change the golden bytes.
  view.column_widths = {120.5, 1e21, 0.1};
  table.view_state = view;
  table.sub_row_mode = true;
  (void)tree.update_node(search, NodeUpdate{"(?<host>\\w+) (\\d+)",
                                            {"b=(\\d+)"},
                                            "$host",
                                            {"$a.1 / \"q\"\t"},
                                            SearchType::RipGrep,
                                            NodeResultView::Table,
                                            table,
                                            "Hosts by count"});
  ActionParams colour;
  colour.color = "#ff0000";
  (void)tree.add_action(search, 1, ActionType::ForegroundColor, colour);
  ActionParams condition;
  condition.condition_mode = "numeric";
  condition.condition_operator = ">";
  condition.condition_value = "10";
  condition.condition_else_enabled = true;
  ActionParams pad;
  // A negative amount and, on the next line, a start of zero: both are set values and must not be
  // mistaken for absent ones.
  pad.amount = -4;
  pad.start = 0;
  // The high number sits in a nested list, which does not push the id counter up on loading, as
  // the act_40 case further down shows.
  condition.true_actions = std::vector<MappingAction>{action("act_900", 2, ActionType::PadLeft, pad)};
  // Set to an empty list rather than left alone, so the file has to tell an empty branch from a
  // missing one.
  condition.false_actions = std::vector<MappingAction>{};
  condition.bigint_mode = false;
  (void)tree.add_action(search, 2, ActionType::Conditional, condition);
  // add_action was given only a group number, so the reference is put on the stored action
  // afterwards. back() is the conditional action just added.
  tree.find_node(search)->mapping_actions.back().capture_ref = "a.1";

  const std::string child = tree.add_node(search, "err", "", SearchType::Pcre2).value();
  RegexNode& c = *tree.find_node(child);
  // A range that is present but has neither end. It is written as an empty object and must come
  // back as present, not as missing.
  c.range = NodeRange{};
  c.window = NodeWindow{"BEGIN", "", 2, std::nullopt};
  c.context = NodeContext{1, 2, true, " | "};
  c.enabled = false;

  const std::string graph = tree.add_node(search, "", "", SearchType::Pcre2).value();
  RegexNode& g = *tree.find_node(graph);
  // The node was added like a search node and is turned into a graph by hand, so its kind and its
  // view both have to be set.
  g.node_kind = NodeKind::Graph;
  g.result_view = NodeResultView::Graph;
  // Only the start is given, which covers a range with one open end next to the empty one above.
  g.range = NodeRange{5, std::nullopt};
  GraphConfig chart;
  chart.chart_type = GraphChartType::Heatmap2D;
  chart.title = "Load";
  chart.x_axis = GraphAxisConfig{"1", "Time"};
  chart.y_axes = {{"2", std::nullopt}};
  chart.bin_count = 20;
  chart.log_scale_y = true;
  g.graph_config = chart;

  const std::string report = tree.add_report("root", "Weekly").value();
  RegexNode& r = *tree.find_node(report);
  r.pdf_page_size = "A4";
  r.pdf_margin_top_mm = 10;
  r.pdf_margin_right_mm = 0;
  // 255 is the largest margin the reader accepts; ReadErrors shows 256 being refused as out of
  // range for u8.
  r.pdf_margin_bottom_mm = 255;
  r.pdf_margin_left_mm = 12;
  r.pdf_line_spacing = 1.25;
  (void)tree.set_generated_auto_save(r.children[1], true, "{name}-{date}.pdf");

  (void)tree.ensure_llm_history_node("/home/user/.quorvane");
  (void)tree.add_marker(search, 3, "first hit");
  MarkerEntry marker = tree.add_marker(child, 0, std::nullopt).value();
  // marker is a copy of what add_marker returned, so the line text is set on the entry in the tree
  // itself.
  tree.markers.back().line_text = "a line";
  (void)marker;

  tree.macros["upper"] = ActionMacro{"upper", {action("act_500", 1, ActionType::ToUpper)}};
  tree.regex_macros["num"] = "\\d+";
  // A user variable is saved even though its name has the same form as the computed one below,
  // which is left out. What decides is how the variable was set, not how it is spelled.
  tree.variables.set_user("%g:limit%", "10");
  tree.variables.set("%g:computed%", "not saved");
  tree.session_file_path = "/home/user/sessions/hosts.qvfilter";

  // Run values that a saved file never shows.
  RegexNode& s = *tree.find_node(search);
  s.state = NodeState::Success;
  s.capture_max_text["1"] = "longest";
  s.results = {ResultLine{}};
  return tree;
}

std::string saved_text(const RegexTree& tree) {
  auto text = write_session_file(tree.to_session_data());
  // EXPECT is used because an ASSERT cannot return from a function with a result. After a failed
  // write the caller goes on with an empty string.
  EXPECT_TRUE(text.ok()) << text.error();
  return text.value_or("");
}

TEST(SessionFormat, GoldenFileIsByteExact) {
  const std::string text = saved_text(sample_tree());
  // With the variable set, to whatever value, the golden file is overwritten before it is read, so
  // the comparison below then checks the text against itself. Only a run without it tests the
  // format.
  if (std::getenv("QV_UPDATE_GOLDEN")) write_file(kGoldenPath, text);
  EXPECT_EQ(text, read_file(kGoldenPath));
}

TEST(SessionFormat, SaveLoadSaveGivesIdenticalBytes) {
  const std::string golden = read_file(kGoldenPath);
  auto data = read_session_file(golden);
  ASSERT_TRUE(data.ok()) << data.error();
  RegexTree loaded;
  ASSERT_TRUE(loaded.load_from_session_data(std::move(data).value()).ok());
  // Loading must lose nothing that the writer would put out, including key order and number
  // formatting, or the second save would differ.
  EXPECT_EQ(saved_text(loaded), golden);

  // Everything configured comes back; runs are gone.
  const RegexTree original = sample_tree();
  EXPECT_EQ(loaded.nodes.size(), original.nodes.size());
  for (const auto& [id, node] : original.nodes) {
    const RegexNode* back = loaded.find_node(id);
    ASSERT_TRUE(back) << id;
    EXPECT_EQ(back->state, NodeState::Idle);
    EXPECT_TRUE(back->results.empty());
    EXPECT_TRUE(back->capture_max_text.empty());
    TreeNodeView expected = TreeNodeView::from(node, 0);
    // State and longest captures belong to a run and are not restored, so they are reset in the
    // expected view. The remaining fields can then be compared as one record.
    expected.state = NodeState::Idle;
    expected.capture_max_text.clear();
    EXPECT_EQ(TreeNodeView::from(*back, 0), expected) << id;
  }
  EXPECT_EQ(loaded.markers, original.markers);
  EXPECT_EQ(loaded.macros, original.macros);
  EXPECT_EQ(loaded.regex_macros, original.regex_macros);
  EXPECT_EQ(loaded.session_file_path, original.session_file_path);
  // Just the user variable is left: sample_tree also set a computed one, which was not saved.
  EXPECT_EQ(loaded.variables.size(), 1u);
  EXPECT_EQ(loaded.variables.find("%g:limit%")->value, "10");
  // The counter is not among the checks on the file itself; here it must end up where the original
  // stood, so that new ids go on from the same number.
  EXPECT_EQ(loaded.next_id, original.next_id);
}

// A node record with only the required keys, plus `extra` members.
std::string minimal_node(const std::string& id, const std::string& extra = "", const std::string& actions = "[]",
                         const std::string& children = "[]") {
  // extra is pasted right before the closing brace and so must bring its own leading comma. It may
  // also repeat a key that is already there, which is how the duplicate field case is made. The
  // record claims success and four results, values that a load is not meant to trust for the run
  // state.
  return R"({"id":")" + id +
         R"(","summary":"","searchPattern":"","replacePattern":"","searchType":"pcre2",)"
         R"("state":"success","resultCount":4,"children":)" +
         children + R"(,"mappingActions":)" + actions + extra + "}";
}

qv::Result<SessionData> read(const std::string& text) { return read_session_file(text); }

TEST(SessionFormat, OmissionRules) {
  RegexTree tree;
  const std::string id = tree.add_node("root", "a", "", SearchType::Pcre2).value();
  (void)tree.add_action(id, 0, ActionType::Trim, {});
  tree.find_node(id)->range = NodeRange{};
  const std::string text = saved_text(tree);
  const size_t root_parent = text.find("\"parentId\": null");
  ASSERT_NE(root_parent, std::string::npos);
  // The root's parentId is the one null allowed in the file. The search resumes 16 characters on,
  // the length of the matched text, and must find no other.
  EXPECT_EQ(text.find("null", root_parent + 16), std::string::npos);
  // Members that are unset, empty or false leave no key behind. Empty params and an empty range
  // are different: the checks after the loop want them written as {}.
  for (const char* key :
       {"extraPatterns", "tableConfig", "mcpCreated", "captureMaxText", "subRowMode", "sessionFilePath"}) {
    EXPECT_EQ(text.find(key), std::string::npos) << key;
  }
  EXPECT_NE(text.find("\"params\": {}"), std::string::npos);
  EXPECT_NE(text.find("\"range\": {}"), std::string::npos);

  tree.find_node(id)->mcp_created = true;
  tree.find_node(id)->mapping_actions.clear();
  // An empty action list is still written, unlike the other empty lists. The closing brace in the
  // expected text also fixes mcpCreated as the node's last key.
  EXPECT_NE(saved_text(tree).find("\"mappingActions\": [],\n      \"mcpCreated\": true\n    }"), std::string::npos);
}

TEST(SessionFormat, ReadDefaultsAndSkipsUnknownKeys) {
  // The unknown keys hold nested values that must be skipped whole, and mappingActions2 begins
  // like a known key, so a match on the prefix alone would go wrong.
  auto data = read(R"({"nodes":[)" + minimal_node("node_1", R"(,"future":{"x":[1,2]},"mappingActions2":0)") +
                   R"(],"later":true})");
  ASSERT_TRUE(data.ok()) << data.error();
  const TreeNodeView& node = data->nodes[0];
  EXPECT_EQ(node.node_kind, NodeKind::Search);
  EXPECT_EQ(node.result_view, NodeResultView::Text);
  EXPECT_TRUE(node.enabled);
  EXPECT_FALSE(node.results_on_disk);
  EXPECT_FALSE(node.parent_id);
  EXPECT_TRUE(data->macros.empty());
  EXPECT_TRUE(data->markers.empty());

  // For optional fields null reads the same as a missing key. That does not hold for plain fields:
  // ReadErrors expects enabled with null to be refused.
  auto with_nulls =
      read(R"({"nodes":[)" + minimal_node("node_1", R"(,"parentId":null,"tableConfig":null,"pdfMarginTopMm":null)") +
           R"(],"sessionFilePath":null})");
  ASSERT_TRUE(with_nulls.ok()) << with_nulls.error();
  EXPECT_FALSE(with_nulls->session_file_path);

  auto params = read(R"({"nodes":[)" +
                     minimal_node("node_1", "",
                                  R"([{"id":"act_2","captureGroup":1,"actionType":"trim",)"
                                  R"("params":{"text":null,"unknown":1}}])") +
                     "]}");
  ASSERT_TRUE(params.ok()) << params.error();
  // A null text and an unknown key leave no trace, so the parameters equal a default object.
  EXPECT_EQ(params->nodes[0].mapping_actions[0].params, ActionParams{});
}

TEST(SessionFormat, ReadErrors) {
  struct Case {
    std::string text;
    std::string error_start;
  };
  std::string without_children = minimal_node("node_1");
  // 14 is the length of the removed text, including its trailing comma, so the JSON stays well
  // formed and only the field is missing.
  without_children.replace(without_children.find(R"("children":[],)"), 14, "");
  const Case cases[] = {
      {R"({"macros":{}})", "missing field `nodes`"},
      {R"({"nodes":[)" + without_children + "]}", "missing field `children`"},
      {R"({"nodes":[{"id":"root","summary":"","searchPattern":"","replacePattern":"","searchType":"pcre2",)"
       R"("state":"idle","resultCount":0,"children":[]}]})",
       "missing field `mappingActions`"},
      {R"({"nodes":[{"id":"root","summary":"","searchPattern":"","replacePattern":"","searchType":"pcre2",)"
       R"("resultCount":0,"children":[],"mappingActions":[]}]})",
       "missing field `state`"},
      {R"({"nodes":[{"id":"root","summary":"","searchPattern":"","replacePattern":"","searchType":"pcre2",)"
       R"("state":"idle","children":[],"mappingActions":[]}]})",
       "missing field `resultCount`"},
      {R"({"nodes":[)" + minimal_node("node_1", R"(,"id":"node_2")") + "]}", "duplicate field `id`"},
      {R"({"nodes":[)" + minimal_node("node_1", R"(,"enabled":null)") + "]}", "invalid type: null, expected a boolean"},
      {R"({"nodes":[)" + minimal_node("node_1", R"(,"pdfMarginTopMm":256)") + "]}",
       "invalid value: integer `256`, expected u8"},
      {R"({"nodes":[)" + minimal_node("node_1", R"(,"nodeKind":"folder")") + "]}", "unknown variant `folder`"},
      {R"({"nodes":[)" + minimal_node("node_1", R"(,"range":{"startLine":-1})") + "]}",
       "invalid value: integer `-1`, expected u64"},
      {R"({"nodes":[],"markers":[{"id":"mk_1","nodeId":"root"}]})", "missing field `lineIndex`"},
      {R"({"nodes":[)", "EOF while parsing"},
  };
  for (const Case& c : cases) {
    auto data = read(c.text);
    ASSERT_FALSE(data.ok()) << c.text;
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // test. The rest of the message, such as the position, may vary.
    EXPECT_EQ(data.error().rfind(c.error_start, 0), 0u) << data.error();
    EXPECT_NE(data.error().find(" at line 1 column "), std::string::npos) << data.error();
  }
}

qv::Status load(RegexTree& tree, const std::string& text) {
  auto data = read(text);
  // A text that cannot be read never reaches the tree; the reader's error is passed on as the
  // status.
  if (!data.ok()) return std::move(data).take_error();
  return tree.load_from_session_data(std::move(data).value());
}

std::string action_json(const std::string& id, const std::string& params = "{}") {
  return R"({"id":")" + id + R"(","captureGroup":0,"actionType":"trim","params":)" + params + "}";
}

TEST(SessionFormat, IdCounterContinuesAfterLargestNumber) {
  const std::string nested = R"({"trueActions":[)" + action_json("act_40") + "]}";
  const std::string nodes =
      minimal_node("node_7") + "," + minimal_node("node_3", "", "[" + action_json("act_12", nested) + "]");
  RegexTree tree;
  ASSERT_TRUE(
      load(tree, R"({"nodes":[)" + nodes + R"(],"markers":[{"id":"mk_30","nodeId":"node_7","lineIndex":0}]})").ok());
  // The marker's 30 is the largest number counted, so the next id is 31. act_40 lies inside
  // another action's parameters and is not counted.
  EXPECT_EQ(tree.next_id, 31u);
  ASSERT_TRUE(
      load(tree, R"({"nodes":[)" + nodes + R"(],"markers":[{"id":"mk_x","nodeId":"node_7","lineIndex":0}]})").ok());
  // mk_x has no number and is ignored, which leaves act_12 as the largest and 13 as the next.
  EXPECT_EQ(tree.next_id, 13u);
  const std::string odd_actions =
      "[" + action_json("act_+8") + "," + action_json("act_-9") + "," + action_json("act_4294967296") + "]";
  ASSERT_TRUE(load(tree, R"({"nodes":[)" + minimal_node("node_2", "", odd_actions) + "]}").ok());
  // act_+8 counts as 8, giving 9. act_-9 is ignored, and so is 4294967296, which is one more than
  // 32 bits can hold.
  EXPECT_EQ(tree.next_id, 9u);

  // The last number leaves none to hand out: the tree refuses to make ids instead of reusing one.
  ASSERT_TRUE(load(tree, R"({"nodes":[],"markers":[{"id":"mk_4294967295","nodeId":"root","lineIndex":0}]})").ok());
  EXPECT_FALSE(tree.add_node("root", "", "", SearchType::Pcre2).ok());
}

TEST(SessionFormat, EmptyNodeListGivesAFreshRoot) {
  // Starts from a filled tree to show that the load clears the old nodes and markers and sets the
  // counter back to 1.
  RegexTree tree = sample_tree();
  ASSERT_TRUE(load(tree, R"({"nodes":[]})").ok());
  ASSERT_EQ(tree.nodes.size(), 1u);
  EXPECT_EQ(tree.find_node("root")->summary, "Root File");
  EXPECT_TRUE(tree.find_node("root")->children.empty());
  EXPECT_TRUE(tree.markers.empty());
  EXPECT_EQ(tree.next_id, 1u);
  EXPECT_EQ(tree.variables.find("%g:limit%")->value, "10");  // user variables the file does not name stay
  EXPECT_FALSE(tree.variables.find("%g:computed%"));
}

TEST(SessionFormat, LoadRefusesMalformedTreesAndLeavesTheTreeUnchanged) {
  // Ends right after the children key, so each case adds its own list and the closing brace.
  const std::string root_with =
      R"({"id":"root","summary":"","searchPattern":"","replacePattern":"",)"
      R"("searchType":"pcre2","state":"idle","resultCount":0,"mappingActions":[],"children":)";
  // In order: an id of the wrong form, a sign in the number, a repeated node, a child listed
  // twice, a child with two parents, a malformed child id, the root as a child, a loop through
  // children and a loop through parentId. A plus sign is refused here for nodes, although act_+8
  // is accepted for actions.
  const std::string cases[] = {
      minimal_node("../etc"),
      minimal_node("node_+9"),
      minimal_node("node_1") + "," + minimal_node("node_1"),
      root_with + R"(["node_1","node_1"]})" + "," + minimal_node("node_1"),
      root_with + R"(["node_1"]})" + "," + minimal_node("node_2", "", "[]", R"(["node_1"])"),
      root_with + R"(["../x"]})",
      minimal_node("node_1", "", "[]", R"(["root"])"),
      minimal_node("node_1", "", "[]", R"(["node_2"])") + "," + minimal_node("node_2", "", "[]", R"(["node_1"])"),
      minimal_node("node_1", R"(,"parentId":"node_2")") + "," + minimal_node("node_2", R"(,"parentId":"node_1")"),
  };
  const RegexTree before = sample_tree();
  for (const std::string& nodes : cases) {
    RegexTree tree = sample_tree();
    // The macro is valid by itself. If the loader stored it before checking the nodes, it would
    // show up in the saved text compared below.
    auto data = read(R"({"nodes":[)" + nodes + R"(],"regexMacros":{"new":"x"}})");
    // These texts must pass the reader, since the faults are in the tree structure and only the
    // load looks for them.
    ASSERT_TRUE(data.ok()) << data.error();
    qv::Status status = tree.load_from_session_data(std::move(data).value());
    ASSERT_FALSE(status.ok()) << nodes;
    EXPECT_EQ(status.error().rfind("Invalid session file: ", 0), 0u) << status.error();
    EXPECT_EQ(saved_text(tree), saved_text(before)) << nodes;
    EXPECT_EQ(tree.find_node("node_1")->state, NodeState::Success);  // run values untouched too
  }
}

TEST(SessionFormat, TreeViewCarriesLiveValues) {
  RegexTree tree = sample_tree();
  RegexNode& node = *tree.find_node("node_1");
  node.disk_results = DiskResults{"a.jsonl", "a.idx", std::vector<size_t>{4, 2}, 9};
  std::vector<TreeNodeView> views = tree.get_tree_view();
  ASSERT_EQ(views[0].id, "root");
  EXPECT_EQ(views[1].id, "node_1");
  EXPECT_EQ(views[1].state, NodeState::Success);
  // The count is 2, matching the two entries in the disk record's vector, although the node also
  // holds one row in memory.
  EXPECT_EQ(views[1].result_count, 2u);
  EXPECT_TRUE(views[1].results_on_disk);
  EXPECT_EQ(views[1].capture_max_text.at("1"), "longest");
  // A function passed in replaces the count worked out from the node.
  EXPECT_EQ(tree.get_tree_view([](const RegexNode&) { return 7; })[1].result_count, 7u);

  // Saving the same tree keeps the flag for results on disk but resets count and state, unlike the
  // live view above.
  const SessionData saved = tree.to_session_data();
  EXPECT_TRUE(saved.nodes[1].results_on_disk);
  EXPECT_EQ(saved.nodes[1].result_count, 0u);
  EXPECT_EQ(saved.nodes[1].state, NodeState::Idle);

  auto compact = write_tree_view_compact(views);
  ASSERT_TRUE(compact.ok());
  // Here too the root's parentId is written as null. The compact form differs in having no line
  // breaks or spaces between tokens.
  EXPECT_EQ(compact->rfind(R"([{"id":"root","parentId":null,"summary":"Root File","searchPattern":"",)", 0), 0u);
  EXPECT_EQ(compact->find('\n'), std::string::npos);
  EXPECT_NE(compact->find(R"("captureMaxText":{"1":"longest"})"), std::string::npos);
}

TEST(SessionFormat, NonFiniteWidthsAndHistoryPaths) {
  RegexTree tree = sample_tree();
  // JSON has no NaN, so it is written as null and turned back into NaN on reading; the 2 beside it
  // keeps its place in the list.
  tree.find_node("node_1")->table_config->view_state->column_widths = {NAN, 2};
  const std::string text = saved_text(tree);
  EXPECT_NE(text.find("\"columnWidths\": [\n            null,"), std::string::npos);
  RegexTree loaded;
  ASSERT_TRUE(load(loaded, text).ok());
  EXPECT_TRUE(std::isnan(loaded.find_node("node_1")->table_config->view_state->column_widths[0]));

  // The byte 0xFF never occurs in UTF-8, so this path cannot be put into JSON text. The write has
  // to fail as a whole instead of saving a changed path.
  tree.find_node("node_1")->llm_history_path = std::filesystem::path("/tmp/\xFF.jsonl");
  auto refused = write_session_file(tree.to_session_data());
  ASSERT_FALSE(refused.ok());
  EXPECT_NE(refused.error().find("not valid UTF-8"), std::string::npos);
}

}  // namespace
