/*
 * Checks the two text expanders of the analysis model, %name% variables and ${name} macros, and
 * the schema that picks named groups out of a match. Both expanders work in repeated passes, and
 * the tests pin down how they stop: a variable table returns the text as far as it got, while
 * macro expansion answers with an error. Each test builds its own objects in memory, so none
 * depends on another.
 */
#include "regex_analysis/model/capture_helpers.h"
#include "regex_analysis/model/regex_tree.h"
#include "regex_analysis/model/variable_table.h"

#include <gtest/gtest.h>

namespace {

using namespace qv::regex_analysis::model;
using qv::regex_analysis::capture_helpers::CaptureSchema;

TEST(VariableTable, TypesAcrossSetSetUserDeleteAndClear) {
  VariableTable table;
  table.set_user("%u%", "1");
  table.set("%u%", "2");  // keeps the user type
  EXPECT_EQ(table.find("%u%")->var_type, VarType::User);
  EXPECT_EQ(table.find("%u%")->value, "2");

  table.set("%m%", "a");
  EXPECT_EQ(table.find("%m%")->var_type, VarType::Mapping);
  EXPECT_FALSE(table.find("%m%")->read_only);
  EXPECT_FALSE(table.delete_user("%m%"));
  EXPECT_FALSE(table.delete_user("%none%"));
  EXPECT_TRUE(table.find("%m%"));

  table.set("%n%", "b");
  table.set_user("%n%", "c");  // a mapping variable becomes a user variable
  table.clear();
  // The user variables %u% and %n% remain; clear() drops %m%, which set() alone had made. Deleting
  // %n% below then leaves %u% as the one entry.
  EXPECT_EQ(table.size(), 2u);
  EXPECT_FALSE(table.find("%m%"));
  EXPECT_EQ(table.find("%n%")->value, "c");
  EXPECT_TRUE(table.delete_user("%n%"));
  EXPECT_EQ(table.get_all().size(), 1u);
  EXPECT_FALSE(table.find("%U%"));  // names are compared exactly
}

TEST(VariableTable, SubstituteFollowsChainsInEitherOrder) {
  // %a% names %z%, which sorts after it, and %b% names %a%: both chain through later passes.
  VariableTable table;
  table.set_user("%a%", "%z%");
  table.set_user("%z%", "plain");
  table.set_user("%b%", "%a%!");
  EXPECT_EQ(table.substitute("x %a% y %b%"), "x plain y plain!");
  EXPECT_EQ(table.substitute("nothing"), "nothing");
  EXPECT_EQ(VariableTable().substitute("%a%"), "%a%");
}

TEST(VariableTable, SubstituteIsBoundedByPassesAndSize) {
  VariableTable grows;
  grows.set_user("%v%", "<%v%>");
  // 16 passes, each replacing the one occurrence once.
  EXPECT_EQ(grows.substitute("%v%"), std::string(16, '<') + "%v%" + std::string(16, '>'));

  VariableTable quadruples;
  quadruples.set_user("%d%", "%d%%d%%d%%d%");
  const std::string out = quadruples.substitute("%d%");
  EXPECT_LE(out.size(), VariableTable::kMaxTextBytes);
  EXPECT_GT(out.size() * 4, VariableTable::kMaxTextBytes);  // stopped before the replacement that passes it

  VariableTable plain;
  plain.set_user("%p%", "pp");
  // The input is already three bytes over the bound, so it comes back as it is, although "pp"
  // would make it one byte shorter.
  const std::string huge = std::string(VariableTable::kMaxTextBytes, 'x') + "%p%";
  EXPECT_EQ(plain.substitute(huge), huge);
}

TEST(RegexMacros, ExpandAcrossPassesAndRefuseRunaways) {
  RegexTree tree;
  EXPECT_EQ(tree.expand_regex_macros("${ip}").value(), "${ip}");
  tree.regex_macros["ip"] = "${octet}(?:\\.${octet}){3}";
  tree.regex_macros["octet"] = "\\d{1,3}";
  // ${octet} appears once ${ip} has been replaced, so it takes a later pass; a name without a
  // macro stays in the text and is no error.
  EXPECT_EQ(tree.expand_regex_macros("from ${ip} ${unknown}").value(), "from \\d{1,3}(?:\\.\\d{1,3}){3} ${unknown}");

  tree.regex_macros["a"] = "x${b}";
  tree.regex_macros["b"] = "y${a}";
  auto cycle = tree.expand_regex_macros("${a}");
  ASSERT_FALSE(cycle.ok());
  EXPECT_NE(cycle.error().find("10 passes"), std::string::npos) << cycle.error();

  RegexTree big;
  std::string eight;
  for (int i = 0; i < 8; ++i) eight += "${m}";
  big.regex_macros["m"] = eight;
  // Eight copies per pass: 4 * 8^6 is exactly 1048576 bytes after six passes, so the seventh
  // exceeds the size limit before the limit of 10 passes is reached.
  auto runaway = big.expand_regex_macros("${m}");
  ASSERT_FALSE(runaway.ok());
  EXPECT_NE(runaway.error().find("1048576 bytes"), std::string::npos) << runaway.error();
}

TEST(CaptureSchema, MapsNamedGroups) {
  const CaptureSchema schema = CaptureSchema::for_pattern("(a)(?<host>\\w+)?(b)");
  ASSERT_EQ(schema.groups.size(), 1u);
  EXPECT_EQ(schema.groups[0], (std::pair<size_t, std::string>{2, "host"}));

  const std::vector<std::string> matched{"", "a", "srv", "b"};
  EXPECT_EQ(schema.extract(matched), (std::unordered_map<std::string, std::string>{{"host", "srv"}}));
  // extract() looks up by group number, with the whole match at 0 and host at 2. An empty text
  // counts as unmatched, and a list too short to reach group 2 gives no entry.
  const std::vector<std::string> unmatched{"", "a", "", "b"};
  EXPECT_TRUE(schema.extract(unmatched).empty());
  const std::vector<std::string_view> short_list{"", "a"};
  EXPECT_TRUE(schema.extract(short_list).empty());

  const CaptureSchema both = CaptureSchema::for_pattern("(?P<x>a)(?<y>b)");
  ASSERT_EQ(both.groups.size(), 2u);
  EXPECT_EQ(both.groups[1].second, "y");

  // The group is not closed, so the pattern does not compile; the schema is then empty and
  // extracts nothing.
  const CaptureSchema invalid = CaptureSchema::for_pattern("(?<host>");
  EXPECT_TRUE(invalid.groups.empty());
  EXPECT_TRUE(invalid.extract(matched).empty());
}

}  // namespace
