/*
 * Decodes trees of colouring actions from JSON, applies them to search hits and checks the
 * resulting line decorations. Most tests use one fixed hit, so the spans depend only on the tree;
 * the last one runs a search in a session and lets the command pick up the hits stored there.
 * Malformed trees are checked by the start of their error message.
 */
#include "file_model/action_tree.h"

#include "file_model/decoration_commands.h"
#include "file_model/search_commands.h"
#include "open_sources.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace qv::actions {
namespace {

using qv::line_metadata::BackgroundColor;
using qv::line_metadata::ForegroundColor;
using qv::line_metadata::LineMetaData;

// A failed decode is reported but yields an empty tree, because a fatal gtest assertion cannot be
// used in a function that returns a value.
ActionTree tree(const std::string& json) {
  auto decoded = decode_action_tree(nlohmann::json::parse(json));
  EXPECT_TRUE(decoded.ok()) << decoded.error();
  return decoded.ok() ? std::move(decoded).value() : ActionTree{};
}

// A hit over bytes 0 to 12 whose group 1 spans bytes 4 to 9.
const qv::search::SearchMatch kHit{qv::LineNumber(7), "0123456789ab", 0, 12, {{1, std::nullopt, "45678", 4, 9}}};

TEST(ActionTree, TwoRootsColourTheHitThenItsGroup) {
  const auto records =
      ActionTree::apply_to_matches(tree(R"({"name": "t", "nodes": [{"type": "colorizeBackground", "color": "#ff0"},
                                      {"type": "colorizeForeground", "color": "red", "capture_group": 1}]})"),
                                   {kHit});
  EXPECT_EQ(records,
            (std::vector<LineMetaData>{{7, {{0, 12, {BackgroundColor{"#ff0"}}}, {4, 9, {ForegroundColor{"red"}}}}}}));
  EXPECT_EQ(
      qv::line_metadata::to_json(records).dump(),
      R"([{"lineNumber":7,"decorations":[{"startIdx":0,"endIdx":12,"commands":[{"type":"backgroundColor","color":"#ff0"}]},)"
      R"({"startIdx":4,"endIdx":9,"commands":[{"type":"foregroundColor","color":"red"}]}]}])");
}

// A capture group that is 0, null or absent from the hit falls back to the whole hit, 0 to 12.
// Nested groups are walked in depth first, so the inner span 4 to 9 comes before that of the later
// sibling.
TEST(ActionTree, TargetsAndNesting) {
  const struct {
    const char* nodes;
    std::vector<std::pair<uint64_t, uint64_t>> spans;
  } cases[] = {
      {R"([])", {}},
      {R"([{"type": "replace", "replacement": "x"}, {"type": "group", "name": "g", "children": []}])", {}},
      {R"([{"type": "colorizeForeground", "color": "c", "capture_group": 0}])", {{0, 12}}},
      {R"([{"type": "colorizeForeground", "color": "c", "capture_group": 2}])", {{0, 12}}},
      {R"([{"type": "colorizeForeground", "color": "c", "capture_group": null}])", {{0, 12}}},
      {R"([{"type": "group", "name": "a", "children": [{"type": "group", "name": "b", "children": [
            {"type": "colorizeBackground", "color": "c", "capture_group": 1}]}]},
          {"type": "colorizeForeground", "color": "c"}])",
       {{4, 9}, {0, 12}}},
  };
  for (const auto& c : cases) {
    // This uses the positional form of a tree, an array of name and nodes, where the first test
    // uses an object with keys.
    const auto records = ActionTree::apply_to_matches(tree(std::string(R"(["t", )") + c.nodes + "]"), {kHit});
    std::vector<std::pair<uint64_t, uint64_t>> spans;
    // Flattening the records means that a tree without colours passes whether it gives no record
    // or one without decorations.
    for (const auto& record : records) {
      for (const auto& range : record.decorations) spans.emplace_back(range.startIdx, range.endIdx);
    }
    EXPECT_EQ(spans, c.spans) << c.nodes;
  }
}

TEST(ActionTree, MalformedTreesGiveTheReadersMessage) {
  const std::pair<const char*, const char*> cases[] = {
      {R"({"name": "t", "nodes": [{"type": "colorizeForeground"}]})", "missing field `color`"},
      {R"({"name": "t", "nodes": [{"color": "c"}]})", "missing field `type`"},
      {R"({"name": "t", "nodes": [{"type": "blink"}]})", "unknown variant `blink`"},
      {R"({"name": "t", "nodes": [{"type": "colorizeForeground", "color": "c", "capture_group": -1}]})",
       "invalid value: integer `-1`"},
      {R"({"name": "t", "nodes": [{"type": "group", "name": "g"}]})", "missing field `children`"},
      {R"({"nodes": []})", "missing field `name`"},
      {R"("tree")", "invalid type: string \"tree\""},
  };
  for (const auto& [json, start] : cases) {
    const auto decoded = decode_action_tree(nlohmann::json::parse(json));
    // The fatal check has to come first, since the error is read only from a failed result.
    ASSERT_FALSE(decoded.ok()) << json;
    EXPECT_TRUE(decoded.error().starts_with(start)) << decoded.error();
  }
}

TEST(ActionTree, ApplyActionsUsesTheStoredHits) {
  const auto session = qv::file_model::make_session();
  qv::file_model::testing::open_text(session, "f", "id=42\nnone\nid=7\n");
  const ActionTree colour = tree(R"(["t", [{"type": "colorizeForeground", "color": "c", "capture_group": 1}]])");
  // Before a search there are no stored hits, and the answer is an empty array, not an error.
  EXPECT_EQ(qv::file_commands::apply_actions(session, "f", colour)->dump(), "[]");
  ASSERT_TRUE(qv::search_commands::search_file(session, "f", "id=(\\d+)", true, false, {}).ok());
  const auto answer = qv::file_commands::apply_actions(session, "f", colour);
  ASSERT_TRUE(answer.ok());
  ASSERT_EQ(answer->size(), 2u);
  EXPECT_EQ((*answer)[1]["lineNumber"], 2);
  // Group 1 holds just the digits, so its span starts after the three bytes of "id=".
  EXPECT_EQ((*answer)[1]["decorations"][0]["startIdx"], 3);
  EXPECT_EQ(qv::file_commands::apply_actions(session, "nope", colour).error(), "File not found: nope");
}

}  // namespace
}  // namespace qv::actions
