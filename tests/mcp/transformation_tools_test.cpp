/*
 * Drives the transformation tools through the server's REST route and compares three views of the
 * outcome: the reply, the actions stored in the session's tree, and the rows a later run produces.
 * The tests cover how request parameters map onto stored ones, which error each bad request gets,
 * the full path from adding an action to seeing it in results, and what an edit keeps. Actions are
 * configuration only, so the test that looks at rows must run the node after each change before it
 * expects new text.
 */
#include "file_model/buffer_manager.h"
#include "regex_analysis/model/regex_tree.h"
#include "support/scoped.h"
#include "tool_refusal.h"
#include "tool_server_fixture.h"

#include <regex>

namespace qv::mcp::testing {
namespace {

using regex_analysis::model::ActionParams;
using regex_analysis::model::ActionType;
using regex_analysis::model::MappingAction;
using regex_analysis::model::NodeKind;
using regex_analysis::model::RegexTree;

class TransformationToolsTest : public ToolServerFixture {
 protected:
  // Returns a copy taken under the session lock, so it doesn't follow later edits. The node must
  // exist, as the lookup's result is used directly.
  std::vector<MappingAction> actions_of(const std::string& node_id) {
    return tree([&](RegexTree& t) { return t.find_node(node_id)->mapping_actions; });
  }
  // The ids of the node's actions, in list order, as list_transformations shows them.
  std::vector<std::string> listed_ids(const std::string& node_id) {
    std::vector<std::string> ids;
    // Needs a node the server knows: the reply is const, and a const JSON lookup must not be given
    // a key that is absent.
    const Reply listed = call("list_transformations", {{"node_id", node_id}});
    for (const auto& action : listed.body["actions"]) ids.push_back(action["action_id"]);
    return ids;
  }
  std::vector<std::string> result_texts(const std::string& node_id) {
    std::vector<std::string> texts;
    // These are the rows of the node's last run, whatever has been done to its actions since.
    const Reply page = call("get_results", {{"node_id", node_id}});
    for (const auto& row : page.body["results"]) texts.push_back(row["text"]);
    return texts;
  }
  // ASSERT_EQ in a helper returns from the helper alone: a run that fails is reported, but the
  // calling test carries on with its next line.
  void run(const std::string& node_id) { ASSERT_EQ(run_to_end({{"node_id", node_id}})["status"], "done"); }
};

// Starts with ". " because it is appended right after the quoted name in the error. The refusals
// are compared as whole strings, so the order of the types matters too. bitSelect is accepted as a
// type, as a case below shows, but isn't in this list.
const std::string kValidTypes =
    ". Valid types: foregroundColor, backgroundColor, replace, toUpper, toLower, trim, prefix, postfix, insert, "
    "subStr, padLeft, padRight, split, dec2Hex, hex2Dec, dec2Bin, bin2Dec, hex2Bin, bin2Hex, oct2Dec, dec2Oct, "
    "hexToFloat, floatToHex, leftShift, rightShift, bitwiseAnd, bitwiseOr, bitwiseNot, bitField, signExtend, "
    "popcount, swapEndian, abs, numberFormat, mathExpr, timeDelta, runningSum, runningMin, runningMax, "
    "cyclesToTime, parity, assignLocalVar, assignGlobalVar, macro, resetToMatch, duplicate, compareSelect, lookup";

TEST_F(TransformationToolsTest, ParamsArriveAsTheirTypesReadThem) {
  const std::string node = add_search("root", R"(id=(?P<id>\d+) ms=(\d+))");
  // One request and what it must store. expected changes a default ActionParams, so a case names
  // just the fields that should differ, and a parameter that lands in an unexpected field fails
  // the comparison.
  struct Case {
    std::string type;
    nlohmann::json params;  // null: no params key at all
    std::function<void(ActionParams&)> expected;
    ActionType stored_type;
  };
  // Many cases pair a key that counts with one that must leave no trace. The colour's text is
  // dropped, delimiter wins over text for split, and thousands and absMode win over format. A
  // negative start and the fractional-typed 8.0 are passed over, leaving the defaults. bitSelect
  // turns a start and a length into a first and last bit: start 24 with length 5 stores amount 24
  // + 5 - 1 = 28. Numbers can be stored as text, as 255 becomes "255". An array in place of the
  // params object sets nothing.
  const std::vector<Case> cases = {
      {"foregroundColor",
       {{"color", "#ff0000"}, {"text", "x"}},
       [](auto& p) { p.color = "#ff0000"; },
       ActionType::ForegroundColor},
      // A key of the wrong type is passed over for the next one.
      {"replace",
       {{"find", "a"}, {"replace", 5}, {"replace_with", "b"}},
       [](auto& p) { p.find = "a", p.replace_with = "b"; },
       ActionType::Replace},
      {"insert",
       {{"text", ","}, {"everyNth", 2}, {"position", 3}, {"direction", "Right"}},
       [](auto& p) { p.text = ",", p.every_nth = 2, p.direction = "Right"; },
       ActionType::Insert},
      {"subStr", {{"start", -1}, {"length", 2}}, [](auto& p) { p.length = 2; }, ActionType::SubStr},
      {"padLeft", nullptr, [](auto& p) { p.text = " "; }, ActionType::PadLeft},
      {"padRight", {{"amount", 8.0}, {"text", "0"}}, [](auto& p) { p.text = "0"; }, ActionType::PadRight},
      {"split",
       {{"delimiter", ";"}, {"text", ","}, {"fieldIndex", -2}},
       [](auto& p) { p.text = ";", p.amount = -2; },
       ActionType::Split},
      {"lookup", nullptr, [](auto& p) { p.format = "passthrough"; }, ActionType::Lookup},
      {"dec2Hex",
       {{"bit_width", 16}, {"outputBase", "hex"}, {"input_base", "dec"}},
       [](auto& p) { p.bit_width = 16, p.output_base = "hex", p.input_base = "dec"; },
       ActionType::Dec2Hex},
      {"bitSelect", {{"start", 24}, {"length", 5}}, [](auto& p) { p.start = 24, p.amount = 28; }, ActionType::BitField},
      {"bitwiseAnd", {{"amount", 255}}, [](auto& p) { p.text = "255"; }, ActionType::BitwiseAnd},
      {"numberFormat",
       {{"thousands", true}, {"format", "x"}, {"decimalPlaces", 2}},
       [](auto& p) { p.format = "thousands", p.amount = 2; },
       ActionType::NumberFormat},
      {"mathExpr",
       {{"expression", "$1*2"}, {"text", "no"}, {"bigint_mode", true}, {"capture_bases", "hex"}},
       [](auto& p) { p.text = "$1*2", p.bigint_mode = true, p.capture_bases = "hex"; },
       ActionType::MathExpr},
      {"timeDelta",
       {{"stateKey", "t"}, {"absMode", true}, {"format", "ms"}},
       [](auto& p) { p.var_name = "t", p.format = "abs"; },
       ActionType::TimeDelta},
      {"cyclesToTime",
       {{"freqMHz", 1000}, {"unit", "us"}},
       [](auto& p) { p.text = "1000", p.format = "us"; },
       ActionType::CyclesToTime},
      {"parity",
       {{"parityType", "even"}, {"inputFormat", "hex"}},
       [](auto& p) { p.direction = "even", p.input_base = "hex"; },
       ActionType::Parity},
      {"macro", {{"text", "m"}}, [](auto& p) { p.var_name = "m"; }, ActionType::Macro},
      {"duplicate", {{"copies", 2}}, [](auto& p) { p.amount = 2; }, ActionType::Duplicate},
      {"compareSelect",
       {{"operator", ">"}, {"value", 0}, {"trueOutput", "hi"}},
       [](auto& p) { p.condition_operator = ">", p.find = "hi"; },
       ActionType::CompareSelect},
      {"toUpper", {{"text", "x"}}, [](auto&) {}, ActionType::ToUpper},
      {"swapEndian", nlohmann::json::array({{{"amount", 4}}}), [](auto&) {}, ActionType::SwapEndian},
  };
  for (const Case& c : cases) {
    nlohmann::json args = {{"node_id", node}, {"action_type", c.type}, {"capture_ref", "$id"}};
    if (!c.params.is_null()) args["params"] = c.params;
    // Has to stop the test on failure: the action read next is the list's last, which would then
    // belong to the previous case.
    ASSERT_EQ(call("add_transformation", args).status, 200) << c.type;
    const MappingAction stored = actions_of(node).back();
    ActionParams expected;
    c.expected(expected);
    EXPECT_EQ(stored.params, expected) << c.type << " " << c.params;
    EXPECT_EQ(stored.action_type, c.stored_type) << c.type;
    // The pattern's first group is the one named id, so "$id" is resolved to 1 when the action is
    // stored, and the name itself isn't kept.
    EXPECT_EQ(stored.capture_group, 1u);
    EXPECT_EQ(stored.capture_ref, "1");
  }
}

TEST_F(TransformationToolsTest, RefusalsChangeNothingAndTellTheWindowNothing) {
  const std::string node = add_search("root", "(a)(b)");
  const std::string chart = add_search("root", "c");
  // The kind is set straight in the tree, giving the cases an existing node that is not a Search
  // node.
  tree([&](RegexTree& t) { return t.find_node(chart)->node_kind = NodeKind::Graph; });
  const auto add = [&](const std::string& reference) {
    return call("add_transformation", {{"node_id", node}, {"action_type", "prefix"}, {"capture_ref", reference}});
  };
  // Two actions are the least that give one at the top and another at the bottom, which the move
  // refusals need.
  ASSERT_EQ(add("1").status, 200);
  ASSERT_EQ(add("2").status, 200);
  const std::vector<std::string> ids = listed_ids(node);
  ASSERT_EQ(ids.size(), 2u);
  // Both snapshots are taken after the setup, because the adds above change the tree and send
  // events themselves.
  const auto before = tree([](RegexTree& t) { return t.to_session_data(); });
  const size_t events = sink_->events().size();
  const nlohmann::json first = {{"node_id", node}, {"action_id", ids[0]}};
  const nlohmann::json last = {{"node_id", node}, {"action_id", ids[1]}};
  // Works on a copy of the arguments. update() overwrites keys that are already there, which is
  // how the last case swaps the real node_id for node_404.
  const auto with = [](nlohmann::json args, const nlohmann::json& more) {
    args.update(more);
    return args;
  };
  // Several cases also fix the order of the checks. An unknown type together with the unknown
  // session ra_9 reports the type, so the type is judged first; with a valid type the session is
  // reported. Type names and directions are matched with their case, so "ToUpper" and "Up" are
  // refused. A node_id of the wrong JSON type, such as 7, counts as missing.
  for (const ToolRefusal& r : std::vector<ToolRefusal>{
           {"add_transformation", nlohmann::json::object(), "Missing node_id"},
           {"add_transformation", {{"node_id", node}, {"capture_ref", "1"}}, "Missing action_type"},
           {"add_transformation", {{"node_id", node}, {"action_type", "prefix"}}, "Missing capture_ref"},
           {"add_transformation",
            {{"node_id", node}, {"action_type", "crc"}, {"capture_ref", "1"}},
            "Unknown action_type 'crc'" + kValidTypes},
           {"add_transformation",
            {{"node_id", node}, {"action_type", "ToUpper"}, {"capture_ref", "1"}},
            "Unknown action_type 'ToUpper'" + kValidTypes},
           {"add_transformation",
            {{"node_id", node}, {"action_type", "conditional"}, {"capture_ref", "1"}, {"session_id", "ra_9"}},
            "Unknown action_type 'conditional'" + kValidTypes},
           {"add_transformation",
            {{"node_id", node}, {"action_type", "prefix"}, {"capture_ref", "1"}, {"session_id", "ra_9"}},
            "Session 'ra_9' not found"},
           {"add_transformation",
            {{"node_id", "node_404"}, {"action_type", "prefix"}, {"capture_ref", "1"}},
            "Node 'node_404' not found"},
           {"add_transformation",
            {{"node_id", chart}, {"action_type", "prefix"}, {"capture_ref", "1"}},
            "Node '" + chart +
                "' has kind 'Graph' — transformations only apply to Search nodes. Call get_tree to verify the correct "
                "node_id."},
           {"list_transformations", {{"node_id", 7}}, "Missing node_id"},
           {"move_transformation", {{"node_id", node}}, "Missing action_id"},
           {"move_transformation", first, "Missing direction (\"up\" or \"down\")"},
           {"move_transformation", with(first, {{"direction", "up"}}),
            "Action '" + ids[0] + "' is already at the top."},
           {"move_transformation", with(last, {{"direction", "down"}}),
            "Action '" + ids[1] + "' is already at the bottom."},
           {"move_transformation", with(last, {{"direction", "Up"}}),
            "Invalid direction 'Up'. Use \"up\" or \"down\"."},
           // The action is looked up before the direction is judged.
           {"move_transformation",
            {{"node_id", chart}, {"action_id", ids[0]}, {"direction", "sideways"}},
            "Action '" + ids[0] + "' not found on node '" + chart + "'"},
           {"edit_transformation", with(first, {{"action_type", "Dec2Hex"}, {"capture_ref", "2"}}),
            "Unknown action_type 'Dec2Hex'" + kValidTypes},
           {"edit_transformation",
            {{"node_id", node}, {"action_id", "act_1"}},
            "Action 'act_1' not found on node '" + node + "'"},
           {"remove_transformation", {{"action_id", ids[0]}}, "Missing node_id"},
           {"remove_transformation", with(first, {{"node_id", "node_404"}}), "Node 'node_404' not found"},
       }) {
    // error() gives "" unless the status is 400, so a call that succeeds or fails with another
    // status doesn't match either.
    EXPECT_EQ(call(r.tool, r.args).error(), r.error) << r.tool << " " << r.args;
  }
  // Comparing the whole session also catches a half-applied edit, such as the one that pairs a bad
  // action_type with a valid capture_ref.
  EXPECT_EQ(tree([](RegexTree& t) { return t.to_session_data(); }), before);
  EXPECT_EQ(sink_->events().size(), events);
}

TEST_F(TransformationToolsTest, AddListMoveEditAndRemoveShowInTheNextRunsResults) {
  qv::testing::ScopedTempDir dir;
  // Declared after dir, so it is destroyed first and the variable never outlives the directory it
  // points into.
  qv::testing::ScopedEnv cache{"HGT_QV_CACHE_DIR", (dir / "cache").string()};
  // The middle line doesn't match the pattern, so three lines give two rows.
  qv::testing::write_file(dir / "app.log", "req id=10 ms=5\nnoise\nreq id=7 ms=9\n");
  (*files_->lock())->insert(kFileId, file_model::BufferManager::open(kFileId, dir / "app.log").value());
  // Called directly because the add_search() helper takes no replacement. With "v=$id" the rows
  // read v=10 and v=7.
  const Reply search =
      call("add_search", {{"parent_id", "root"}, {"pattern", R"(id=(?P<id>\d+))"}, {"replacement", "v=$id"}});
  const std::string node = search.body["node_id"];
  run(node);
  ASSERT_EQ(result_texts(node), (std::vector<std::string>{"v=10", "v=7"}));

  const auto postfix = [&](const std::string& reference, const std::string& text) {
    return call(
        "add_transformation",
        {{"node_id", node}, {"action_type", "postfix"}, {"capture_ref", reference}, {"params", {{"text", text}}}});
  };
  // The reply is kept because its text contains the action id, which is known only after listing.
  // "$id" here and "1" below name the same group, so both actions work on the same value.
  const Reply first = postfix("$id", "a");
  ASSERT_EQ(first.status, 200) << first.body;
  ASSERT_EQ(postfix("1", "b").status, 200);
  const std::vector<std::string> ids = listed_ids(node);
  ASSERT_EQ(ids.size(), 2u);
  // The shape of a random (version 4) UUID: the third group starts with 4 and the fourth with 8,
  // 9, a or b.
  const std::regex uuid("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  EXPECT_TRUE(std::regex_match(ids[0], uuid) && std::regex_match(ids[1], uuid) && ids[0] != ids[1]) << ids[0];
  EXPECT_EQ(first.body["result"], "Transformation 'postfix' added to node '" + node +
                                      "' targeting capture group 1 (resolved from '$id'), action id=" + ids[0] +
                                      ". IMPORTANT: You must call run_search on node '" + node +
                                      "' for the transformation to be applied to the results.");
  // Parameters that aren't set are listed as null, not left out, and the text appears under both
  // expression and text.
  const auto listed = [&](const std::string& id, size_t index, const std::string& text) {
    return nlohmann::json({{"action_id", id},
                           {"action_type", "postfix"},
                           {"capture_ref", "1"},
                           {"index", index},
                           {"params",
                            {{"amount", nullptr},
                             {"bit_width", nullptr},
                             {"color", nullptr},
                             {"expression", text},
                             {"find", nullptr},
                             {"format", nullptr},
                             {"replace", nullptr},
                             {"text", text}}}});
  };
  // Key order doesn't matter in this comparison, but the order of the actions array does, and so
  // does each index.
  EXPECT_EQ(call("list_transformations", {{"node_id", node}}).body,
            nlohmann::json({{"action_count", 2},
                            {"actions", {listed(ids[0], 0, "a"), listed(ids[1], 1, "b")}},
                            {"node_id", node},
                            {"note", "Actions execute in index order (0 first). Output of each action feeds the next."},
                            {"session_id", session_id_}}));

  // Moves the action that appends "b" ahead of the one that appends "a".
  EXPECT_EQ(call("move_transformation", {{"node_id", node}, {"action_id", ids[1]}, {"direction", "up"}}).body["result"],
            "Action '" + ids[1] + "' moved up to index 0. Re-run the node to apply.");
  EXPECT_EQ(listed_ids(node), (std::vector<std::string>{ids[1], ids[0]}));
  // Edits the action that now comes second, turning its "a" into "c". Ids stay with their actions
  // when the order changes, so ids[0] still names it.
  EXPECT_EQ(call("edit_transformation", {{"node_id", node}, {"action_id", ids[0]}, {"params", {{"text", "c"}}}})
                .body["result"],
            "Action '" + ids[0] + "' on node '" + node + "' updated. Re-run the node to apply.");
  // Editing configures only: the rows stay those of the last run until the node runs again.
  EXPECT_EQ(result_texts(node), (std::vector<std::string>{"v=10", "v=7"}));
  run(node);
  // The moved action runs first: 10 becomes 10b, then the edited one makes it 10bc.
  EXPECT_EQ(result_texts(node), (std::vector<std::string>{"v=10bc", "v=7bc"}));

  // The reply names the type as it is stored, "Postfix", not as the request spelled it.
  EXPECT_EQ(call("remove_transformation", {{"node_id", node}, {"action_id", ids[1]}}).body["result"],
            "Action '" + ids[1] + "' (Postfix) removed from node '" + node + "'. Re-run to apply.");
  run(node);
  EXPECT_EQ(result_texts(node), (std::vector<std::string>{"v=10c", "v=7c"}));
  // Listing, fetching results and polling a run's status must not announce a change: one that did
  // would push the count past nine.
  size_t tree_changes = 0;
  for (const auto& [name, payload] : sink_->events()) tree_changes += name == "mcp://tree-changed" ? 1 : 0;
  // add_search, two adds, a move, an edit, a removal, and three runs.
  EXPECT_EQ(tree_changes, 9u);
}

TEST_F(TransformationToolsTest, AnEditSetsOnlyWhatItNamesAndTheTypesDefaults) {
  const std::string node = add_search("root", R"((?P<key>\w+)=(?P<value>\d+))");
  // Sets a parameter that holds a reference of its own. "$value" is the second group, so
  // lhsCaptureRef is stored as "2", just as capture_ref would be.
  ASSERT_EQ(call("add_transformation", {{"node_id", node},
                                        {"action_type", "padLeft"},
                                        {"capture_ref", "$key"},
                                        {"params", {{"amount", 8}, {"text", "0"}, {"lhsCaptureRef", "$value"}}}})
                .status,
            200);
  const std::string id = listed_ids(node).at(0);
  // Names a new type and nothing else. The amount and the second reference survive, while the text
  // "0" gives way to the new type's default of one space.
  ASSERT_EQ(call("edit_transformation", {{"node_id", node}, {"action_id", id}, {"action_type", "padRight"}}).status,
            200);
  MappingAction action = actions_of(node).at(0);
  EXPECT_EQ(action.action_type, ActionType::PadRight);
  EXPECT_EQ(action.params.amount, 8);
  EXPECT_EQ(action.params.text, " ");  // the type's default counts as given
  EXPECT_EQ(action.params.lhs_capture_ref, "2");

  // Only the name part of "$value.1" is resolved: value is group 2, so the reference is stored as
  // "2.1" and the group number as 2.
  ASSERT_EQ(call("edit_transformation",
                 {{"node_id", node}, {"action_id", id}, {"capture_ref", "$value.1"}, {"params", {{"amount", 3}}}})
                .status,
            200);
  // actions_of() hands out copies, so the action has to be fetched again to see the edit.
  action = actions_of(node).at(0);
  EXPECT_EQ(action.capture_ref, "2.1");
  EXPECT_EQ(action.capture_group, 2u);
  EXPECT_EQ(action.params.amount, 3);

  // An action the window made has no stored reference: it is listed by its group number.
  const std::string window_action =
      tree([&](RegexTree& t) { return t.add_action(node, 2, ActionType::ForegroundColor, {}).value(); });
  // The window's action was added last, so it sits at index 1, behind the edited one.
  EXPECT_EQ(call("list_transformations", {{"node_id", node}}).body["actions"][1]["capture_ref"], "2");
  EXPECT_EQ(call("remove_transformation", {{"node_id", node}, {"action_id", window_action}}).body["result"],
            "Action '" + window_action + "' (ForegroundColor) removed from node '" + node + "'. Re-run to apply.");
  // The root can be listed as well and reports zero actions instead of an error.
  EXPECT_EQ(call("list_transformations", {{"node_id", "root"}}).body["action_count"], 0);
}

}  // namespace
}  // namespace qv::mcp::testing
