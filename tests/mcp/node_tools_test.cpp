/*
 * Exercises the tools that add, change, clone and delete nodes of a session's tree. A successful
 * call is checked three ways: by its answer text, by the node as the tree then holds it, and by
 * the number of events the window received. Refused calls go through expect_refusals, which
 * compares the tree's session data and the event count before and after the whole list. Several
 * tests run their calls in sequence on one node, so a step may depend on what an earlier one left.
 */
#include "regex_analysis/model/regex_tree.h"
#include "tool_refusal.h"
#include "tool_session.h"

namespace qv::mcp::testing {
namespace {

using regex_analysis::model::NodeContext;
using regex_analysis::model::NodeKind;
using regex_analysis::model::NodeRange;
using regex_analysis::model::NodeWindow;
using regex_analysis::model::RegexNode;
using regex_analysis::model::RegexTree;
using regex_analysis::model::SearchType;

// Each refusal answers its text, changes nothing and tells the window nothing.
void expect_refusals(ToolSession& f, const std::vector<ToolRefusal>& refusals) {
  // The comparison covers what to_session_data contains; a change to anything it leaves out would
  // not be noticed here.
  const auto before = f.tree([](RegexTree& t) { return t.to_session_data(); });
  const size_t events = f.sink->events().size();
  for (const ToolRefusal& r : refusals) {
    const auto outcome = f.call(r.tool, r.args);
    // A failed assertion returns from this helper and not from the test that called it, and it
    // also skips the two comparisons after the loop.
    ASSERT_FALSE(outcome.ok()) << r.tool << " " << r.args;
    EXPECT_EQ(outcome.error(), r.error) << r.tool << " " << r.args;
  }
  EXPECT_EQ(f.tree([](RegexTree& t) { return t.to_session_data(); }), before);
  EXPECT_EQ(f.sink->events().size(), events);
}

// Returns a copy taken inside f.tree, so a caller sees later changes only by asking again. The id
// must exist, because the result of find_node is dereferenced unchecked.
RegexNode node_of(ToolSession& f, const std::string& id) {
  return f.tree([&](RegexTree& t) { return *t.find_node(id); });
}

TEST(AddSearchToolTest, AddsAFlaggedChildWithTheGivenSettings) {
  ToolSession f;
  // Mixes good values with unusable ones. In the template, $host is the named first group and $2
  // the digits; in the second extra replacement, $b.id is the group named id in the first extra
  // pattern.
  const nlohmann::json added = ToolSession::answer(
      f.call("add_search", {{"parent_id", "root"},
                            {"pattern", R"((?P<host>\S+) took (\d+))"},
                            {"replacement", "$host in $2 ms costs $$5"},
                            {"summary", ""},
                            {"search_type", "RipGrep"},
                            {"extra_patterns", {"id=(?P<id>\\d+)", 4}},
                            {"extra_replacements", {"", "$b.id"}},
                            {"range", {{"start_line", -1}, {"end_line", 20}}},
                            {"window", {{"start_token", "BEGIN"}, {"lines_after_end", 5000000000}}}}));
  const std::string id = added["node_id"];
  EXPECT_EQ(added, nlohmann::json({{"message", "Search node created. Call run_search to execute."},
                                   {"node_id", id},
                                   {"parent_id", "root"},
                                   {"session_id", f.session_id}}));
  const RegexNode node = node_of(f, id);
  EXPECT_TRUE(node.mcp_created);
  // Asked for as "RipGrep" but stored as Pcre2; the child below asks for "ripGrepPcre2" and gets
  // RipGrepPcre2.
  EXPECT_EQ(node.search_type, SearchType::Pcre2);
  // The template is stored as written; $$ is not turned into a plain dollar sign at this point.
  EXPECT_EQ(node.replace_pattern, "$host in $2 ms costs $$5");
  // The number 4 among the extra patterns is dropped without an error.
  EXPECT_EQ(node.extra_patterns, std::vector<std::string>{"id=(?P<id>\\d+)"});
  // The empty string stays in the list, so the replacement after it keeps index 1.
  EXPECT_EQ(node.extra_replacements, (std::vector<std::string>{"", "$b.id"}));
  // A start_line of -1 is treated as not given, while the usable end_line of 20 is kept.
  EXPECT_EQ(node.range, (NodeRange{std::nullopt, 20}));
  // 5000000000 does not fit in 32 bits and is held at the maximum, 4294967295, where plain
  // truncation would have left 705032704.
  EXPECT_EQ(node.window, (NodeWindow{"BEGIN", "", std::nullopt, UINT32_MAX}));
  EXPECT_EQ(f.events_named("mcp://tree-changed"), 1u);

  // A child of the new node, by the shared context's session; no range or window from unusable values.
  ASSERT_TRUE(tools::call_tool_by_name(f.state, "set_context", {{"session_id", f.session_id}}).ok());
  // Calls the dispatcher directly and names no session, so the session comes from set_context. The
  // string "1" is not a line number, and a window without start_token is left out here, whereas
  // update_node refuses one.
  const nlohmann::json child = ToolSession::answer(tools::call_tool_by_name(f.state, "add_search",
                                                                            {{"parent_id", id},
                                                                             {"pattern", ""},
                                                                             {"search_type", "ripGrepPcre2"},
                                                                             {"range", {{"start_line", "1"}}},
                                                                             {"window", {{"end_token", "END"}}}}));
  EXPECT_EQ(child["session_id"], f.session_id);
  const RegexNode second = node_of(f, child["node_id"]);
  EXPECT_EQ(second.search_type, SearchType::RipGrepPcre2);
  EXPECT_FALSE(second.range || second.window);
  // The new node has to be listed by its parent as well, not just exist in the tree.
  EXPECT_EQ(node_of(f, id).children, std::vector<std::string>{child["node_id"]});
}

TEST(AddSearchToolTest, RefusesMissingArgumentsAndUnknownTokens) {
  ToolSession f;
  const std::string supported =
      ". Supported: $0 (whole match), $1..$N (positional), $name (named group from pattern), $a.N / $a.name / $b.N / "
      "$b.name (scoped: a=primary, b=extras[0], …), $N.M / $name.M (duplicate-slot M). Use $$ for a literal '$'. "
      "There is no $line / $file / $ts token.";
  // With empty arguments parent_id is reported first. With the pattern (a), $1 exists but $line
  // and $2 do not, and the unknown tokens are named in the order of the template. The index in
  // extra_replacements[1] counts from 0.
  expect_refusals(
      f,
      {
          {"add_search", nlohmann::json::object(), "Missing parent_id"},
          {"add_search", {{"parent_id", "root"}}, "Missing pattern"},
          {"add_search",
           {{"parent_id", "root"}, {"pattern", "(a)"}, {"replacement", "$line $1 $2"}},
           "Replacement template contains unknown token(s): $line, $2" + supported},
          {"add_search",
           {{"parent_id", "root"}, {"pattern", "a"}, {"extra_replacements", {"", "$zz"}}},
           "extra_replacements[1] contains unknown token(s): $zz. See `replacement` validation message for "
           "supported forms."},
          // The template is checked before the session is looked up.
          {"add_search",
           {{"parent_id", "root"}, {"pattern", "a"}, {"replacement", "$9"}, {"session_id", "ra_9"}},
           "Replacement template contains unknown token(s): $9" + supported},
          {"add_search", {{"parent_id", "root"}, {"pattern", "a"}, {"session_id", "ra_9"}}, "Session 'ra_9' not found"},
          {"add_search", {{"parent_id", "node_404"}, {"pattern", "a"}}, "Parent node 'node_404' not found"},
      });
}

TEST(UpdateNodeToolTest, AppliesEveryGivenSettingAndListsThem) {
  ToolSession f;
  const std::string id =
      f.tree([](RegexTree& t) { return t.add_node("root", "old", "", SearchType::RipGrep).value(); });
  // The answer lists the settings that were applied. "context" is not among those update_node
  // takes, so it is left out of the list and the node is unchanged in that respect.
  EXPECT_EQ(ToolSession::text(f.call("update_node", {{"node_id", id},
                                                     {"pattern", "(?P<a>x)"},
                                                     {"replacement", "$a"},
                                                     {"summary", "s"},
                                                     {"search_type", "RipGrep"},
                                                     {"extra_patterns", {"(?P<v>y)", 1}},
                                                     {"extra_replacements", {1, "$b.v"}},
                                                     {"range", {{"start_line", 50}, {"end_line", 10}}},
                                                     {"window", {{"start_token", "S"}, {"end_token", "E"}}},
                                                     {"context", {{"lines_before", 3}}}})),
            "Node '" + id +
                "' updated: pattern, replacement, summary, search_type, extra_patterns, extra_replacements, range, "
                "window. Re-run the node to apply changes.");
  const RegexNode node = node_of(f, id);
  EXPECT_EQ(node.search_pattern, "(?P<a>x)");
  // $a is a group of the pattern given in this same call; the node's earlier pattern, "old", has
  // no groups, so the template is checked against the new one.
  EXPECT_EQ(node.replace_pattern, "$a");
  EXPECT_EQ(node.search_type, SearchType::Pcre2);
  EXPECT_EQ(node.extra_patterns, std::vector<std::string>{"(?P<v>y)"});
  // The number 1 is dropped and the next entry moves up to index 0. $b.v is accepted here together
  // with the extra pattern that defines v, which is not so for the main replacement.
  EXPECT_EQ(node.extra_replacements, std::vector<std::string>{"$b.v"});
  // A range that runs backwards is stored as given, neither swapped nor refused.
  EXPECT_EQ(node.range, (NodeRange{50, 10}));
  EXPECT_EQ(node.window, (NodeWindow{"S", "E", std::nullopt, std::nullopt}));
  EXPECT_FALSE(node.context);

  // A range of any unusable value clears it, a null window clears that.
  for (const nlohmann::json& range : {nlohmann::json(nullptr), nlohmann::json::object(), nlohmann::json("1-5")}) {
    // Puts a range back before each value, so that every pass has something to clear.
    f.tree([&](RegexTree& t) { return t.find_node(id)->range = NodeRange{1, 2}; });
    EXPECT_EQ(ToolSession::text(f.call("update_node", {{"node_id", id}, {"range", range}})),
              "Node '" + id + "' updated: range. Re-run the node to apply changes.");
    EXPECT_FALSE(node_of(f, id).range) << range;
  }
  ASSERT_TRUE(f.call("update_node", {{"node_id", id}, {"window", nullptr}}).ok());
  EXPECT_FALSE(node_of(f, id).window);
}

TEST(UpdateNodeToolTest, ARefusedSettingLeavesTheNodeAsItWas) {
  ToolSession f;
  const std::string id = f.tree([](RegexTree& t) { return t.add_node("root", "(a)", "", SearchType::Pcre2).value(); });
  const std::string see = ". See add_search's replacement docs for supported forms.";
  // Several cases pair a bad setting with the valid pattern "abc"; the comparison in
  // expect_refusals shows that "abc" was not stored before the refusal. In the list 1, "ok", "$zz"
  // the number is dropped first, so the bad entry is reported at index 1 and not 2. A node that
  // does not exist is reported before the lack of anything to update.
  expect_refusals(f, {
                         {"update_node", {{"pattern", "x"}}, "Missing node_id"},
                         {"update_node", {{"node_id", "node_404"}, {"pattern", 3}}, "Node 'node_404' not found"},
                         {"update_node",
                          {{"node_id", id}, {"pattern", 3}},
                          "Nothing to update — provide at least one of: pattern, replacement, summary, search_type, "
                          "extra_patterns, extra_replacements, range, window"},
                         // The replacement is checked against the extra patterns the node had before the call.
                         {"update_node",
                          {{"node_id", id}, {"extra_patterns", {"(?P<v>y)"}}, {"replacement", "$b.v"}},
                          "replacement contains unknown token(s): $b.v" + see},
                         {"update_node",
                          {{"node_id", id}, {"pattern", "abc"}, {"extra_replacements", {1, "ok", "$zz"}}},
                          "extra_replacements[1] contains unknown token(s): $zz" + see},
                         {"update_node",
                          {{"node_id", id}, {"pattern", "abc"}, {"window", {{"end_token", "E"}}}},
                          "window object missing required field 'start_token'. Pass {window: null} to clear instead."},
                     });
  // The same two settings that were refused in one call succeed in two, provided the extra pattern
  // goes first: $b.v is known once the node holds it.
  EXPECT_TRUE(f.call("update_node", {{"node_id", id}, {"extra_patterns", {"(?P<v>y)"}}}).ok());
  EXPECT_TRUE(f.call("update_node", {{"node_id", id}, {"replacement", "$b.v"}}).ok());
}

TEST(NodeSettingToolsTest, EachSetsOneSettingAndLeavesTheRunStateAlone) {
  ToolSession f;
  const std::string id = f.tree([](RegexTree& t) {
    std::string node_id = t.add_node("root", "(a)", "", SearchType::Pcre2).value();
    // Set by hand, without a run, so that a tool which put the node back to another state would be
    // noticed in the loop.
    t.find_node(node_id)->state = regex_analysis::model::NodeState::Success;
    return node_id;
  });
  // Each step gives the arguments without node_id, the full answer, and a predicate for the node
  // after the call.
  struct Step {
    std::string tool;
    nlohmann::json args;
    std::string answer;
    std::function<bool(const RegexNode&)> holds;
  };
  const std::string range_text = "Range constraint updated for node '" + id + "'. Re-run to apply.";
  const std::string window_text = "Window constraint updated for node '" + id + "'. Re-run to apply.";
  const std::string context_text = "Context expansion updated for node '" + id + "'. Re-run to apply.";
  // The steps share one node and their order matters: clearing a replacement, range, window or
  // context proves something only because an earlier step had set it.
  for (const Step& s : std::vector<Step>{
           {"set_summary",
            {{"summary", ""}},
            "Summary updated for node '" + id + "'.",
            [](const RegexNode& n) { return n.summary.empty(); }},
           {"set_replacement",
            {{"replacement", "[$1]"}},
            "Replacement pattern updated for node '" + id + "'. Re-run the node to apply.",
            [](const RegexNode& n) { return n.replace_pattern == "[$1]"; }},
           {"set_replacement",
            {{"replacement", ""}},
            "Replacement pattern updated for node '" + id + "'. Re-run the node to apply.",
            [](const RegexNode& n) { return n.replace_pattern.empty(); }},
           {"set_node_range",
            {{"start_line", 50}, {"end_line", 10}},
            range_text,
            [](const RegexNode& n) {
              // As with update_node, a start after the end is accepted and kept. The next step
              // sends 5.0, which is not an integer, and ends with no range at all: a call replaces
              // the whole range and does not merge with the old one.
              return n.range == NodeRange{50, 10};
            }},
           {"set_node_range", {{"start_line", 5.0}}, range_text, [](const RegexNode& n) { return !n.range; }},
           {"set_node_range",
            {{"end_line", 9}},
            range_text,
            [](const RegexNode& n) {
              // Only the given end is set; the missing start stays open. The next step repeats
              // this end with clear set to true, and clear wins.
              return n.range == NodeRange{std::nullopt, 9};
            }},
           {"set_node_range",
            {{"end_line", 9}, {"clear", true}},
            range_text,
            [](const RegexNode& n) { return !n.range; }},
           {"set_node_window",
            {{"start_token", ""}, {"clear", false}, {"lines_before_start", 2}},
            window_text,
            [](const RegexNode& n) {
              // An empty start_token counts as given, so it passes where a missing one is refused.
              // A clear of false has no effect, and the count that was not sent stays unset.
              return n.window == NodeWindow{"", "", 2, std::nullopt};
            }},
           {"set_node_window", {{"clear", true}}, window_text, [](const RegexNode& n) { return !n.window; }},
           {"set_node_context",
            {{"lines_before", 2}, {"concatenate", true}, {"separator", " | "}},
            context_text,
            [](const RegexNode& n) {
              // Counts that are not given become 0. The next step sends 0 for both, which removes
              // the context even though concatenate is true.
              return n.context == NodeContext{2, 0, true, " | "};
            }},
           {"set_node_context",
            {{"lines_before", 0}, {"lines_after", 0}, {"concatenate", true}},
            context_text,
            [](const RegexNode& n) { return !n.context; }},
           {"set_node_context",
            {{"lines_after", 1}, {"concatenate", "yes"}},
            context_text,
            [](const RegexNode& n) {
              // The string "yes" is not a boolean, so concatenate stays false, and the separator
              // defaults to empty.
              return n.context == NodeContext{0, 1, false, ""};
            }},
           {"set_node_context",
            {{"lines_after", 1}, {"clear", true}},
            context_text,
            [](const RegexNode& n) { return !n.context; }},
           {"enable_node",
            {{"enabled", false}},
            "Node '" + id +
                "' disabled. Disabled nodes are skipped on the next run of the PARENT — call run_search on the parent "
                "(or run_all_nodes) to take effect. Running the disabled node itself is a no-op.",
            [](const RegexNode& n) { return !n.enabled; }},
       }) {
    // The step is const and its answer was built around the same id, so node_id is added to a copy
    // of the arguments.
    nlohmann::json args = s.args;
    args["node_id"] = id;
    EXPECT_EQ(ToolSession::text(f.call(s.tool, args)), s.answer) << s.tool << " " << s.args;
    const RegexNode node = node_of(f, id);
    EXPECT_TRUE(s.holds(node)) << s.tool << " " << s.args;
    EXPECT_EQ(node.state, regex_analysis::model::NodeState::Success) << s.tool;
  }
  // One event for each of the 14 steps, including those that clear a setting.
  EXPECT_EQ(f.events_named("mcp://tree-changed"), 14u);
}

TEST(NodeSettingToolsTest, RefuseMissingArgumentsAndTheWrongNode) {
  ToolSession f;
  // The node keeps the pattern (a), for which $1 is a valid token, so the refusal below can come
  // only from its kind.
  const std::string graph = f.tree([](RegexTree& t) {
    std::string id = t.add_node("root", "(a)", "", SearchType::Pcre2).value();
    t.find_node(id)->node_kind = NodeKind::Graph;
    return id;
  });
  const std::string search =
      f.tree([](RegexTree& t) { return t.add_node("root", "(a)", "", SearchType::Pcre2).value(); });
  // A node_id of 7 counts as missing because it is not a string, and "false" is not accepted for
  // the boolean. With one group in the pattern, both $2 and $x are unknown and are named together.
  // A window without start_token is refused unless clear is true.
  expect_refusals(
      f, {
             {"set_summary", nlohmann::json::object(), "Missing node_id"},
             {"set_summary", {{"node_id", 7}, {"summary", "x"}}, "Missing node_id"},
             {"set_summary", {{"node_id", search}}, "Missing summary"},
             {"set_summary", {{"node_id", "node_404"}, {"summary", "x"}}, "Node 'node_404' not found"},
             {"enable_node",
              {{"node_id", search}, {"enabled", "false"}},
              "Missing 'enabled' boolean (true to enable, false to disable)"},
             {"enable_node", {{"node_id", "root"}, {"enabled", false}}, "Cannot disable root node"},
             {"set_replacement", {{"node_id", search}}, "Missing replacement"},
             {"set_replacement",
              {{"node_id", graph}, {"replacement", "$1"}},
              "Node '" + graph +
                  "' has kind 'Graph' — replacement patterns only apply to Search nodes. IMPORTANT: verify the "
                  "correct node_id by calling get_tree first; node IDs change between sessions and are easy to "
                  "confuse."},
             {"set_replacement",
              {{"node_id", search}, {"replacement", "$2 $x"}},
              "Replacement contains unknown token(s): $2, $x. Supported: $0 (whole match), $1..$N (positional), "
              "$name (named group from this node's pattern), $a.N / $a.name / $b.N / $b.name (scoped: a=primary, "
              "b=extras[0], …), $N.M / $name.M (duplicate-slot M). Use $$ for a literal '$'. There is no $line / "
              "$file / $ts token."},
             {"set_node_window",
              {{"node_id", search}, {"end_token", "E"}},
              "Missing start_token (or pass clear: true to remove window)"},
             {"set_node_context", {{"node_id", search}, {"session_id", "ra_9"}}, "Session 'ra_9' not found"},
             {"set_node_range", {{"node_id", "node_404"}}, "Node 'node_404' not found"},
         });
}

TEST(CloneAndDeleteToolsTest, CloneCopiesTheSubtreeIdleAndDeleteRemovesIt) {
  ToolSession f;
  std::string parent, child, grandchild, other;
  f.tree([&](RegexTree& t) {
    parent = t.add_node("root", "p", "", SearchType::Pcre2).value();
    child = t.add_node(parent, "c", "", SearchType::Pcre2).value();
    grandchild = t.add_node(child, "g", "", SearchType::Pcre2).value();
    other = t.add_node(parent, "o", "", SearchType::Pcre2).value();
    // These values are set so that the copy has something to differ in: results and a Success
    // state that it must not carry over, and below them an action whose id it must not share.
    t.find_node(parent)->mcp_created = true;
    t.find_node(parent)->results = {regex_analysis::model::ResultLine{}};
    t.find_node(parent)->state = regex_analysis::model::NodeState::Success;
    (void)t.add_action(parent, 1, regex_analysis::model::ActionType::ToUpper, {}).value();
    return 0;
  });
  // Under its own child: the copy is made before it is attached, so it never contains itself.
  const std::string answer = ToolSession::text(
      f.call("clone_node", {{"node_id", parent}, {"target_parent_id", child}, {"new_summary", "copy"}}));
  // The copy is attached last, after the grandchild that was already there, so back() finds it.
  const std::string copy = f.tree([&](RegexTree& t) { return t.find_node(child)->children.back(); });
  EXPECT_EQ(answer, "Node '" + parent + "' cloned under '" + child + "'. New root node_id: '" + copy +
                        "'. The clone is in Idle state — call run_search on '" + copy +
                        "' to populate results. When you are done experimenting with the scratch copy, use "
                        "delete_node to remove it.");
  const RegexNode copied = node_of(f, copy);
  EXPECT_EQ(copied.summary, "copy");
  EXPECT_TRUE(copied.mcp_created);
  EXPECT_TRUE(copied.results.empty());
  EXPECT_EQ(copied.state, regex_analysis::model::NodeState::Idle);
  // Copies of child and other. The subtree copied under child holds no further copy of itself, or
  // the tree would never end.
  EXPECT_EQ(copied.children.size(), 2u);
  // The copied action gets an id of its own, so the two nodes' actions can be told apart.
  EXPECT_NE(copied.mapping_actions.at(0).id, node_of(f, parent).mapping_actions.at(0).id);
  // The flag is on the root of the copy but not on the nodes below it, whose originals did not
  // have it either.
  EXPECT_FALSE(node_of(f, copied.children[0]).mcp_created);

  // Placed on the grandchild, two levels below the parent, so deleting child has to look for
  // markers in the whole subtree and not just on the named node.
  const std::string marker = f.tree([&](RegexTree& t) { return t.add_marker(grandchild, 0, std::nullopt).value().id; });
  // The 5 are the grandchild, the root of the copy, and the copy's own three nodes: child,
  // grandchild and other. The deleted node itself is not counted.
  EXPECT_EQ(ToolSession::text(f.call("delete_node", {{"node_id", child}})),
            "Deleted node '" + child + "' and 5 descendant node(s).");
  EXPECT_EQ(ToolSession::text(f.call("delete_node", {{"node_id", other}})),
            "Deleted node '" + other + "' and 0 descendant node(s).");
  f.tree([&](RegexTree& t) {
    // The root and parent remain; parent has lost both children.
    EXPECT_EQ(t.nodes.size(), 2u);
    EXPECT_TRUE(t.find_node(parent)->children.empty());
    // Markers into the removed nodes go with them, as in the window.
    EXPECT_TRUE(t.markers.empty()) << marker;
    return 0;
  });
  // One clone and two deletions; a subtree of six nodes is announced once, not node by node.
  EXPECT_EQ(f.events_named("mcp://tree-changed"), 3u);
  // Only the deletion that took a marker tells the window's marker table.
  EXPECT_EQ(f.events_named("session://markers-changed"), 1u);

  // Runs after the deletions, so child is an id that was valid and no longer is. Deleting the root
  // is refused before the session is looked up: the same call names ra_9, which does not exist,
  // and still gets the answer about the root.
  expect_refusals(
      f, {
             {"clone_node", {{"target_parent_id", "root"}}, "Missing node_id"},
             {"clone_node", {{"node_id", parent}}, "Missing target_parent_id"},
             {"clone_node", {{"node_id", "root"}, {"target_parent_id", "root"}}, "Cannot copy root node"},
             {"clone_node",
              {{"node_id", parent}, {"target_parent_id", "node_404"}},
              "Target parent node 'node_404' not found"},
             {"clone_node", {{"node_id", "node_404"}, {"target_parent_id", "root"}}, "Node 'node_404' not found"},
             {"delete_node", {{"node_id", "root"}, {"session_id", "ra_9"}}, "Cannot delete the root node."},
             {"delete_node", {{"node_id", child}}, "Node '" + child + "' not found"},
             {"delete_node", {{"node_id", child}, {"session_id", "ra_9"}}, "Session 'ra_9' not found"},
         });
}

}  // namespace
}  // namespace qv::mcp::testing
