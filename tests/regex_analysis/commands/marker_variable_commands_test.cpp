/*
 * Checks the commands for a session's markers, variables and regex macros. The fixture opens one
 * session; tests change it through the commands, or straight through the tree where no command
 * makes the wanted state, and read it back through the listing commands. Markers form an ordered
 * list, while variables are stored under a normalized key and are either set by the user or
 * computed. The variable and macro deletes accept names that are not there, whereas updating,
 * moving or deleting an unknown marker is an error.
 */
#include "json/write.h"
#include "regex_analysis/commands/marker_commands.h"
#include "regex_analysis/commands/session_commands.h"
#include "regex_analysis/commands/variable_commands.h"
#include "regex_analysis/model/record_json.h"
#include "support/status_text.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

using namespace qv::regex_analysis::commands;
using qv::regex_analysis::SessionRegistry;
namespace model = qv::regex_analysis::model;

class MarkerVariableCommandsTest : public ::testing::Test {
 protected:
  SessionRegistry registry;
  std::string sid = ra_create_session(registry, "file_1").value();

  model::RegexTree& tree() { return (*registry.lock())->get_session_mut(sid)->tree; }
  std::vector<std::string> marker_ids() {
    std::vector<std::string> ids;
    // Kept in a named value so that it lives through the loop below.
    const nlohmann::ordered_json markers = ra_get_markers(registry, sid).value();
    for (const auto& marker : markers) ids.push_back(marker["id"]);
    return ids;
  }
  // The name and value of each variable whose varType is the given one: "user" for those set by
  // command, "mapping" for computed ones.
  std::map<std::string, std::string> variables_of_type(const std::string& type) {
    std::map<std::string, std::string> found;
    const nlohmann::ordered_json variables = ra_get_variables(registry, sid).value();
    for (const auto& v : variables) {
      if (v["varType"] == type) found[v["name"]] = v["value"];
    }
    return found;
  }
};

TEST_F(MarkerVariableCommandsTest, MarkersTakeIdsFromTheTreeCounter) {
  const std::string node = ra_add_node(registry, sid, "root", "x", "", model::SearchType::Pcre2).value();
  const model::MarkerEntry first = ra_add_marker(registry, sid, node, 7, std::nullopt).value();
  // The line index is not checked against the node's rows: 99999 is taken although the root holds
  // none.
  const model::MarkerEntry second = ra_add_marker(registry, sid, "root", 99999, "note").value();
  EXPECT_EQ(first.id, "mk_2");  // node_1 took the first number
  EXPECT_EQ(second.id, "mk_3");
  EXPECT_EQ(qv::json::dump_compact(model::to_json(first)),
            R"({"id":"mk_2","description":"","nodeId":"node_1","lineIndex":7})");
  // A refused add leaves no marker behind, as the list below shows.
  EXPECT_EQ(ra_add_marker(registry, sid, "node_9", 0, std::nullopt).error(), "Node 'node_9' not found");
  EXPECT_EQ(marker_ids(), (std::vector<std::string>{"mk_2", "mk_3"}));

  ASSERT_TRUE(ra_update_marker(registry, sid, "mk_3", "changed"));
  EXPECT_EQ(ra_get_markers(registry, sid).value()[1]["description"], "changed");
  EXPECT_EQ(outcome(ra_update_marker(registry, sid, "mk_9", "")), "Marker 'mk_9' not found");
}

TEST_F(MarkerVariableCommandsTest, MoveAndDeleteMarkers) {
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(ra_add_marker(registry, sid, "root", i, std::nullopt));
  // Moving the first marker up or the last one down succeeds and changes nothing.
  ASSERT_TRUE(ra_move_marker(registry, sid, "mk_1", -1));
  ASSERT_TRUE(ra_move_marker(registry, sid, "mk_3", 1));
  EXPECT_EQ(marker_ids(), (std::vector<std::string>{"mk_1", "mk_2", "mk_3"}));
  // The marker changes places with the one two further on. Sliding it down past the others would
  // give mk_2, mk_3, mk_1 instead.
  ASSERT_TRUE(ra_move_marker(registry, sid, "mk_1", 2));
  EXPECT_EQ(marker_ids(), (std::vector<std::string>{"mk_3", "mk_2", "mk_1"}));
  EXPECT_EQ(outcome(ra_move_marker(registry, sid, "mk_9", 1)), "Marker 'mk_9' not found");

  tree().markers[0].id = "mk_1";  // two markers sharing an id go together
  ASSERT_TRUE(ra_delete_marker(registry, sid, "mk_1"));
  EXPECT_EQ(marker_ids(), (std::vector<std::string>{"mk_2"}));
  // Unlike the delete of a variable or macro, a second delete of the same marker fails.
  EXPECT_EQ(outcome(ra_delete_marker(registry, sid, "mk_1")), "Marker 'mk_1' not found");
}

TEST(NormalizeUserVarName, GivesTheGlobalKey) {
  // The name is trimmed, loses one enclosing pair of percent signs and a scope prefix such as "u:"
  // or "L:", is trimmed again and is then wrapped as a global key. So "%u: myVar%" becomes "myVar"
  // and then "%g:myVar%". A percent sign without a partner stays part of the name, and so does
  // "%%", which encloses nothing. A name with nothing left gives an empty key.
  const std::pair<const char*, const char*> cases[] = {
      {"myVar", "%g:myVar%"},
      {"%myVar%", "%g:myVar%"},
      {" %g:myVar% ", "%g:myVar%"},
      {"L:myVar", "%g:myVar%"},
      {"%u: myVar%", "%g:myVar%"},
      {"G:Total", "%g:Total%"},
      {"x", "%g:x%"},
      {"x%", "%g:x%%"},
      {"%%", "%g:%%%"},
      {"\u3000a\u3000", "%g:a%"},
      {"", ""},
      {" \t ", ""},
      {"g:", ""},
      {"% %", ""},
      {"%g:%", ""},
  };
  for (const auto& [name, key] : cases) EXPECT_EQ(model::normalize_user_var_name(name), key) << '"' << name << '"';
}

TEST_F(MarkerVariableCommandsTest, UserVariables) {
  tree().variables.set("%g:count%", "3");  // computed by a run
  ASSERT_TRUE(ra_set_user_variable(registry, sid, " u:label ", " value "));
  // Only the name is normalized; the value keeps its outer spaces.
  EXPECT_EQ(variables_of_type("user"), (std::map<std::string, std::string>{{"%g:label%", " value "}}));
  EXPECT_EQ(variables_of_type("mapping"), (std::map<std::string, std::string>{{"%g:count%", "3"}}));

  ASSERT_TRUE(ra_delete_user_variable(registry, sid, "%g:count%"));  // a computed variable stays
  EXPECT_EQ(variables_of_type("mapping").size(), 1u);
  ASSERT_TRUE(ra_set_user_variable(registry, sid, "count", "4"));  // and turns user when set
  EXPECT_EQ(variables_of_type("user").at("%g:count%"), "4");
  EXPECT_TRUE(variables_of_type("mapping").empty());

  // This looks for "%g:LABEL%", finds nothing and still answers ok, so the lower-case call after
  // it does the removal.
  ASSERT_TRUE(ra_delete_user_variable(registry, sid, "LABEL"));  // keys keep their case
  ASSERT_TRUE(ra_delete_user_variable(registry, sid, "label"));
  EXPECT_EQ(variables_of_type("user").count("%g:label%"), 0u);

  // The name is checked before the session is looked up, so an empty key is reported even for an
  // unknown session.
  EXPECT_EQ(outcome(ra_set_user_variable(registry, "ra_9", "g:", "v")), "Variable name cannot be empty");
  EXPECT_EQ(outcome(ra_set_user_variable(registry, "ra_9", "v", "v")), "Session 'ra_9' not found");
  // A blank name leaves nothing to delete, and the answer is ok before the session is looked up.
  EXPECT_EQ(outcome(ra_delete_user_variable(registry, "ra_9", "  ")), "ok");
}

TEST_F(MarkerVariableCommandsTest, DeletingANameWithoutKeyRemovesTheVariableStoredUnderIt) {
  // "g:" normalizes to an empty key, so no command could store this variable; it is put into the
  // tree directly. The delete then falls back to the trimmed name as it was typed, which is why "
  // g: " finds it.
  tree().variables.set_user("g:", "odd");
  tree().variables.set("%g:x%", "computed");
  EXPECT_EQ(outcome(ra_delete_user_variable(registry, "ra_9", "g:")), "Session 'ra_9' not found");
  ASSERT_TRUE(ra_delete_user_variable(registry, sid, " g: "));
  EXPECT_TRUE(variables_of_type("user").empty());
}

TEST_F(MarkerVariableCommandsTest, RegexMacros) {
  ASSERT_TRUE(ra_set_regex_macro(registry, sid, "ip", "\\d+"));
  ASSERT_TRUE(ra_set_regex_macro(registry, sid, "ip", "\\d+\\.\\d+"));
  // Neither the name nor the pattern is checked on setting: an empty name and an unclosed group
  // are both stored.
  ASSERT_TRUE(ra_set_regex_macro(registry, sid, "", "(unclosed"));
  // The second "ip" replaced the first, and the empty name is listed ahead of it.
  EXPECT_EQ(qv::json::dump_compact(ra_get_regex_macros(registry, sid).value()),
            R"({"":"(unclosed","ip":"\\d+\\.\\d+"})");
  // Deleting a macro that does not exist succeeds; the count below shows that only the empty name
  // went.
  ASSERT_TRUE(ra_delete_regex_macro(registry, sid, "none"));
  ASSERT_TRUE(ra_delete_regex_macro(registry, sid, ""));
  EXPECT_EQ(tree().regex_macros.size(), 1u);
  EXPECT_TRUE(ra_is_dirty(registry, sid).value());
  EXPECT_EQ(ra_get_regex_macros(registry, "ra_9").error(), "Session 'ra_9' not found");
}

}  // namespace
