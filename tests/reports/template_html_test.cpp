/*
 * Checks how a serialized editor document, or a single node of it, is turned into HTML. Small
 * builders assemble node JSON, the block nodes are wrapped under root.children and dumped to a
 * string, and that string goes to template_doc_to_html; other cases hand one node straight to
 * block_style_attr or inline_node_to_html. Results are compared as exact strings, so the order of
 * declarations, the spacing and the nesting of tags are all part of what is pinned.
 */
#include "reports/template_html.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

using namespace qv::reports::hgt_lexical_html;
using nlohmann::json;

std::string doc_of(const json& blocks) { return json{{"root", {{"children", blocks}}}}.dump(); }

json text(std::string t, int format = 0, std::string style = "") {
  json node = {{"type", "text"}, {"text", std::move(t)}, {"format", format}};
  // The key is left out for an empty style, so such a node tests a missing style, not an empty
  // one.
  if (!style.empty()) node["style"] = std::move(style);
  return node;
}

json paragraph(json children, const json& extra = json::object()) {
  // A key in `extra` replaces one of the same name set here.
  json node = {{"type", "paragraph"}, {"children", std::move(children)}};
  node.update(extra);
  return node;
}

// Input whose first non-blank character is a brace counts as a document and gives nothing when it
// can't be parsed or has no children array. Other input comes back unchanged, blanks included.
TEST(TemplateHtml, HtmlTemplatesAndBrokenStates) {
  EXPECT_EQ(template_doc_to_html("<p>old</p>"), "<p>old</p>");
  EXPECT_EQ(template_doc_to_html(""), "");
  EXPECT_EQ(template_doc_to_html("  \n "), "  \n ");
  EXPECT_EQ(template_doc_to_html("  {not json"), "");
  EXPECT_EQ(template_doc_to_html("{}"), "");
  EXPECT_EQ(template_doc_to_html(R"({"root":{"children":{}}})"), "");
}

TEST(TemplateHtml, BlockStyles) {
  struct Case {
    json extra;
    std::string style;
  };
  // Each indent step is 40px, so 2 gives 80px and 3 gives 120px. Zero, negative, fractional and
  // string indents add no padding, and left and start add no alignment.
  const std::vector<Case> cases = {
      {{{"format", "center"}, {"indent", 2}}, "text-align: center; padding-left: 80px; white-space: pre-wrap"},
      {{{"format", "justify"}}, "text-align: justify; white-space: pre-wrap"},
      {{{"format", "left"}, {"indent", 0}}, "white-space: pre-wrap"},
      {{{"format", "start"}, {"indent", -1}}, "white-space: pre-wrap"},
      {{{"indent", 1.5}}, "white-space: pre-wrap"},
      {{{"indent", "2"}}, "white-space: pre-wrap"},
      {{{"indent", 3}}, "padding-left: 120px; white-space: pre-wrap"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(block_style_attr(paragraph(json::array(), c.extra)), " style=\"" + c.style + "\"") << c.extra.dump();
  }
  // A heading without a tag becomes an h3.
  EXPECT_EQ(template_doc_to_html(doc_of({{{"type", "heading"}, {"children", {text("T")}}}})),
            R"(<h3 style="white-space: pre-wrap">T</h3>)");
  EXPECT_EQ(template_doc_to_html(doc_of({{{"type", "quote"}, {"children", {text("q")}}}})),
            R"(<blockquote style="white-space: pre-wrap">q</blockquote>)");
}

TEST(TemplateHtml, InlineText) {
  std::string out;
  // Format is a set of bits: 9 is 1 (bold) plus 8 (underline). The span goes outermost and the
  // style loses its trailing semicolon.
  inline_node_to_html(text("a<b", 9, "color: red; font-size: 12px;"), out);
  EXPECT_EQ(out, R"(<span style="color: red; font-size: 12px"><strong><u>a&lt;b</u></strong></span>)");
  const auto one = [](const json& node) {
    std::string html;
    inline_node_to_html(node, html);
    return html;
  };
  EXPECT_EQ(one(text("x", 4)), "<s>x</s>");
  EXPECT_EQ(one(text("x", 16)), "x");
  EXPECT_EQ(one(text("x", 0, ";;")), "x");
  EXPECT_EQ(one(text("x", 0, " ")), "x");
  // The token keeps its quotes as written, while the characters after it are escaped.
  EXPECT_EQ(one(text(R"({{report:searchResults nodeId="node_3"}} & >)")),
            R"({{report:searchResults nodeId="node_3"}} &amp; &gt;)");
  EXPECT_EQ(one({{"type", "linebreak"}}), "<br>");
  EXPECT_EQ(one({{"type", "tab"}}), "");
  EXPECT_EQ(one({{"type", "link"}, {"children", {text("in")}}}), "in");
}

TEST(TemplateHtml, ListsTablesAndColumns) {
  const json nested = {
      {"type", "list"}, {"listType", "number"}, {"children", {{{"type", "listitem"}, {"children", {text("b")}}}}}};
  // The paragraph directly under the list is dropped, since it is not a listitem.
  const json list = {{"type", "list"},
                     {"listType", "bullet"},
                     {"children",
                      {{{"type", "listitem"}, {"children", {text("a")}}},
                       {{"type", "paragraph"}},
                       {{"type", "listitem"}, {"children", {nested}}}}}};
  // json::array is spelled out because braces around a single json value may copy it instead of
  // wrapping it.
  EXPECT_EQ(template_doc_to_html(doc_of(json::array({list}))), "<ul><li>a</li><li><ol><li>b</li></ol></li></ul>");
  const auto cell = [](int header_state, json children) {
    return json{{"type", "tablecell"}, {"headerState", header_state}, {"children", std::move(children)}};
  };
  // The low bit of headerState selects th: 1 and 3 do, 0 and 2 don't. Cell paragraphs lose their p
  // tags, so x and y join as xy, and the row of another type is skipped.
  const json table = {{"type", "table"},
                      {"children",
                       {{{"type", "tablerow"},
                         {"children",
                          {cell(1, {paragraph({text("h")})}), cell(3, json::array()),
                           cell(2, {paragraph({text("x")}), paragraph({text("y")})}), cell(0, json::array())}}},
                        {{"type", "other"}}}}};
  EXPECT_EQ(template_doc_to_html(doc_of(json::array({table}))),
            "<table><tbody><tr><th>h</th><th></th><td>xy</td><td></td></tr></tbody></table>");
  // The editor keeps a two-column region's blocks directly under the layout node; a column object
  // holding blocks of its own reads the same.
  const json columns = {{"type", "layout-columns"},
                        {"version", 1},
                        {"children", {paragraph({text("left")}), {{"children", {paragraph({text("L")})}}}, list}}};
  // The bare text node beside the columns leaves no output.
  EXPECT_EQ(template_doc_to_html(doc_of(json::array({columns, text("top")}))),
            R"(<div class="report-column-layout" style="column-count:2;column-gap:24px">)"
            R"(<p style="white-space: pre-wrap">left</p><p style="white-space: pre-wrap">L</p>)"
            "<ul><li>a</li><li><ol><li>b</li></ol></li></ul></div>");
}

}  // namespace
