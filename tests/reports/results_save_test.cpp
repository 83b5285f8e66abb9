// The viewer's "Save as" files written by the core: byte for byte what the page made of the
// export's and the result pages' answers when it built the text itself, and never a part of one.
#include "regex_analysis/commands/result_commands.h"
#include "regex_analysis/commands/session_commands.h"
#include "reports/report_page.h"
#include "reports/results_export.h"
#include "reports/viewer_line_html.h"
#include "support/memory_prefs.h"
#include "support/scoped.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace qv::reports {
namespace {

namespace model = regex_analysis::model;
using qv::testing::read_file;
using qv::testing::write_file;

// Captures are numbered from index 1, so "$1" reads the second string: for {"", "Ada", ...} it
// gives Ada.
model::ResultLine::Parts row(std::string text, std::vector<std::string> captures) {
  model::ResultLine::Parts line;
  line.display_text = std::move(text);
  line.captures = std::move(captures);
  return line;
}

// What the page did with "table_html": the first `<table` … `</table>` in a page of its own.
std::string page_table_document(const std::string& export_html) {
  const size_t start = export_html.find("<table");
  // The search for the end begins at the opening tag, and the 8 added below is the length of
  // "</table>", so the copy includes the closing tag. The export must hold a table: with none,
  // start is npos and substr throws std::out_of_range.
  const size_t end = export_html.find("</table>", start);
  return html_doc_start("Table Results") + export_html.substr(start, end + 8 - start) + std::string(kHtmlDocEnd);
}

class ResultsSaveTest : public ::testing::Test {
 protected:
  qv::testing::ScopedTempDir dir;
  model::RegexNode node{"node_1", std::string("root")};
  const std::vector<ExportColumnSpec> columns{{"$1", "Name, first"}, {"$2", "Note \"n\""}};

  // The second cells cover quotes with a comma, a line break, HTML markup and nothing at all. The
  // styles on capture 1 of the first row give the HTML export colours to carry.
  void SetUp() override {
    model::ResultLine::Parts coloured = row("ada", {"", "Ada", "said \"hi\", then left"});
    coloured.capture_styles["1"] = {std::string("#f00"), std::string("rgb(1,2,3)")};
    node.results = model::ResultRows::Block{coloured, row("bo", {"", "Bo", "two\nlines"}),
                                            row("cy", {"", "Cy", "<b>&</b>"}), row("di", {"", "Di", ""})};
  }

  // The file is named after the format, so a second save of the same format in a test replaces the
  // first.
  std::string saved(const std::string& format) {
    const std::filesystem::path path = dir.path() / ("saved." + format);
    const Status written = save_results(node, format, columns, path);
    EXPECT_TRUE(written.ok()) << written.error();
    return read_file(path);
  }
  std::string exported(const std::string& format, const std::string& part) {
    const auto result = export_results(node, format, columns, {});
    EXPECT_TRUE(result.ok()) << result.error();
    return part == "html" ? result->html : result->plain;
  }
  // The CSV file is the plain half of the export's answer as it stands, while the HTML file is the
  // table cut out of the html half and wrapped in a page, hence the two different expectations.
  void expect_table_files_as_the_page_saved_them() {
    EXPECT_EQ(saved("table_csv"), exported("table_csv", "plain"));
    EXPECT_EQ(saved("table_html"), page_table_document(exported("table_html", "html")));
  }
};

TEST_F(ResultsSaveTest, TableFilesAreTheExportTextsThePageSaved) {
  expect_table_files_as_the_page_saved_them();
  // Spelled out by hand, since a comparison with the export alone would pass if both were wrong in
  // the same way. The empty last cell leaves "Di,", and no line feed follows the last row.
  EXPECT_EQ(
      saved("table_csv"),
      "\"Name, first\",\"Note \"\"n\"\"\"\nAda,\"said \"\"hi\"\", then left\"\nBo,\"two\nlines\"\nCy,<b>&</b>\nDi,");

  // Sorted by name, descending, and filtered to three of the names: the view's rows in its order.
  model::TableViewState view;
  // The view names its column by header, not by capture reference. The filter leaves out Bo, and
  // descending order gives Di, Cy, Ada.
  view.sort_column = "Name, first";
  view.sort_descending = true;
  view.column_filters["Name, first"] = {"Ada", "Cy", "Di"};
  node.result_view = model::NodeResultView::Table;
  node.table_config = model::TableConfig{"People", {}, view, false};
  for (const auto& column : columns) {
    model::TableColumnSpec spec;
    spec.capture_ref = column.capture_ref;
    spec.header = column.header;
    node.table_config->columns.push_back(spec);
  }
  EXPECT_EQ(saved("table_csv"),
            "\"Name, first\",\"Note \"\"n\"\"\"\nDi,\nCy,<b>&</b>\nAda,\"said \"\"hi\"\", then left\"");
  expect_table_files_as_the_page_saved_them();

  node.table_config->sub_row_mode = true;
  EXPECT_EQ(saved("table_html"), page_table_document(exported("table_html", "html")));
}

TEST_F(ResultsSaveTest, AFailedSaveLeavesTheFileAsItWas) {
  const std::filesystem::path path = dir.path() / "kept.csv";
  write_file(path, "old");
  EXPECT_EQ(save_results(node, "csv", columns, path).error(), "Unknown save format: csv");
  // With the rows in memory gone, the node points at spill files that do not exist, so this save
  // gets past the format check and fails on reading.
  node.results.clear();
  node.disk_results =
      regex_analysis::disk_results::DiskResults{"/nonexistent/rows.jsonl", "/nonexistent/rows.idx", std::nullopt, 2};
  const Status unreadable = save_results(node, "table_csv", columns, path);
  ASSERT_FALSE(unreadable.ok());
  EXPECT_TRUE(unreadable.error().starts_with(fmt::format(
      "Failed to save results: Could not read the rows of node '{}' from /nonexistent/rows.jsonl: ", node.id)))
      << unreadable.error();
  // This covers both failures above: neither the unknown format nor the read error may touch the
  // earlier content. The count of one entry then shows that no partly written file stays beside
  // it.
  EXPECT_EQ(read_file(path), "old");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);

  // A missing parent folder is not created on the way; the save fails when it creates the file.
  const Status no_folder = save_results(node, "table_csv", columns, dir.path() / "missing" / "x.csv");
  ASSERT_FALSE(no_folder.ok());
  EXPECT_TRUE(no_folder.error().starts_with("Failed to save results: create(")) << no_folder.error();
}

// The rows as the page was sent them (`ra_get_results`) and the page it built of them are kept as
// fixtures; the web user interface's tests build the same page from the same answer.
TEST(ResultsSaveTextTest, TextResultsAreWrittenAsTheTextViewerWritesThem) {
  regex_analysis::SessionRegistry sessions;
  const std::string sid = regex_analysis::commands::ra_create_session(sessions, "f").value();
  const auto decoration = [](size_t start, size_t end, std::optional<std::string> fg, std::optional<std::string> bg,
                             bool bold, bool underline) {
    return model::DecorationRange{start, end, std::move(fg), std::move(bg), bold, false, underline};
  };
  std::vector<model::ResultLine::Parts> parts(7);
  parts[0].display_text = "plain <line> & 'quotes'";
  parts[1].display_text = "abcdef";  // overlapping, reversed, empty and past the end
  // The range 3 to 9 runs beyond the 6 bytes of the text, 1 to 4 overlaps it at byte 3 although it
  // is listed later, and 5 to 5 covers nothing.
  parts[1].decorations = {decoration(3, 9, std::string("rebeccapurple"), std::nullopt, false, true),
                          decoration(1, 4, std::string("#0f0"), std::string("CanvasText"), false, false),
                          decoration(5, 5, std::string("red"), std::nullopt, false, false)};
  parts[2].display_text = "é ü 😀 end";  // byte offsets of the core, UTF-16 units of the page
  // In bytes the emoji takes 6 to 10, so the second range starts inside it and ends after the
  // space that follows. In UTF-16 units the same emoji takes 4 to 6.
  parts[2].decorations = {decoration(0, 2, std::string("notacolour"), std::string("rgb(1, 2, 3)"), false, false),
                          decoration(7, 11, std::string("red;position:fixed"), std::nullopt, true, false)};
  parts[3].display_text = "bold only";
  parts[3].decorations = {decoration(0, 4, std::nullopt, std::nullopt, true, false)};
  parts[4].display_text = "bad \xff byte";
  parts[4].decorations = {decoration(6, 10, std::string("color(srgb 1 \"0\" 0)"), std::nullopt, false, false)};
  parts[5].original_text = "shown from the file";
  parts[6].display_text = "last";
  {
    // The inner block ends the lock before the commands below are given the same registry.
    auto registry = sessions.lock();
    auto& tree = registry.value()->get_session_mut(sid)->tree;
    // The first node added gets the id "node_1", which the two commands below use as a literal.
    const std::string id = tree.add_node("root", "x", "", model::SearchType::Pcre2).value();
    model::ResultRows::Block block;
    for (auto& p : parts) block.emplace_back(model::ResultLine(std::move(p)));
    tree.find_node(id)->results = std::move(block);
  }
  const auto page = regex_analysis::commands::ra_get_results(sid, "node_1", 0, 100, sessions);
  ASSERT_TRUE(page.ok()) << page.error();
  const std::string answer = regex_analysis::commands::to_json(*page).text;

  const qv::testing::MemoryPrefsProvider preferences;
  const qv::testing::ScopedTempDir dir;
  const std::filesystem::path path = dir.path() / "text.html";
  const Status written = ra_save_results(sessions, preferences, sid, "node_1", "text_html", {}, path.string());
  ASSERT_TRUE(written.ok()) << written.error();

  const std::filesystem::path fixtures = std::filesystem::path(QV_FIXTURES_DIR) / "reports";
  // With this variable set, the fixtures are rewritten from the current output before the
  // comparison, so such a run compares the output with itself and proves nothing; read the changed
  // fixtures instead.
  if (std::getenv("QV_UPDATE_GOLDEN")) {
    write_file(fixtures / "text_results_rows.json", answer + "\n");
    write_file(fixtures / "text_results.html", read_file(path));
  }
  EXPECT_EQ(answer + "\n", read_file(fixtures / "text_results_rows.json"));
  EXPECT_EQ(read_file(path), read_file(fixtures / "text_results.html"));
}

TEST(ResultsSaveTextTest, ColourNamesAreKeptOnlyWhenTheWebViewKnowsThem) {
  for (const char* colour : {"red", "RebeccaPurple", "CanvasText", "currentColor", "transparent", "#abc"}) {
    // An accepted colour comes back in its own spelling, so "RebeccaPurple" keeps its capitals.
    EXPECT_EQ(viewer_colour(std::string(colour)), std::optional<std::string_view>(colour));
  }
  for (const char* colour : {"notacolour", "-webkit-focus-ring-color", "red;x:y", ""}) {
    EXPECT_EQ(viewer_colour(std::string(colour)), std::nullopt) << colour;
  }
}

TEST(ResultsSaveCommandTest, TheWriteGuardJudgesThePath) {
  regex_analysis::SessionRegistry sessions;
  const std::string sid = regex_analysis::commands::ra_create_session(sessions, "f").value();
  const qv::testing::MemoryPrefsProvider preferences;
  const qv::testing::ScopedTempDir dir;
  EXPECT_EQ(
      ra_save_results(sessions, preferences, sid, "node_9", "table_csv", {}, (dir.path() / "a.csv").string()).error(),
      "Node 'node_9' not found");
  const Status control = ra_save_results(sessions, preferences, sid, "root", "table_csv", {}, "/tmp/a\x01.csv");
  ASSERT_FALSE(control.ok());
  EXPECT_FALSE(std::filesystem::exists("/tmp/a\x01.csv"));
  const Status written = ra_save_results(sessions, preferences, sid, "root", "table_csv", {{"$0", "Line"}},
                                         (dir.path() / "a.csv").string());
  ASSERT_TRUE(written.ok()) << written.error();
  // The root has no rows, so the file is the header line alone, without a line feed.
  EXPECT_EQ(read_file(dir.path() / "a.csv"), "Line");
}

}  // namespace
}  // namespace qv::reports
