/*
 * Checks how the tags in a template body are replaced, both for HTML and for plain text. The tests
 * build a tree by hand, without a session, and pass it to the replacing functions with the markers
 * and a context of names, date and global variables. Common tags need only the context, while
 * search results, markers and graphs are looked up in the tree. A node or marker that cannot be
 * found leaves a message in the output instead of failing the call.
 */
#include "reports/report_tokens.h"

#include "reports/content_tokens.h"
#include "support/scoped.h"

#include <gtest/gtest.h>

namespace {

using namespace qv::reports;
namespace model = qv::regex_analysis::model;

// The calls are qualified because the C library may declare a basename of its own. A trailing
// slash is dropped, so "/var/log/" gives "log", but a path that ends in ".." comes back whole.
TEST(ReportTokens, Basename) {
  EXPECT_EQ(qv::reports::basename("/tmp/s/a.qvsession"), "a.qvsession");
  EXPECT_EQ(qv::reports::basename("/var/log/"), "log");
  EXPECT_EQ(qv::reports::basename("/"), "/");
  EXPECT_EQ(qv::reports::basename("a/.."), "a/..");
  EXPECT_EQ(qv::reports::basename("."), ".");
  EXPECT_EQ(qv::reports::basename(""), "");
}

TEST(ReportTokens, ContextAndCommonTokens) {
  model::RegexTree tree;
  tree.variables.set_user("%g:status%", "<ok> & fine");
  tree.variables.set_user("%G:Upper%", "u");
  tree.variables.set_user("%g:chain%", "{{var:status}}");
  // The only local variable among the four, which is why the context below counts three globals.
  tree.variables.set_user("%l:local%", "no");
  ReportTokenContext context;
  {
    // The user name is read while the context is built, so the setting is needed for this one call
    // only.
    qv::testing::ScopedEnv user("USER", "");
    context = build_report_token_context(tree, "/logs/app.log");
  }
  EXPECT_EQ(context.username, "");
  EXPECT_EQ(context.session_filename, "unsaved.qvsession");
  EXPECT_EQ(context.log_filename, "app.log");
  EXPECT_EQ(context.global_vars.size(), 3u);
  // Only the length is checked, as the date itself changes from day to day.
  EXPECT_EQ(context.date.size(), 10u);
  // Five spellings of one variable, with spaces, with the %g: form and even with the l: prefix.
  // All must find the global status.
  const std::string same =
      "{{report:globalVar name=\"status\"}}|{{var:status}}|{{var: status }}|{{var:%g:status%}}|{{var:l:status}}";
  EXPECT_EQ(replace_common_tokens(same, context, false), "<ok> & fine|<ok> & fine|<ok> & fine|<ok> & fine|<ok> & fine");
  EXPECT_EQ(replace_common_tokens("{{var:status}}", context, true), "&lt;ok&gt; &amp; fine");
  // A name with a space is no tag and stays as written, as does Date with its capital. Upper gives
  // nothing although it is set, just like the unknown nope. The value of chain is itself a tag and
  // is replaced in turn.
  EXPECT_EQ(replace_common_tokens(
                "{{var:two words}}|{{report:Date}}|{{var:Upper}}|{{var:nope}}|{{report:globalVar name=\"chain\"}}|"
                "{{report:logFilename}}",
                context, false),
            "{{var:two words}}|{{report:Date}}|||<ok> & fine|app.log");
}

// Gives the node a parent id without adding it to the parent's children. An id that is already
// taken keeps its old node, which is then returned.
model::RegexNode& add_node(model::RegexTree& tree, const std::string& id) {
  return tree.nodes.emplace(id, model::RegexNode(id, "root")).first->second;
}

model::ResultLine line(std::string text) {
  model::ResultLine::Parts row;
  row.display_text = std::move(text);
  return row;
}

// The offsets count bytes and the end is left out: 6 to 11 marks "world" in "hello world".
model::DecorationRange deco(size_t start, size_t end, std::optional<std::string> fg, std::optional<std::string> bg = {},
                            bool bold = false, bool underline = false) {
  model::DecorationRange range;
  range.start = start;
  range.end = end;
  range.fg_color = std::move(fg);
  range.bg_color = std::move(bg);
  range.bold = bold;
  range.underline = underline;
  return range;
}

TEST(ContentTokens, DecoratedLines) {
  EXPECT_EQ(render_decorated_line_html("a<b", {}), "a&lt;b");
  // The ranges come unsorted and overlap. The one from 2 to 4 lies inside the one from 0 to 5, so
  // they become one span: red stays, since the first range has a text colour, and the background
  // it lacks is taken from the second. The range from 20 to 30 lies past the end and is dropped.
  EXPECT_EQ(
      render_decorated_line_html("hello world", {deco(6, 11, {}, "#eee", false, true), deco(0, 5, "red", {}, true),
                                                 deco(2, 4, "blue", "#fff"), deco(20, 30, "x")}),
      R"(<span style="color:red;background-color:#fff;font-weight:bold">hello</span> )"
      R"(<span style="background-color:#eee;text-decoration:underline">world</span>)");
  // An empty range makes no span.
  EXPECT_EQ(render_decorated_line_html("ab", {deco(1, 1, "red")}), "ab");
  // The accented letter takes bytes 0 and 1, so a range from byte 1 starts in its middle. The span
  // is widened to hold the whole letter instead of splitting it.
  EXPECT_EQ(render_decorated_line_html("\u00e9x", {deco(1, 3, "red")}), R"(<span style="color:red">éx</span>)");
}

TEST(ContentTokens, SearchResultsAndMarkersInHtml) {
  model::RegexTree tree;
  auto& text_node = add_node(tree, "node_1");
  text_node.results = {line("one & two"), line("three")};
  add_node(tree, "node_2").result_view = model::NodeResultView::Table;
  add_node(tree, "node_3");
  MarkerMap markers = {{"mk_1", {"mk_1", "Root <m>", "root", 4, std::nullopt}},
                       {"mk_2", {"mk_2", "Root", "root", 4, "line five"}},
                       {"mk_3", {"mk_3", "Row", "node_1", 1, std::nullopt}},
                       {"mk_4", {"mk_4", "Row", "node_1", 2, std::nullopt}},
                       {"mk_5", {"mk_5", "Gone", "node_9", 0, std::nullopt}}};
  const ReportTokenContext context;
  const auto html = [&](const std::string& body) {
    return replace_report_tokens(body, tree, markers, context).value();
  };
  // A size with a plus sign is accepted and written as 12pt. The fraction 12.5 in the next case is
  // ignored, leaving no style at all.
  EXPECT_EQ(html(R"({{report:searchResults nodeId="node_1" mode="auto" html_fontsize="+12" html_font="Mono"}})"),
            "<div class=\"report-block report-text\"><pre style=\"font-size:12pt;font-family:Mono\">one &amp; two\n"
            "three\n</pre></div>");
  EXPECT_EQ(html(R"({{report:searchResults nodeId="node_3" html_fontsize="12.5"}})"),
            R"(<div class="report-block report-text"><pre></pre></div>)");
  EXPECT_EQ(html("{{report:searchResults}}"), "<p><em>Missing search node: </em></p>");
  EXPECT_EQ(html(R"({{report:searchResults nodeId="node_2"}})"), "<p><em>Missing table configuration.</em></p>");
  // Markup inside the tag stops it from being recognised, so it stays as written.
  EXPECT_EQ(html(R"({{report:<strong>searchResults</strong> nodeId="node_1"}})"),
            R"({{report:<strong>searchResults</strong> nodeId="node_1"}})");
  const std::string marker = R"(<div class="report-block report-marker"><p>)";
  EXPECT_EQ(html(R"({{report:marker markerId="mk_1" pdf_fontsize="9"}})"),
            marker + "Root &lt;m&gt; (Root line 5)</p></div>");
  EXPECT_EQ(html(R"({{report:marker markerId="mk_2"}})"), marker + "Root<br><code>line five</code></p></div>");
  EXPECT_EQ(html(R"({{report:marker markerId="mk_3"}})"), marker + "Row<br><code>three</code></p></div>");
  EXPECT_EQ(html(R"({{report:marker markerId="mk_4"}})"), marker + "<em>Marker mk_4 out of range.</em></p></div>");
  EXPECT_EQ(html(R"({{report:marker markerId="mk_5"}})"), marker + "<em>Missing marker node for mk_5.</em></p></div>");
  EXPECT_EQ(html(R"({{report:marker markerId="mk_9"}})"), marker + "<em>Missing marker: mk_9</em></p></div>");
  // This function leaves graph tags alone; they have functions of their own.
  EXPECT_EQ(html(R"({{report:graph nodeId="g"}})"), R"({{report:graph nodeId="g"}})");
}

TEST(ContentTokens, ChartsAndPlainText) {
  model::RegexTree tree;
  auto& chart = add_node(tree, "node_5");
  chart.summary = "Latency\nsecond line";
  chart.graph_config = model::GraphConfig{};
  chart.graph_config->chart_type = model::GraphChartType::BoxPlot;
  add_node(tree, "node_1").results = {line("a <x>"), line("b")};
  const std::string graphs =
      R"(x{{report:graph nodeId="node_5" w="1"}}{{report:graph nodeId="node_7"}}{{report:graph nodeId="node_5"}})";
  // Ids keep the order of the tags, and an id used twice is listed twice.
  EXPECT_EQ(extract_graph_node_ids(graphs), (std::vector<std::string>{"node_5", "node_7", "node_5"}));
  std::string rule;
  for (int i = 0; i < 55; ++i) rule += "\u2550";
  // There is no node_7, so the id takes the place of the title and the type falls back to "Chart".
  const std::string plain = replace_graph_tokens_plain(R"({{report:graph nodeId="node_7"}})", tree);
  EXPECT_EQ(plain, "\n" + rule +
                       "\n Graph: \"node_7\"\n Type: Chart\n [Graphical output not available in text format]\n" + rule +
                       "\n");
  // Only the first line of the summary serves as the title.
  EXPECT_NE(replace_graph_tokens_plain(graphs, tree).find(" Graph: \"Latency\"\n Type: BoxPlot\n"), std::string::npos);
  // Cells of a row are joined with a bar, tags match in either case and trailing spaces go. The
  // row text "a <x>" has to survive, so result text must not be taken for markup.
  EXPECT_EQ(replace_report_tokens_plain("<h1>T</h1><p>{{report:searchResults nodeId=\"node_1\"}}</p>"
                                        "<table><tr><td>c1</td><td>c2</td></tr></table><P>x   </P><BR><BR><BR>y",
                                        tree, {}, ReportTokenContext{})
                .value(),
            "T\na <x>\nb\nc1 | c2\nx\n\n\ny");
  // Four line breaks come out as three, the most that are kept in a row.
  EXPECT_EQ(replace_report_tokens_plain("a<br><br><br><br>b", tree, {}, {}).value(), "a\n\n\nb");
}

}  // namespace
