/*
 * Checks the export of a node's rows as plain text, HTML, CSV and tables, first through
 * export_results and then through the command that wraps it in JSON. Most tests share one node
 * with three rows and two columns, and replace its rows where they need others. Row positions
 * choose and order the output, and an empty list stands for all rows. The last tests put a node
 * into a session and compare the command's answer with the direct export of the same rows.
 */
#include "reports/results_export.h"

#include "json/write.h"
#include "regex_analysis/commands/session_commands.h"
#include "reports/table_html.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace qv::reports {
namespace {

namespace model = regex_analysis::model;

// Capture 0 stays empty and the level is capture 1, which is what the column $1 shows. The column
// $0 shows the line's text, not the empty capture.
model::ResultLine::Parts row(std::string text, std::string level) {
  model::ResultLine::Parts line;
  line.display_text = std::move(text);
  line.captures = {"", std::move(level)};
  return line;
}

class ResultsExportTest : public ::testing::Test {
 protected:
  model::RegexNode node{"node_1", std::string("root")};
  // The comma in the first title makes CSV quote it.
  const std::vector<ExportColumnSpec> columns{{"$1", "Level, kind"}, {"$0", "Line"}};

  void SetUp() override {
    model::ResultLine::Parts first = row("abcdef", "INFO");
    first.decorations.push_back({1, 3, std::string("red"), std::nullopt, false, false, false});
    first.decorations.push_back({4, 5, std::nullopt, std::nullopt, true, false, false});
    model::ResultLine::Parts second = row("", "WARN");
    // The plain export prints this original text, while the text table shows the empty display
    // text in its Line column.
    second.original_text = "from the file";
    // Styles are keyed by the capture's number as a string. This must be set before the block
    // below is built, as the block takes copies.
    first.capture_styles["1"] = {std::nullopt, std::string("#ff0")};
    node.results = model::ResultRows::Block{first, second, row("third \"q\"", "ERR")};
  }

  std::string plain(const std::string& format, const std::vector<uint64_t>& rows = {}) {
    auto result = export_results(node, format, columns, rows);
    EXPECT_TRUE(result.ok()) << result.error();
    // The HTML half may be filled for the two HTML formats only.
    EXPECT_TRUE(result->html.empty() || format == "html" || format == "table_html");
    return result.ok() ? result->plain : std::string();
  }
};

TEST_F(ResultsExportTest, SelectsViewPositionsInTheGivenOrder) {
  // Positions may repeat and come in any order. One past the end, such as 5 below, is skipped
  // without an error.
  EXPECT_EQ(plain("plain", {2, 0, 2}), "third \"q\"\nabcdef\nthird \"q\"");
  EXPECT_EQ(plain("plain", {5}), "");
  EXPECT_EQ(plain("plain"), "abcdef\nfrom the file\nthird \"q\"");
  // Format names are case-sensitive.
  auto unknown = export_results(node, "Plain", columns, {});
  ASSERT_FALSE(unknown.ok());
  EXPECT_EQ(unknown.error(), "Unknown export format: Plain");
}

TEST_F(ResultsExportTest, HtmlAndTableFormats) {
  auto html = export_results(node, "html", columns, {0});
  ASSERT_TRUE(html.ok());
  // The text is cut at every edge of a range: 1 to 3 gives "bc" in red, and 4 to 5 gives "e". That
  // second range has no colours, so it cuts the text but adds no style.
  EXPECT_NE(
      html->html.find(
          R"(<pre style="font-family:monospace;white-space:pre-wrap;"><span>a</span><span style="color:red">bc</span><span>d</span><span>e</span><span>f</span></pre>)"),
      std::string::npos)
      << html->html;
  EXPECT_TRUE(
      html->html.starts_with(R"(<!DOCTYPE html><html lang="en"><head><meta charset="utf-8"><title>Results</title>)"));

  EXPECT_EQ(plain("table_csv", {0, 2}), "\"Level, kind\",Line\nINFO,abcdef\nERR,\"third \"\"q\"\"\"");
  // With no row left the header is still written.
  EXPECT_EQ(plain("table_csv", {9}), "\"Level, kind\",Line");

  auto table = export_results(node, "table_html", columns, {0});
  ASSERT_TRUE(table.ok());
  // The cell's own style ends in a semicolon and the capture's style brings another, hence the two
  // in a row.
  EXPECT_NE(table->html.find(R"(<td style="border:1px solid #ccc;padding:4px;;background-color:#ff0">INFO</td>)"),
            std::string::npos)
      << table->html;
  EXPECT_EQ(table->plain, "INFO | abcdef");
  // Each column is as wide as its longest text, here 11 and 4, and the bar has a space on both
  // sides, so the rule has 12 and 5 dashes. The empty cell is padded as well.
  EXPECT_EQ(plain("table_plain", {1}), "Level, kind | Line\n────────────┼─────\nWARN        |     ");
}

TEST_F(ResultsExportTest, ColoursThatCouldCarryMarkupOrStyleAreLeftOut) {
  model::ResultLine::Parts line = row("abc", "INFO");
  // Each colour is judged by itself: the text colour here is dropped while the background of the
  // same range is kept, and the next range behaves alike.
  line.decorations.push_back(
      {0, 1, std::string("red\"><script>x</script>"), std::string("rgb(1, 2, 3)"), false, false, false});
  line.decorations.push_back({1, 2, std::string("#fff;position:fixed"), std::string("#a1b2c3d4"), false, false, false});
  line.capture_styles["1"] = {std::string("hsl(1,2%,3%)"), std::string("url(x)")};
  node.results = model::ResultRows::Block{line};
  const std::string html = export_results(node, "html", columns, {}).value().html;
  EXPECT_NE(
      html.find(R"x(<span style="background-color:rgb(1, 2, 3)">a</span><span style="background-color:#a1b2c3d4">b)x"),
      std::string::npos)
      << html;
  EXPECT_EQ(html.find("script"), std::string::npos);
  const std::string table = export_results(node, "table_html", columns, {}).value().html;
  EXPECT_NE(table.find(R"x(padding:4px;;color:hsl(1,2%,3%)">INFO)x"), std::string::npos) << table;
  EXPECT_EQ(table.find("url("), std::string::npos);
  for (const char* colour : {"#abc", "RGBA(0,0,0,.5)", "rebeccapurple", "oklch(70% 0.1 200)"}) {
    // An accepted colour comes back exactly as given, capitals included.
    EXPECT_EQ(allowed_colour(std::string(colour)), std::optional<std::string_view>(colour));
  }
  // In order: five hex digits, an unknown function, a bracket within brackets, a missing closing
  // bracket, two words and an empty text.
  for (const char* colour : {"#abcde", "expression(alert(1))", "rgb(1,(2),3)", "rgb(1,2", "a b", ""}) {
    EXPECT_EQ(allowed_colour(std::string(colour)), std::nullopt) << colour;
  }
}

TEST_F(ResultsExportTest, TheTextTableLinesUpWideCharactersAndKeepsEachRowOnItsLine) {
  // Width is counted in screen columns: three wide characters, a space and an emoji make 6 + 1 + 2
  // = 9, so ten spaces fill the column up to the 19 of "two lines and a tab". The line break and
  // the tab each become one space, which keeps the row on one line.
  node.results = model::ResultRows::Block{row("\u65e5\u672c\u8a9e \U0001F680", "\u8b66\u544a"),
                                          row("two\nlines\tand a tab", "INFO")};
  EXPECT_EQ(plain("table_plain"),
            "Level, kind | Line               \n"
            "────────────┼────────────────────\n"
            "\u8b66\u544a        | \u65e5\u672c\u8a9e \U0001F680          \n"
            "INFO        | two lines and a tab");
}

TEST_F(ResultsExportTest, RowsOnDiskThatCannotBeReadFailTheExport) {
  // The rows in memory must go, so that the export has to turn to the files.
  node.results.clear();
  node.disk_results =
      regex_analysis::disk_results::DiskResults{"/nonexistent/rows.jsonl", "/nonexistent/rows.idx", std::nullopt, 2};
  const std::string named = fmt::format("Could not read the rows of node '{}' from /nonexistent/rows.jsonl: ", node.id);
  for (const char* format : {"plain", "html", "table_csv", "table_plain", "table_html"}) {
    for (const std::vector<uint64_t>& chosen : {std::vector<uint64_t>{}, std::vector<uint64_t>{1}}) {
      auto result = export_results(node, format, columns, chosen);
      ASSERT_FALSE(result.ok()) << format;
      // Only the start is compared, because the cause after the colon comes from the system.
      EXPECT_TRUE(result.error().starts_with(named)) << format << ": " << result.error();
    }
  }
}

TEST(ResultsExportCommandTest, AnswersPlainThenHtml) {
  regex_analysis::SessionRegistry sessions;
  const std::string sid = regex_analysis::commands::ra_create_session(sessions, "f").value();
  auto answer = ra_export_results(sessions, sid, "root", "plain", {}, {});
  ASSERT_TRUE(answer.ok()) << answer.error();
  // A node without rows still answers with both keys, plain first.
  EXPECT_EQ(answer->text, R"({"plain":"","html":""})");
  EXPECT_EQ(ra_export_results(sessions, sid, "node_9", "plain", {}, {}).error(), "Node 'node_9' not found");
}

// The answer is written as the text is made: it must read back as the very texts of the export,
// quotes, control bytes and bytes that are not UTF-8 (U+FFFD in the answer) included.
TEST_F(ResultsExportTest, TheCommandAnswersTheExportAsJson) {
  regex_analysis::SessionRegistry sessions;
  const std::string sid = regex_analysis::commands::ra_create_session(sessions, "f").value();
  {
    // The inner scope releases the lock before the command is called below.
    auto locked = sessions.lock();
    auto& tree = (*locked)->get_session_mut(sid)->tree;
    model::RegexNode& added = *tree.find_node(tree.add_node("root", "x", "", model::SearchType::Pcre2).value());
    node.results = model::ResultRows::Block{row("tab\there \"q\" back\\slash", "E\xe2\x82"),
                                            row("euro \xe2\x82\xac, bell \x07", "INFO"), row("cut \xc3", "")};
    // Both nodes hold the same rows, so the direct export of one can be compared with the
    // command's answer for the other.
    added.results = node.results;
  }
  for (const char* format : {"plain", "html", "table_csv", "table_plain", "table_html"}) {
    for (const std::vector<uint64_t>& chosen : {std::vector<uint64_t>{}, std::vector<uint64_t>{2, 0}}) {
      const auto answer = ra_export_results(sessions, sid, "node_1", format, columns, chosen);
      ASSERT_TRUE(answer.ok()) << answer.error();
      const auto expected = export_results(node, format, columns, chosen);
      ASSERT_TRUE(expected.ok()) << expected.error();
      // The ordered type keeps plain before html; the default one would sort the keys and the
      // texts would differ.
      const nlohmann::ordered_json texts{{"plain", expected->plain}, {"html", expected->html}};
      EXPECT_EQ(answer->text, json::dump_compact(texts)) << format;
    }
  }
}

}  // namespace
}  // namespace qv::reports
