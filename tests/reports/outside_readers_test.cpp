// Reports and exports read back by the programs people read them with: Python's csv module, an
// HTML checker and pdftotext. The data holds what trips a careless writer: line ends inside
// fields, quotes and commas, markup, entities and report tokens in log text.
#include "reports/outside_readers.h"

#include "regex_analysis/commands/session_commands.h"
#include "reports/pdf_tools.h"
#include "reports/report_finalize.h"
#include "reports/report_generation.h"
#include "reports/report_settings_commands.h"
#include "reports/results_export.h"
#include "reports/template_pdf.h"
#include "support/memory_prefs.h"
#include "support/scoped.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sstream>

namespace qv::reports::read_back {
namespace {

namespace model = regex_analysis::model;
namespace rac = regex_analysis::commands;
using Json = nlohmann::json;
using qv::testing::read_file;
using qv::testing::write_file;
using testing::html_checker_errors;
using testing::python_csv_records;

Json text_node(const std::string& text) { return {{"type", "text"}, {"text", text}}; }
Json paragraph(const std::string& text) { return {{"type", "paragraph"}, {"children", {text_node(text)}}}; }
// A table of one column: a header cell, then one row per cell.
Json one_column_table(const std::string& header, const std::vector<std::string>& cells) {
  const auto row = [](const std::string& text, bool is_header) {
    Json cell{{"type", "tablecell"}, {"children", {paragraph(text)}}};
    if (is_header) cell["headerState"] = 1;
    return Json{{"type", "tablerow"}, {"children", {cell}}};
  };
  Json rows = Json::array({row(header, true)});
  for (const std::string& cell : cells) rows.push_back(row(cell, false));
  return {{"type", "table"}, {"children", rows}};
}

// The text of the lines of `layout` from the one where `start` begins, each trimmed, joined
// without a separator until they are as long as `length`: a cell read back across its wrapping.
std::string unwrapped(const std::string& layout, const std::string& start, size_t length) {
  // A `start` that is not found leaves the result empty, so a comparison with the cell fails. With
  // "/srv/a" on one line and "/b" on the next, the result is "/srv/a/b".
  size_t at = layout.find(start);
  std::string joined;
  while (at != std::string::npos && at < layout.size() && joined.size() < length) {
    // The last line may have no line end: find() then gives npos, which min() turns into the end
    // of the text.
    const size_t end = std::min(layout.find('\n', at), layout.size());
    std::string line = layout.substr(at, end - at);
    // On a line of spaces this erase empties it, as npos means the rest, and in the next one npos
    // + 1 is 0; neither goes out of range.
    line.erase(0, line.find_first_not_of(' '));
    line.erase(line.find_last_not_of(' ') + 1);
    joined += line;
    // May step past the end, which the loop tests before the next substr().
    at = end + 1;
  }
  return joined;
}
// The template document as the commands take it: the blocks as children of one root object, as
// JSON text.
std::string editor_state(const std::vector<Json>& blocks) { return Json{{"root", {{"children", blocks}}}}.dump(); }

// Rows of a table node with columns who/msg/ms, from log lines "WARN user=… msg="…" ms=…".
const std::vector<std::vector<std::string>> kTableCells = {
    {"cr", "first\rsecond", "7"},
    {"lf", "two\nlines", "8"},
    {"crlf", "one\r\ntwo", "9"},
    {"quote", "say \"hi\"", "1"},
    {"comma", "a,b", "2"},
    {"tag", "<b>tag</b>", "3"},
    {"script", "<script>x</script> & co", "4"},
};

// The last line holds tokens of three kinds. Its marker token names mk_1, which SetUp adds with
// the label "Marked", so an expansion would show in the output.
const std::vector<std::string> kLogLines = {
    "WARN user=a cost < limit",
    "WARN user=b second line",
    "WARN user=c third line",
    R"(INFO {{report:marker markerId="mk_1"}} {{report:graph nodeId="x"}} {{report:searchResults nodeId="x"}})",
};

// A session with one report and two search nodes whose rows are set by hand rather than found by a
// search. Members are built in the order they stand: the folder, the variables that point into it,
// the registry, then the session and the report made through it; moving one can break those after
// it.
class ReadBackTest : public ::testing::Test {
 protected:
  qv::testing::ScopedTempDir dir;
  qv::testing::ScopedEnv tmp{"TMPDIR", (dir.path() / "tmp").string()};
  qv::testing::ScopedEnv prefs_dir{"HGT_QV_PREFS_DIR", (dir.path() / "prefs").string()};
  qv::testing::ScopedEnv home{"HOME", (dir.path() / "home").string()};
  regex_analysis::SessionRegistry registry;
  file_model::Session open_files;
  qv::testing::MemoryPrefsProvider preferences;
  std::string sid = rac::ra_create_session(registry, "file_1").value();
  std::string report = ra_add_report(registry, sid, "Disk <errors> & more").value();
  std::string lines;
  std::string table;
  // The first part names a capture, the second the column header; "$1" is index 1 of `captures`.
  const std::vector<ExportColumnSpec> columns{{"$1", "who"}, {"$2", "msg"}, {"$3", "ms"}};

  void SetUp() override {
    // So far TMPDIR only names this folder; temporary files need it to exist.
    std::filesystem::create_directories(dir.path() / "tmp");
    testing::use_built_resources();
    lines = tree().add_node("root", "x", "", model::SearchType::Pcre2).value();
    model::ResultRows::Block text_rows;
    for (const std::string& line : kLogLines) {
      model::ResultLine::Parts row;
      row.display_text = line;
      text_rows.push_back(model::ResultLine(std::move(row)));
    }
    node(lines).results = std::move(text_rows);
    tree().markers.push_back({"mk_1", "Marked", lines, 0, std::nullopt});

    table = tree().add_node("root", "y", "", model::SearchType::Pcre2).value();
    model::ResultRows::Block table_rows;
    for (const auto& cells : kTableCells) {
      model::ResultLine::Parts row;
      row.display_text = "WARN user=" + cells[0] + " msg=\"" + cells[1] + "\" ms=" + cells[2];
      // Index 0 is the whole line, as in a regex match, so the cells sit at $1 to $3.
      row.captures = {row.display_text, cells[0], cells[1], cells[2]};
      table_rows.push_back(model::ResultLine(std::move(row)));
    }
    node(table).results = std::move(table_rows);
    // The table view and its columns make the node's token print a table rather than lines of
    // text.
    node(table).result_view = model::NodeResultView::Table;
    node(table).table_config =
        model::TableConfig{"t", {{"who", "$1", {}}, {"msg", "$2", {}}, {"ms", "$3", {}}}, std::nullopt, false};
  }

  model::RegexTree& tree() { return (*registry.lock())->get_session_mut(sid)->tree; }
  model::RegexNode& node(const std::string& id) { return *tree().find_node(id); }
  // A report node's first child is its template; the second, children[1] in the PDF tests, is its
  // generated output.
  std::string templ() { return node(report).children[0]; }
  // token("n1") gives {{report:searchResults nodeId="n1"}}.
  std::string token(const std::string& id) { return R"({{report:searchResults nodeId=")" + id + R"("}})"; }

  // The report file of the template in `format`.
  std::string generated(const std::string& doc, model::ReportOutputFormat format) {
    // Checked with EXPECT, because ASSERT returns without a value and so needs a void function.
    // The file name below has two choices, HTML or text, so this helper does not serve for PDF.
    EXPECT_TRUE(ra_set_template_doc(registry, sid, templ(), doc).ok());
    EXPECT_TRUE(ra_set_report_output_format(registry, sid, report, format).ok());
    const auto made = ra_generate_report(registry, open_files, preferences, sid, report, std::nullopt);
    EXPECT_TRUE(made.ok()) << made.error();
    const std::string suffix = format == model::ReportOutputFormat::Html ? "_generated.html" : "_generated.txt";
    return read_file(report_output_dir(sid) / (report + suffix));
  }
  std::filesystem::path saved(const std::string& name, const std::string& bytes) {
    const std::filesystem::path path = dir.path() / name;
    write_file(path, bytes);
    return path;
  }
};

TEST_F(ReadBackTest, CsvFieldsWithLineEndsQuotesAndCommasReadBackWhole) {
  std::vector<std::vector<std::string>> expected{{"who", "msg", "ms"}};
  expected.insert(expected.end(), kTableCells.begin(), kTableCells.end());

  // Both ways out are read back: the text export_results returns in memory and the file
  // save_results writes itself. The records must equal kTableCells exactly, with "first\rsecond"
  // still one field.
  const auto exported = export_results(node(table), "table_csv", columns, {});
  ASSERT_TRUE(exported.ok()) << exported.error();
  EXPECT_EQ(python_csv_records(saved("export.csv", exported->plain)), expected);

  const std::filesystem::path file = dir.path() / "saved.csv";
  ASSERT_TRUE(save_results(node(table), "table_csv", columns, file).ok());
  EXPECT_EQ(python_csv_records(file), expected);
}

TEST_F(ReadBackTest, PlainTextReportKeepsTheLogTextAndTheTemplateTextAsTheyAre) {
  const std::string text =
      generated(editor_state({paragraph("Before"), paragraph(token(lines)), paragraph("After the table: R&D"),
                              paragraph("bold & <b>not a tag</b> &amp;"), paragraph(token(table))}),
                model::ReportOutputFormat::PlainText);
  std::string rows;
  for (const std::string& line : kLogLines) rows += line + "\n";
  // A prefix check: the table that follows is checked by its cells below. "&amp;" in the template
  // text stays five characters, as it is not decoded for plain text.
  EXPECT_TRUE(text.starts_with("Before\n" + rows + "After the table: R&D\nbold & <b>not a tag</b> &amp;\n")) << text;
  // Table cells keep their text on their row, as the window's cells show them.
  for (const char* cell :
       {"<b>tag</b>", "<script>x</script> & co", "say \"hi\"", "first second", "two lines", "one  two"}) {
    // A lone carriage return or line feed becomes one space, the pair in "one\r\ntwo" two.
    EXPECT_NE(text.find(cell), std::string::npos) << cell;
  }
  EXPECT_EQ(text.find("Marked"), std::string::npos) << "a marker token in a row was expanded";
  EXPECT_EQ(text.find("Graph:"), std::string::npos) << "a chart token in a row was expanded";
}

TEST_F(ReadBackTest, ReportTokensInRowsAreDataOnTheHtmlRoute) {
  const std::string page = generated(editor_state({paragraph(token(lines))}), model::ReportOutputFormat::Html);
  // The row's quotes are escaped as entities, so the token is printed as text. The two checks
  // after it look for what an expanded marker or chart would add.
  EXPECT_NE(page.find(R"(INFO {{report:marker markerId=&quot;mk_1&quot;}} {{report:graph nodeId=&quot;x&quot;}})"),
            std::string::npos)
      << page;
  EXPECT_EQ(page.find(R"(class="report-block report-marker")"), std::string::npos);
  EXPECT_EQ(page.find("Graph:"), std::string::npos);
}

TEST_F(ReadBackTest, EveryHtmlOutputPassesTheChecker) {
  // A token inside bold text with words around it. HTML does not allow a block such as a table
  // inside a paragraph or an inline element, so the page must close them before the rows for the
  // checker to accept it.
  const Json bold_token = {
      {"type", "paragraph"},
      {"children",
       {text_node("Results: "), Json{{"type", "text"}, {"text", token(lines)}, {"format", 1}}, text_node(" end")}}};
  const std::string doc = editor_state({paragraph("Before " + token(lines) + " after"), paragraph(token(table)),
                                        bold_token, paragraph(R"({{report:marker markerId="mk_1"}})"),
                                        paragraph(token("missing")), paragraph(R"({{report:graph nodeId="x"}})")});
  std::map<std::string, std::string> outputs;
  outputs["report.html"] = generated(doc, model::ReportOutputFormat::Html);

  // The partial page leaves the chart token for the caller to fill. The test plays that part, then
  // hands the finished body back to be written.
  const auto partial = ra_get_report_partial_html(registry, open_files, sid, report);
  ASSERT_TRUE(partial.ok()) << partial.error();
  const std::string body = (*partial)["html"].get<std::string>();
  const std::string chart = R"({{report:graph nodeId="x"}})";
  ASSERT_NE(body.find(chart), std::string::npos) << body;
  const std::string finished =
      std::string(body).replace(body.find(chart), chart.size(), R"(<div class="report-graph"><em>[Chart]</em></div>)");
  ASSERT_TRUE(ra_set_report_output_format(registry, sid, report, model::ReportOutputFormat::Html).ok());
  ASSERT_TRUE(ra_finalize_report(registry, open_files, preferences, sid, report, finished, std::nullopt).ok());
  // Finalising writes the same file that generated() read, so the first page lives on only in
  // `outputs`.
  outputs["finalised.html"] = read_file(report_output_dir(sid) / (report + "_generated.html"));

  // The in-memory export and the saved file have different names for the plain rows, "html" here
  // and "text_html" below; table_html takes the table node in both.
  for (const std::string format : {"html", "table_html"}) {
    const auto exported = export_results(node(format == "html" ? lines : table), format, columns, {});
    ASSERT_TRUE(exported.ok()) << exported.error();
    outputs["export_" + format + ".html"] = exported->html;
  }
  for (const std::string format : {"text_html", "table_html"}) {
    const std::filesystem::path file = dir.path() / ("saved_" + format + ".html");
    ASSERT_TRUE(save_results(node(format == "text_html" ? lines : table), format, columns, file).ok());
    outputs["saved_" + format + ".html"] = read_file(file);
  }
  std::vector<std::filesystem::path> files;
  for (const auto& [name, html] : outputs) files.push_back(saved(name, html));
  EXPECT_EQ(html_checker_errors(files), "");
}

TEST_F(ReadBackTest, PdfTableCellsReadBackAsTheData) {
  const std::vector<std::string> cells = {R"(=HYPERLINK("http://a.b/c_d"))", "<b>tag</b>", "10.0.0.1", "key=value",
                                          "/var/log/app_1.log"};
  std::string long_path;
  // Sixteen parts of 20 or 21 characters make 326, too long for one line of a page, so the cell
  // has to wrap. It is kept out of `cells`, as a plain search cannot find a wrapped cell.
  for (int i = 0; i < 16; ++i) long_path += "/srv/app_logs/node." + std::to_string(i);
  std::vector<std::string> template_cells = cells;
  template_cells.push_back(long_path);
  // One column, so that nothing from a neighbouring cell stands between the wrapped pieces.
  const std::string doc = editor_state({one_column_table("Cell", template_cells), paragraph(token(table))});
  const auto made =
      ra_generate_pdf_from_editor_state(registry, open_files, sid, report, doc, {}, std::nullopt, std::nullopt);
  ASSERT_TRUE(made.ok()) << made.error();
  const std::string layout = testing::pdf_layout_text(report_output_dir(sid) / (report + "_generated.pdf"));
  for (const std::string& cell : cells) EXPECT_NE(layout.find(cell), std::string::npos) << cell << "\n" << layout;
  EXPECT_EQ(unwrapped(layout, "/srv/app_logs/node.0", long_path.size()), long_path) << layout;
  for (const char* cell : {"<b>tag</b>", "<script>x</script> & co", "say \"hi\""}) {
    EXPECT_NE(layout.find(cell), std::string::npos) << cell << "\n" << layout;
  }
  // U+200B is the zero-width space that lets long words wrap; text taken from the page must not
  // contain it.
  EXPECT_EQ(layout.find("\u200b"), std::string::npos) << "a break opportunity became text";
}

TEST_F(ReadBackTest, APdfLineThatStartsWithABarIsTextNotATable) {
  // In markdown a table row is a line that starts with a bar, so the two contents are easily
  // confused: the paragraph must print its bars and the table must not.
  ASSERT_TRUE(ra_set_template_doc(
                  registry, sid, templ(),
                  editor_state({paragraph("| WARN | disk full |"), one_column_table("Host", {"alpha", "beta"})}))
                  .ok());
  ASSERT_TRUE(ra_set_report_output_format(registry, sid, report, model::ReportOutputFormat::Pdf).ok());
  const auto made = ra_generate_report(registry, open_files, preferences, sid, report, std::nullopt);
  ASSERT_TRUE(made.ok()) << made.error();
  // ra_generate_report can succeed with a plain text fallback; that shows in the error of the
  // generated node.
  ASSERT_FALSE(node(node(report).children[1]).report_generated->error) << "the PDF fell back to plain text";
  const std::string layout = testing::pdf_layout_text(report_output_dir(sid) / (report + "_generated.pdf"));
  EXPECT_NE(layout.find("| WARN | disk full |"), std::string::npos) << layout;
  for (const char* cell : {"Host", "alpha", "beta"}) EXPECT_NE(layout.find(cell), std::string::npos) << cell;
  EXPECT_EQ(layout.find("| alpha"), std::string::npos) << "the template's table is still a table\n" << layout;
}

// The fonts pdffonts lists that are not the report's own Liberation faces, each embedded as a
// subset with its text map ("yes yes yes"); a name that is not is listed as "not embedded".
std::vector<std::string> embedded_fallback_fonts(const std::string& listing) {
  std::vector<std::string> fonts;
  std::istringstream lines(listing);
  std::string line;
  // Skips the column titles and the rule of dashes under them; a shorter listing just ends the
  // loop.
  for (int header = 0; header < 2 && std::getline(lines, line); ++header) {
  }
  while (std::getline(lines, line)) {
    const std::string name = line.substr(0, line.find(' '));
    if (name.find("Liberation") != std::string::npos) continue;
    // The three columns are emb, sub and uni of pdffonts: "ABCDEF+Some CID TrueType Identity-H yes
    // yes yes 9 0" gives "ABCDEF+Some", while a "no" among them gives the name with the remark.
    fonts.push_back(line.find(" yes yes yes ") != std::string::npos ? name : name + " not embedded");
  }
  return fonts;
}

// Characters the report's faces lack print in the installed fonts that hold them (CJK and emoji
// here; scripts/deps.sh installs one of each), embedded with their text; a character that no
// installed font holds is one box and stays in the text; a carriage return in a cell is a space.
// Both PDF roads: the commands' (from the template's HTML) and the editor's.
TEST_F(ReadBackTest, PdfsPrintEveryScriptAnInstalledFontHolds) {
  // U+10FFFD is the last private-use code point, to which Unicode assigns no character.
  const std::string row = "CJK \u65e5\u672c\u8a9e \u30ed\u30b0 emoji \U0001F680 unheld \U0010FFFD end";
  model::ResultLine::Parts line;
  line.display_text = row;
  // Replaces the rows from SetUp with this one; the table node keeps its own and supplies "first
  // second".
  node(lines).results = model::ResultRows::Block{model::ResultLine(std::move(line))};
  const std::string doc = editor_state(
      {paragraph("Title \u65e5\u672c\u8a9e \U0001F680"), paragraph(token(lines)), paragraph(token(table))});
  // Both roads write to this path, so each has to be checked before the next one runs.
  const std::filesystem::path pdf = report_output_dir(sid) / (report + "_generated.pdf");
  const auto expect_every_script = [&](const std::string& road) {
    const std::string layout = testing::pdf_layout_text(pdf);
    for (const std::string& expected :
         {row, std::string("Title \u65e5\u672c\u8a9e \U0001F680"), std::string("first second")}) {
      EXPECT_NE(layout.find(expected), std::string::npos) << road << ": " << expected << "\n" << layout;
    }
    EXPECT_EQ(layout.find("10FFFD"), std::string::npos) << road << ": a missing glyph became hex digits";
    const std::vector<std::string> fallbacks = embedded_fallback_fonts(testing::pdf_fonts(pdf));
    // Without this the loop below would pass on an empty list and prove nothing.
    EXPECT_FALSE(fallbacks.empty()) << road << "\n" << testing::pdf_fonts(pdf);
    for (const std::string& font : fallbacks) EXPECT_EQ(font.find("not embedded"), std::string::npos) << road;
  };

  ASSERT_TRUE(ra_set_template_doc(registry, sid, templ(), doc).ok());
  ASSERT_TRUE(ra_set_report_output_format(registry, sid, report, model::ReportOutputFormat::Pdf).ok());
  const auto generated = ra_generate_report(registry, open_files, preferences, sid, report, std::nullopt);
  ASSERT_TRUE(generated.ok()) << generated.error();
  ASSERT_FALSE(node(node(report).children[1]).report_generated->error) << "the PDF fell back to plain text";
  expect_every_script("generated report");

  const auto from_editor =
      ra_generate_pdf_from_editor_state(registry, open_files, sid, report, doc, {}, std::nullopt, std::nullopt);
  ASSERT_TRUE(from_editor.ok()) << from_editor.error();
  expect_every_script("editor state");
}

}  // namespace
}  // namespace qv::reports::read_back
