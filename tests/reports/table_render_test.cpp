/*
 * Checks how table rows become HTML, fixed-width text and CSV cells, mostly against the exact
 * output. Small builders make a node with a table configuration and rows of named values, which
 * the renderers take whole; the layout and escaping helpers are called directly on strings. Nodes
 * here have no view state, so the rows come out in the order given. The expected strings are the
 * contract: a change to a style, a width rule or a separator shows up here first.
 */
#include "reports/table_html.h"
#include "reports/table_plain.h"

#include <gtest/gtest.h>

#include <map>

namespace {

using namespace qv::reports;
namespace model = qv::regex_analysis::model;

model::ResultLine::Parts row(std::map<std::string, std::string> captures) {
  model::ResultLine::Parts line;
  line.scoped_captures = std::move(captures);
  return line;
}

model::RegexNode table_node(std::vector<model::TableColumnSpec> columns, std::vector<model::ResultLine> rows,
                            bool sub_rows = false) {
  model::RegexNode node("node_1", "root");
  node.result_view = model::NodeResultView::Table;
  node.table_config = model::TableConfig{"t", std::move(columns), std::nullopt, sub_rows};
  node.results = std::move(rows);
  return node;
}

TEST(ReportTables, EscapeHtml) {
  EXPECT_EQ(escape_html(R"(a<b & "c" 'd'>)"), "a&lt;b &amp; &quot;c&quot; &#39;d&#39;&gt;");
  // Existing entities are not recognised, so text that is already escaped gets escaped again.
  // Callers must escape once.
  EXPECT_EQ(escape_html("&amp;"), "&amp;amp;");
}

TEST(ReportTables, ColumnWidths) {
  using Rows = std::vector<std::vector<std::string>>;
  EXPECT_EQ(compute_col_widths_pct({"A", "B"}, {}), (std::vector<uint32_t>{50, 50}));
  // A hundred does not divide by three, and the last column takes the remainder: 33 + 33 + 34.
  EXPECT_EQ(compute_col_widths_pct({"a", "b", "c"}, {}), (std::vector<uint32_t>{33, 33, 34}));
  EXPECT_EQ(compute_col_widths_pct({"Name", "Value"}, Rows{{"x", "0123456789"}}), (std::vector<uint32_t>{38, 62}));
  // By bare length the first column would get 8 of 208, about 4 percent. The 24 shows that a very
  // long cell cannot squeeze its neighbours that far.
  EXPECT_EQ(compute_col_widths_pct({"Time", "Message"}, Rows{{"12:00:00", std::string(200, 'm')}}),
            (std::vector<uint32_t>{24, 76}));
  const auto many = compute_col_widths_pct(std::vector<std::string>(25, "x"), {});
  // An even share of 25 columns would be 4, but the first gets 5. At 5 each the hundred is used up
  // after twenty columns, which leaves 0 for the last.
  EXPECT_EQ(many.front(), 5u);
  EXPECT_EQ(many.back(), 0u);
  std::string accents;
  // Ten accented letters are 20 bytes in UTF-8, yet the result equals that of the ten digits
  // above, so characters are counted.
  for (int i = 0; i < 10; ++i) accents += "\u00e9";
  EXPECT_EQ(compute_col_widths_pct({"Name", "Value"}, Rows{{"x", accents}}), (std::vector<uint32_t>{38, 62}));
  EXPECT_EQ(colgroup_html({}), "<colgroup></colgroup>");
}

TEST(ReportTables, StyledFlatTableCarriesCaptureColours) {
  model::ResultLine::Parts line = row({{"host", "web1"}, {"msg", "<up>"}});
  line.capture_styles["host"] = {std::nullopt, "#ffeeee"};
  line.capture_styles["msg"] = {};
  // No value is stored under "host.2", so the cell is empty, but it still takes the background of
  // "host". The empty style on "msg" adds nothing.
  auto node = table_node({{"Host", "$host.2", {}}, {"Msg", "msg", {}}}, {line});
  const std::string html = render_flat_table_html_styled(node, std::nullopt).value();
  EXPECT_EQ(
      html,
      R"(<div class="report-block report-table"><table style="table-layout:fixed;width:100%;border-collapse:collapse;font-size:11px;" border="1">)"
      R"(<colgroup><col style="width:50%"><col style="width:50%"></colgroup><thead><tr>)"
      R"(<th style="word-break:break-word;overflow-wrap:anywhere;white-space:normal;padding:4px;border:1px solid #999;background:#f5f5f5;">Host</th>)"
      R"(<th style="word-break:break-word;overflow-wrap:anywhere;white-space:normal;padding:4px;border:1px solid #999;background:#f5f5f5;">Msg</th>)"
      R"(</tr></thead><tbody><tr>)"
      R"(<td style="word-break:break-word;overflow-wrap:anywhere;white-space:normal;padding:4px;border:1px solid #999;vertical-align:top;background-color:#ffeeee"></td>)"
      R"(<td style="word-break:break-word;overflow-wrap:anywhere;white-space:normal;padding:4px;border:1px solid #999;vertical-align:top;">&lt;up&gt;</td>)"
      R"(</tr></tbody></table></div>)");
  EXPECT_NE(render_flat_table_html_styled(node, "font-size:9pt")
                .value()
                .find(R"(style="table-layout:fixed;width:100%;border-collapse:collapse;font-size:9pt")"),
            std::string::npos);
}

TEST(ReportTables, NoColumnsGiveEmptyRowsPerViewRow) {
  auto node = table_node({}, {row({}), row({})});
  EXPECT_NE(render_flat_table_html_styled(node, std::nullopt)
                .value()
                .find("<colgroup></colgroup><thead><tr></tr></thead><tbody><tr></tr><tr></tr></tbody>"),
            std::string::npos);
}

// Sub-rows as plain text, the easiest form to compare.
struct SubRowCase {
  std::string range_ref;
  // A bracketed header names the fields, as "[C .. ]" gives C; a plain header is replaced by
  // "Field 1".
  std::string range_header;
  std::map<std::string, std::string> captures;
  std::vector<std::string> expected_lines;
};

TEST(ReportTables, SubRowExpansion) {
  // The plain column stands on sub-rows 0 and 1 and is blank from 2 on, and a sub-row with all
  // cells blank is dropped. So cpu0 to cpu3 with one value prints two lines, cpu5 to cpu8 without
  // values prints none, and with cpu5 set it prints one line without the host.
  const std::vector<SubRowCase> cases = {
      {"[cpu1_user .. cpu4_user]",
       "CPU",
       {{"host", "h"}, {"cpu1_user", "5"}, {"cpu2_user", ""}, {"cpu3_user", "9"}},
       {"Host | Field 1", "─────┼────────", "h    | 5      ", "     | 9      "}},
      {"[cpu0 .. cpu3]", "[C .. ]", {{"host", "h"}, {"cpu0", "7"}}, {"Host | C", "─────┼──", "h    | 7", "h    |  "}},
      {"[cpu5 .. cpu8]", "C", {{"host", "h"}}, {"Host | Field 1", "─────┼────────"}},
      {"[cpu5 .. cpu8]", "C", {{"host", "h"}, {"cpu5", "1"}}, {"Host | Field 1", "─────┼────────", "     | 1      "}},
      {"[cpu1_user;sys1_time .. cpu4_user]",
       "[User;System .. ]",
       {{"host", "h"}, {"sys3_time", "2"}},
       {"Host | User | System", "─────┼──────┼───────", "h    |      |       ", "     |      | 2     "}},
      {"[a .. b]", "X", {{"host", "h"}, {"a", "1"}}, {"Host | X", "─────┼──", "h    |  "}},
  };
  for (const auto& c : cases) {
    auto node = table_node({{"Host", "host", {}}, {c.range_header, c.range_ref, {}}}, {row(c.captures)}, true);
    std::string expected;
    for (const auto& line : c.expected_lines) expected += (expected.empty() ? "" : "\n") + line;
    EXPECT_EQ(render_table_results_plain(node).value(), expected) << c.range_ref;
  }
}

TEST(ReportTables, UnparsableRangeInSubRowModeFallsBackToTheDefaultStyledFlatTable) {
  // The range "a" to "b" has no numbers to count through, so nothing can be expanded. The fallback
  // also ignores the style passed in, which is why 9pt must be absent.
  auto node = table_node({{"X", "[a .. b]", {}}}, {row({{"a", "1"}})}, true);
  const std::string html = render_table_sub_rows_html_styled(node, node.table_config->columns, "font-size:9pt").value();
  EXPECT_NE(html.find("font-size:11px;"), std::string::npos);
  EXPECT_EQ(html.find("9pt"), std::string::npos);
}

TEST(ReportTables, FixedWidthLayout) {
  EXPECT_EQ(format_fixed_width_table({"Level", "Message"}, {{"INFO", "started"}, {"WARN", "disk almost full"}}),
            "Level | Message         \n"
            "──────┼─────────────────\n"
            "INFO  | started         \n"
            "WARN  | disk almost full");
  // Cells beyond the headers are dropped and missing ones are padded as blanks, so uneven rows
  // keep their separators in line.
  EXPECT_EQ(format_fixed_width_table({"a", "", "b"}, {{"x", "", "y", "extra"}, {"\u00e9\u00e9"}}),
            "a  |  | b\n───┼──┼──\nx  |  | y\n\u00e9\u00e9 |  |  ");
  EXPECT_EQ(format_fixed_width_table({}, {{"x"}}), "");
  // A node without a table configuration gives this sentence as its value, not as an error.
  EXPECT_EQ(render_table_results_plain(model::RegexNode("n", "root")).value(), "Missing table configuration.");
}

// Every separator stands at the same display column on every line, whatever the script of the
// cells: wide characters take two columns, a combining mark none, and a tab or a line break
// inside a cell is one space, as the window's one-line cells show it.
TEST(ReportTables, FixedWidthLayoutPadsByDisplayWidth) {
  // The three Japanese characters take six columns, one more than "Level", and so set the width of
  // the first column; the rocket takes two and is padded with four.
  const std::vector<std::vector<std::string>> rows = {
      {"INFO", "plain ascii", "x"},
      {"WARN", "caf\u00e9 e\u0301", "x"},
      {"\u65e5\u672c\u8a9e", "\u30ed\u30b0", "x"},
      {"\U0001F680", "launch \U0001F680", "x"},
      {"TAB", "a\tb", "x"},
      {"LF", "line1\nline2", "x"},
      {"CRLF", "end\r\n", "x"},
  };
  EXPECT_EQ(format_fixed_width_table({"Level", "Message", "End"}, rows),
            "Level  | Message     | End\n"
            "───────┼─────────────┼────\n"
            "INFO   | plain ascii | x  \n"
            "WARN   | caf\u00e9 e\u0301      | x  \n"
            "\u65e5\u672c\u8a9e | \u30ed\u30b0        | x  \n"
            "\U0001F680     | launch \U0001F680   | x  \n"
            "TAB    | a b         | x  \n"
            "LF     | line1 line2 | x  \n"
            "CRLF   | end         | x  ");
}

TEST(ReportTables, TextHelpers) {
  // The break opportunity is a zero-width space after each of these characters, so the visible
  // text stays the same.
  EXPECT_EQ(add_pdf_break_opportunities("a_b.c=d/e"), "a_\u200bb.\u200bc=\u200bd/\u200be");
  EXPECT_EQ(csv_escape(R"(say "hi")"), R"("say ""hi""")");
  EXPECT_EQ(csv_escape("a,b"), "\"a,b\"");
  EXPECT_EQ(csv_escape("a\nb"), "\"a\nb\"");
  EXPECT_EQ(csv_escape("a\rb"), "\"a\rb\"");
  // Semicolons and tabs need no quotes, since the comma is the separator.
  EXPECT_EQ(csv_escape("a;b\tc"), "a;b\tc");
  EXPECT_EQ(csv_escape(""), "");
}

}  // namespace
