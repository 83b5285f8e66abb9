// get_numeric_stats and get_unique_values through the REST route, over rows put in a node.
#include "regex_analysis/model/regex_tree.h"
#include "tool_refusal.h"
#include "tool_server_fixture.h"

namespace qv::mcp::testing {
namespace {

namespace model = regex_analysis::model;

// Rows go straight into a new search node under the root, so no search has to run before a tool is
// called. node_with_values makes such a node and returns its id, and answer sends one tool call
// about it and hands back the JSON body. Each call to node_with_values adds another node, so cases
// in one test do not share rows.
class ValueStatsToolsTest : public ToolServerFixture {
 protected:
  // A search under the root with one row per value, the value captured as group 1 ("v").
  std::string node_with_values(const std::vector<std::string>& values) {
    // The lock lasts until this helper returns, so it is released before the test makes its next
    // tool call.
    auto sessions = sessions_->lock();
    auto& tree = (*sessions)->get_session_mut(session_id_)->tree;
    std::string id = tree.add_node("root", "v=(?P<v>.*)", "", model::SearchType::Pcre2).value();
    std::vector<model::ResultLine> rows;
    for (size_t i = 0; i < values.size(); ++i) {
      model::ResultLine::Parts row;
      row.line_number = qv::LineNumber(i);
      row.display_text = "v=" + values[i];
      // The index in this list is the group number: the value sits at index 1, where the
      // references "1", "$1", "v" and "$v" used below find it.
      row.captures = {"", values[i]};
      rows.emplace_back(std::move(row));
    }
    model::RegexNode& node = *tree.find_node(id);
    node.results = model::ResultRows(std::move(rows));
    node.state = model::NodeState::Success;
    return id;
  }

  // The status check is an EXPECT because gtest's fatal ASSERT macros cannot be used in a function
  // that returns a value. After a wrong status the test therefore goes on with whatever body came
  // back.
  nlohmann::json answer(const std::string& tool, const nlohmann::json& args) {
    const Reply reply = call(tool, args);
    EXPECT_EQ(reply.status, 200) << tool << " " << args << ": " << reply.body;
    return reply.body;
  }
};

TEST_F(ValueStatsToolsTest, NumericStatsReadDecimalAndHexCellsAndSkipTheRest) {
  struct Case {
    std::vector<std::string> values;
    nlohmann::json stats;  // count, min, max, mean, stddev, p25, p50, p75, p95, p99
  };
  // Percentiles are values from the sorted list at index p * (n - 1), rounded: for 1, 2, 3, 4, p25
  // is index 0.75, so 1, giving 2, and p50 is index 1.5, so 2, giving 3. The deviation divides by
  // n and is rounded to three places: sqrt(5 / 4) gives 1.118. Infinity is counted and sorted
  // last, but JSON cannot hold it, so each statistic it reaches comes back as null.
  const std::vector<Case> cases = {
      {{" 42 ", "4.2e1", "0x2A", "2A"}, {4, 42.0, 42.0, 42.0, 0.0, 42.0, 42.0, 42.0, 42.0, 42.0}},
      // 1e3 is decimal; 0x0x10 is 16 and -1a is -26; -0x1a, a value past 64 bits, words and
      // empty cells read as nothing.
      {{"ff", "1e3", "0x0x10", "-1a", "-0x1a", "0xFFFFFFFFFFFFFFFF", "ms", ""},
       {4, -26.0, 1000.0, 311.25, 411.841, 16.0, 255.0, 255.0, 1000.0, 1000.0}},
      {{"1", "2", "3", "4"}, {4, 1.0, 4.0, 2.5, 1.118, 2.0, 3.0, 3.0, 4.0, 4.0}},
      {{"3", "inf", "1", "2"}, {4, 1.0, nullptr, nullptr, nullptr, 2.0, 3.0, 3.0, nullptr, nullptr}},
      {{"-7.5"}, {1, -7.5, -7.5, -7.5, 0.0, -7.5, -7.5, -7.5, -7.5, -7.5}},
  };
  const std::vector<std::string> keys = {"count", "min", "max", "mean", "stddev", "p25", "p50", "p75", "p95", "p99"};
  for (const Case& c : cases) {
    const std::string node = node_with_values(c.values);
    const nlohmann::json stats = answer("get_numeric_stats", {{"node_id", node}, {"capture_ref", "$v"}});
    // The whole object is compared, so an extra or missing key fails as well as a wrong number.
    // The reference is echoed as it was sent, with its "$".
    nlohmann::json expected = {{"session_id", session_id_}, {"node_id", node}, {"capture_ref", "$v"}};
    for (size_t i = 0; i < keys.size(); ++i) expected[keys[i]] = c.stats[i];
    EXPECT_EQ(stats, expected) << nlohmann::json(c.values);
  }
  // Integral statistics are written as floating-point numbers ("8.0").
  const nlohmann::json integral =
      answer("get_numeric_stats", {{"node_id", node_with_values({"8"})}, {"capture_ref", "1"}});
  // The table above cannot check this, because nlohmann::json treats 8 and 8.0 as equal.
  EXPECT_TRUE(integral["min"].is_number_float()) << integral;
}

TEST_F(ValueStatsToolsTest, UniqueValuesCountExactTextsByFrequency) {
  // "b " with its trailing space is a value apart from "b". The three counts add up to 6 while
  // total_rows is 8: the remaining two cells form no value of their own but are still rows.
  const std::string node = node_with_values({"b", "a", "b", "", "b ", "a", "b", ""});
  const nlohmann::json all = answer("get_unique_values", {{"node_id", node}, {"capture_ref", "$1"}});
  EXPECT_EQ(all,
            nlohmann::json(
                {{"capture_ref", "$1"},
                 {"node_id", node},
                 {"session_id", session_id_},
                 {"showing", 3},
                 {"top_values",
                  {{{"count", 3}, {"value", "b"}}, {{"count", 2}, {"value", "a"}}, {{"count", 1}, {"value", "b "}}}},
                 {"total_rows", 8},
                 {"unique_values", 3}}));

  struct Limit {
    nlohmann::json limit;
    size_t showing;
  };
  // Only a non-negative integer cuts the list. -1, the string "2" and the float 2.0 are not
  // refused but ignored, so all three values show. unique_values stays 3 even with a limit of 0,
  // as it is counted apart from the cut.
  for (const Limit& l : std::vector<Limit>{{0, 0}, {1, 1}, {-1, 3}, {"2", 3}, {2.0, 3}}) {
    const nlohmann::json cut =
        answer("get_unique_values", {{"node_id", node}, {"capture_ref", "v"}, {"limit", l.limit}});
    EXPECT_EQ(cut["showing"], l.showing) << l.limit;
    EXPECT_EQ(cut["top_values"].size(), l.showing) << l.limit;
    EXPECT_EQ(cut["unique_values"], 3) << l.limit;
  }

  // The root holds no rows, and a reference that names no group finds no values.
  for (const auto& [where, ref] : {std::pair{"root", "$1"}, std::pair{node.c_str(), "$nope"}}) {
    const nlohmann::json none = answer("get_unique_values", {{"node_id", where}, {"capture_ref", ref}});
    EXPECT_EQ(none["unique_values"], 0) << where;
    EXPECT_EQ(none["top_values"], nlohmann::json::array()) << where;
  }
}

TEST_F(ValueStatsToolsTest, RefusalsNameWhatIsMissingOrWhyNothingWasRead) {
  // No cell here is a number, not even "0x", which has no digits after its prefix.
  // get_numeric_stats refuses such a node, whereas get_unique_values answers with an empty list
  // when it finds nothing.
  const std::string words = node_with_values({"ms", "", "0x"});
  // This node keeps its row in memory too, so the refusals below show that having disk_results set
  // is enough to turn a request down.
  const std::string spilled = node_with_values({"1"});
  {
    // The inner block drops the lock before the calls at the end of the test.
    auto sessions = sessions_->lock();
    (*sessions)->get_session_mut(session_id_)->tree.find_node(spilled)->disk_results =
        regex_analysis::disk_results::DiskResults{"r.jsonl", "r.idx", {}, 1};
  }
  // The placeholders are numbered because the node id appears twice and the tool name once.
  // fmt::runtime is needed where this is used, since the text is not a compile-time constant.
  const std::string on_disk =
      "Node '{0}' results are stored on disk (too large to scan directly). Create a scratch search node under '{0}' "
      "with a filter pattern, run it, then call {1} on the scratch node instead.";
  const std::string no_numbers =
      "No numeric values found for capture '{}' on node '{}'. Check that the capture contains numeric or hex data.";
  // An argument of the wrong JSON type is reported as missing: node_id 7 and capture_ref 1 are
  // numbers, although the string "1" is a valid reference.
  const std::vector<ToolRefusal> refusals = {
      {"get_numeric_stats", {{"capture_ref", "$1"}}, "Missing node_id"},
      {"get_unique_values", {{"node_id", 7}, {"capture_ref", "$1"}}, "Missing node_id"},
      {"get_numeric_stats", {{"node_id", words}}, "Missing capture_ref"},
      {"get_unique_values", {{"node_id", words}, {"capture_ref", 1}}, "Missing capture_ref"},
      {"get_numeric_stats",
       {{"session_id", "gone"}, {"node_id", words}, {"capture_ref", "$1"}},
       "Session 'gone' not found"},
      {"get_unique_values", {{"node_id", "node_99"}, {"capture_ref", "$1"}}, "Node 'node_99' not found"},
      {"get_numeric_stats",
       {{"node_id", spilled}, {"capture_ref", "$1"}},
       fmt::format(fmt::runtime(on_disk), spilled, "get_numeric_stats")},
      {"get_unique_values",
       {{"node_id", spilled}, {"capture_ref", "$1"}},
       fmt::format(fmt::runtime(on_disk), spilled, "get_unique_values")},
      {"get_numeric_stats",
       {{"node_id", words}, {"capture_ref", "$1"}},
       fmt::format(fmt::runtime(no_numbers), "$1", words)},
      {"get_numeric_stats",
       {{"node_id", "root"}, {"capture_ref", "$1"}},
       fmt::format(fmt::runtime(no_numbers), "$1", "root")},
  };
  for (const ToolRefusal& r : refusals) {
    EXPECT_EQ(call(r.tool, r.args).error(), r.error) << r.tool << " " << r.args;
  }
}

}  // namespace
}  // namespace qv::mcp::testing
