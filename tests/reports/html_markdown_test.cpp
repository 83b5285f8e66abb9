/*
 * Checks the road from report HTML to markdown and PDF: html_to_markdown and its table and tag
 * helpers first, then the PDF builders that fill report tokens from a tree's search results and a
 * map of markers. The converter tests compare strings. The first PDF test reads the finished file
 * back as text, while the last test checks the markdown before it becomes a PDF.
 */
#include "reports/html_markdown.h"

#include "reports/pdf_split.h"
#include "reports/pdf_tools.h"
#include "reports/table_plain.h"

#include <gtest/gtest.h>

#include <random>

namespace qv::reports {
namespace {

TEST(HtmlMarkdownTest, ConvertsTheReportWritersElements) {
  // Empty list items vanish and take no number, so "two" is 2 after a blank item. A short table
  // row is padded to the header's width, a bar in a cell is escaped, and the first row becomes the
  // header even without th. Entities are decoded once: "&amp;lt;" ends as the text "&lt;", not
  // "<". Inside a report-text block the blank line goes and the indent stays.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"<body><h2 class=t>Title &amp; more</h2></body>", "## Title & more\n\n"},
      {"<p>a <b>b</b> <em>c</em> <code>x&lt;y</code></p>", "a **b** *c* `x<y`\n\n"},
      {"<p>a<br>b</p>", "a b\n\n"},
      {"a<br>b", "a\nb"},
      {"text\n\n<ol><li>one</li><li> </li><li>two</li></ol>", "text\n\n1. one\n2. two\n\n"},
      {"<p>text</p><ol><li>one</li><li>two</li></ol>", "text\n\n1. one\n2. two\n\n"},
      {"text<ul><li>x</li></ul>", "text\n\n- x\n\n"},
      {"<table><tr><th>A</th><th>B</th></tr><tr><td>x|y</td></tr></table>",
       "| A | B |\n| --- | --- |\n| x\\|y |  |\n\n\n"},
      {"<table><tr><td>h</td></tr><tr><td>v</td></tr></table>", "| h |\n| --- |\n| v |\n\n\n"},
      {"<table><tr></tr></table>", "\n\n"},
      {"<p><div class=report-text><pre>l1\n\n  l2</pre></div></p>", "```\nl1\n  l2\n```\n\n"},
      {"<div class=\"report-block report-text\"><pre>a &amp; b\n</pre></div>after", "```\na & b\n```\n\nafter"},
      {"<span style=x>kept</span><img src=y>", "kept"},
      {"<!-- gone -->x", "x"},
      {"<p>&amp;lt; &copy; a&nbsp;b</p>", "&lt; &copy; a b\n\n"},
      {"<body></body>", ""},
  };
  for (const auto& [html, markdown] : cases) EXPECT_EQ(html_to_markdown(html), markdown) << html;
}

TEST(HtmlMarkdownTest, LongTableCellsAreCut) {
  const std::string cell(150, 'c');
  const MarkdownTable table = convert_table("<table><tr><th>" + cell + "</th></tr></table>tail");
  // 150 characters are cut to 117 plus an ellipsis, whose three UTF-8 bytes bring the cell to 120
  // bytes.
  EXPECT_EQ(table.markdown, "| " + std::string(117, 'c') + "\u2026 |\n| --- |\n");
  // `consumed` counts the bytes up to the end of the closing tag, which tells a caller where
  // "tail" begins.
  EXPECT_EQ(table.consumed, std::string("<table><tr><th>" + cell + "</th></tr></table>").size());
  // A "<" with no ">" after it is text, not a tag.
  EXPECT_EQ(strip_tags("a<b>b</b>c &amp; <unclosed"), "abc & <unclosed");
}

// Every rule advances its cursor: random fragments of the tags the converter knows must end,
// and the markdown stays within a small multiple of the input.
TEST(HtmlMarkdownTest, AnyInputEnds) {
  // Many openings lack their ">", so the next piece runs into the tag and gives broken or unclosed
  // markup.
  const std::vector<std::string> pieces = {"<",
                                           ">",
                                           "</",
                                           "<p",
                                           "</p>",
                                           "<pre>",
                                           "</pre>",
                                           "<div class=report-text>",
                                           "<div class=report-table>",
                                           "</div>",
                                           "<table",
                                           "</table>",
                                           "<tr",
                                           "</tr>",
                                           "<td",
                                           "</td>",
                                           "<th",
                                           "</th>",
                                           "<ul",
                                           "<ol",
                                           "<li",
                                           "</li>",
                                           "</ul>",
                                           "</ol>",
                                           "<h1",
                                           "</h1>",
                                           "<h6>",
                                           "<br",
                                           "<!--",
                                           "-->",
                                           "<b>",
                                           "</b>",
                                           "<code>",
                                           "</code>",
                                           "&amp;",
                                           "&lt;",
                                           "x",
                                           " ",
                                           "\n",
                                           "é",
                                           "<body>",
                                           "</body>"};
  // A fixed seed, and "%" in place of a standard distribution, give the same inputs on every run
  // and platform, so a failing round can be repeated.
  std::mt19937 random(7);
  for (int round = 0; round < 3000; ++round) {
    std::string html;
    // 0 to 39 pieces, so the input can be empty; the 16 added to the limit below leaves room for
    // tiny inputs.
    const int length = static_cast<int>(random() % 40);
    for (int i = 0; i < length; ++i) html += pieces[random() % pieces.size()];
    const std::string markdown = html_to_markdown(html);
    EXPECT_LE(markdown.size(), 8 * html.size() + 16) << html;
  }
}

TEST(PdfSplitTest, MarkersTablesAndResultLinesReadBack) {
  testing::use_built_resources();
  regex_analysis::model::RegexTree tree;
  const std::string rows = tree.add_node("root", "x", "", regex_analysis::model::SearchType::Pcre2).value();
  regex_analysis::model::ResultLine::Parts line;
  line.display_text = "Größe Ωmega Жук";
  tree.find_node(rows)->results = {line};
  MarkerMap markers;
  markers["mk_1"] = {"mk_1", "Boot", "root", 41, std::nullopt};
  // Among the tokens are a marker and a node that do not exist: an unknown node prints a note in
  // the page in place of failing the report.
  const std::string html =
      "<p>Intro</p><p>{{report:marker markerId=\"mk_1\"}}</p><p>{{report:marker markerId=\"nope\"}}</p>"
      "<p>{{report:searchResults nodeId=\"" +
      rows +
      "\" mode=\"x\" pdf_fontsize=\"7\"}}</p>"
      "<p>{{report:searchResults nodeId=\"gone\"}}</p><p>{{report:graph nodeId=\"g\"}}</p><p>End</p>";
  auto pdf = generate_pdf_split(html, tree, markers, ReportTokenContext{});
  ASSERT_TRUE(pdf.ok()) << pdf.error();
  const auto path = testing::write_temp_pdf(*pdf);
  EXPECT_TRUE(testing::qpdf_check_ok(path));
  const std::string text = testing::pdf_text(path);
  for (const char* expected : {"Intro", "Boot (Root line 42)", "Größe Ωmega Жук", "[Missing search node: gone]",
                               "[Chart — see HTML view for visualization]", "End"}) {
    EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text;
  }
  EXPECT_LT(text.find("Intro"), text.find("Boot (Root line 42)"));
  EXPECT_LT(text.find("Boot (Root line 42)"), text.find("End"));
}

// The converter's route puts rows and marker lines into the markdown; a token in them is their
// text, never a token of the template.
TEST(PdfSplitTest, TokensInsideRowsAndMarkerLinesStayTextOnTheConverterRoute) {
  regex_analysis::model::RegexTree tree;
  const std::string rows = tree.add_node("root", "x", "", regex_analysis::model::SearchType::Pcre2).value();
  // The marker token names mk_1, which exists below, so a second scan over the filled-in text
  // would expand it and show.
  const std::string row_text = R"(GET /{{report:marker markerId="mk_1"}} {{report:graph nodeId="g"}})";
  regex_analysis::model::ResultLine::Parts line;
  line.display_text = row_text;
  tree.find_node(rows)->results = {line};
  MarkerMap markers;
  // Here the last field holds the marked line's text, and it carries a token as well.
  markers["mk_1"] = {"mk_1", "Boot", "root", 0, std::string(R"(line {{report:searchResults nodeId="gone"}})")};
  const std::string markdown = "Intro\n\n{{report:searchResults nodeId=\"" + rows +
                               "\"}}\n\n{{report:marker markerId=\"mk_1\"}}\n\n{{report:graph nodeId=\"g\"}}\n";
  const auto replaced = replace_content_tokens_markdown(markdown, tree, markers);
  ASSERT_TRUE(replaced.ok()) << replaced.error();
  // The chart note appears once, for the template's own graph token; the tokens in the row and the
  // marker line stay unexpanded. The row passes through add_pdf_break_opportunities, so the
  // expected text calls it too.
  EXPECT_EQ(*replaced, "Intro\n\n```\n" + add_pdf_break_opportunities(row_text) +
                           "\n```\n\n\n\n"
                           "> Boot: line {{report:searchResults nodeId=\"gone\"}}\n\n\n\n"
                           "\n*[Chart — see HTML view for visualization]*\n\n\n");
}

}  // namespace
}  // namespace qv::reports
