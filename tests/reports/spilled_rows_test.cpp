// Every report, export and token route over a node whose rows are spilled to disk gives the
// output of the same rows in memory, in the table view's order.
#include "regex_analysis/commands/chart_data.h"
#include "regex_analysis/model/spill_files.h"
#include "regex_analysis/model/view_rows.h"
#include "reports/content_tokens.h"
#include "reports/pdf_split.h"
#include "reports/pdf_tools.h"
#include "reports/report_generation.h"
#include "reports/results_export.h"
#include "reports/spilled_node.h"
#include "reports/table_html.h"
#include "reports/table_pdf.h"
#include "reports/table_plain.h"
#include "reports/template_pdf.h"
#include "support/scoped.h"
#include "text/utf8.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace qv::reports {
namespace {

namespace model = regex_analysis::model;

// Row 12 shows all the parts: host5, capture 1 is 36 % 11 = 3, cpu1_user is 12, cpu2_user is 13
// because 12 divides by 3, and the host is coloured because 12 divides by 4. No row has a
// cpu3_user, so the range column of the fixture meets a missing value.
model::ResultLine table_row(int i) {
  model::ResultLine::Parts line;
  line.line_number = LineNumber(static_cast<uint64_t>(i));
  line.display_text = fmt::format("host{} load", i % 7);
  line.captures = {"", fmt::format("{}", i * 3 % 11)};
  line.scoped_captures = {{"host", fmt::format("host{}", i % 7)}, {"cpu1_user", fmt::format("{}", i)}};
  if (i % 3 == 0) line.scoped_captures["cpu2_user"] = fmt::format("{}", i + 1);
  if (i % 4 == 0) line.capture_styles["host"] = {std::string("#f00"), std::string("#ff0")};
  return model::ResultLine(std::move(line));
}

model::ResultLine text_row(int i) {
  model::ResultLine::Parts line;
  line.line_number = LineNumber(static_cast<uint64_t>(i));
  line.display_text = fmt::format("line {} of the log", i);
  // The range styles two characters from byte 5 on, which splits longer numbers: row 1032 has "10"
  // inside the styled part and "32 of the log" unbroken after it. One of the checks below searches
  // for just that remainder.
  line.decorations.push_back({5, 7, std::string("#00f"), std::nullopt, true, false, false});
  return model::ResultLine(std::move(line));
}

// More rows than one page of a spilled read, so page joins are crossed.
constexpr int kRows = static_cast<int>(model::ViewRows::kPageRows) * 2 + 37;

// Holds one node shown as a table and one shown as text, both with the same number of rows in
// memory. A test adjusts them first and then takes spilled copies, since a copy does not follow
// later changes to the rows or the view.
class SpilledRowsTest : public ::testing::Test {
 protected:
  qv::testing::ScopedTempDir dir;
  model::RegexNode table{"table_1", std::string("root")};
  model::RegexNode text{"text_1", std::string("root")};

  void SetUp() override {
    testing::use_built_resources();
    fill(kRows);
    table.result_view = model::NodeResultView::Table;
    model::TableViewState view;
    // Sorting by host makes the view order differ from the file order, so the spilled copy has to
    // carry a view order of its own. Without the sort the copies would be read straight through.
    view.sort_column = "Host";
    view.sort_descending = true;
    // The three columns read a named value, a numbered range that sub-row mode can expand, and a
    // numbered capture.
    table.table_config = model::TableConfig{
        "t",
        {{"Host", "host", std::nullopt}, {"[User]", "[cpu1_user .. cpu3_user]", std::nullopt}, {"N", "$1", {}}},
        view,
        false};
  }

  // Replaces the rows of both nodes and leaves the table configuration alone, so a test can choose
  // its own size after SetUp.
  void fill(int count) {
    model::ResultRows::Block rows;
    model::ResultRows::Block lines;
    for (int i = 0; i < count; ++i) {
      rows.push_back(table_row(i));
      lines.push_back(text_row(i));
    }
    table.results = std::move(rows);
    text.results = std::move(lines);
  }
  // The nodes are copied in under their ids. Both name "root" as their parent, yet no such node is
  // added; a test that needs one has to put it there itself.
  model::RegexTree tree_of(const model::RegexNode& a, const model::RegexNode& b) {
    model::RegexTree tree;
    tree.nodes.emplace(a.id, a);
    tree.nodes.emplace(b.id, b);
    return tree;
  }
  // Needs a table configuration, which SetUp gives to the table node and not to the text node.
  void set_sub_rows(model::RegexNode& node, bool on) { node.table_config->sub_row_mode = on; }
};

TEST_F(SpilledRowsTest, TablesAndTokensMatchTheRowsInMemory) {
  for (const bool sub_rows : {false, true}) {
    SCOPED_TRACE(sub_rows ? "sub-row mode" : "flat");
    set_sub_rows(table, sub_rows);
    // Spilled anew in each round because the copy takes its sub-row flag from the table at this
    // moment. The file names come from the node id, so the second round overwrites the files of
    // the first.
    const model::RegexNode spilled = qv::testing::spilled_copy(table, dir.path());
    // Guards the comparisons below: if rows were still in memory, they could pass without the
    // files being read.
    ASSERT_TRUE(spilled.results.empty());
    EXPECT_EQ(render_table_results_plain(spilled).value(), render_table_results_plain(table).value());
    EXPECT_EQ(render_flat_table_html_styled(spilled, std::nullopt).value(),
              render_flat_table_html_styled(table, std::nullopt).value());
    EXPECT_EQ(render_table_sub_rows_html_styled(spilled, spilled.table_config->columns, "font-size:9pt").value(),
              render_table_sub_rows_html_styled(table, table.table_config->columns, "font-size:9pt").value());
    const PdfTableData on_disk = collect_table_data_for_pdf(spilled).value();
    const PdfTableData in_memory = collect_table_data_for_pdf(table).value();
    EXPECT_EQ(on_disk.headers, in_memory.headers);
    EXPECT_EQ(on_disk.rows, in_memory.rows);
    EXPECT_EQ(on_disk.weights, in_memory.weights);
    EXPECT_EQ(on_disk.styles.size(), in_memory.styles.size());
    // Two empty tables would also be equal, so this demands at least kRows rows. The bound is a
    // lower one because sub-row mode can make several rows of one result.
    EXPECT_GT(in_memory.rows.size(), static_cast<size_t>(kRows) - 1);
  }
  const std::string html =
      "<p>{{report:searchResults nodeId=\"table_1\"}}</p><p>{{report:searchResults nodeId=\"text_1\"}}</p>"
      "<p>{{report:marker markerId=\"mk_1\"}}</p><p>{{report:marker markerId=\"mk_2\"}}</p>";
  const MarkerMap markers = {{"mk_1", {"mk_1", "Marked", "text_1", 3000, std::nullopt}},
                             {"mk_2", {"mk_2", "Too far", "text_1", 999999, std::nullopt}}};
  const model::RegexTree memory = tree_of(table, text);
  const model::RegexTree disk =
      tree_of(qv::testing::spilled_copy(table, dir.path()), qv::testing::spilled_copy(text, dir.path()));
  const std::string expected = replace_report_tokens(html, memory, markers, {}).value();
  EXPECT_NE(expected.find("32 of the log"), std::string::npos);
  // A marker prints the row's plain text: the styled range that splits the number in the results
  // above leaves no trace here.
  EXPECT_NE(expected.find("Marked<br><code>line 3000 of the log</code>"), std::string::npos);
  EXPECT_EQ(replace_report_tokens(html, disk, markers, {}).value(), expected);
  EXPECT_EQ(replace_report_tokens_plain(html, disk, markers, {}).value(),
            replace_report_tokens_plain(html, memory, markers, {}).value());
  EXPECT_EQ(marker_pdf_text("mk_1", markers, disk), "Marked: line 3000 of the log");
  // For a position past the end the wording is not pinned down, just that both storages give the
  // same.
  EXPECT_EQ(marker_pdf_text("mk_2", markers, disk), marker_pdf_text("mk_2", markers, memory));
}

TEST_F(SpilledRowsTest, PdfRoutesPrintTheSpilledRows) {
  fill(300);  // a few pages are enough for the layout
  const model::RegexTree memory = tree_of(table, text);
  const model::RegexTree disk =
      tree_of(qv::testing::spilled_copy(table, dir.path()), qv::testing::spilled_copy(text, dir.path()));
  // Compares the text of the documents and not their bytes. A failed generation is reported and
  // turned into an empty string, since the lambda has to return a value.
  const auto pdf_text_of = [](const Result<std::string>& bytes) {
    EXPECT_TRUE(bytes.ok()) << bytes.error();
    return bytes.ok() ? testing::pdf_text(testing::write_temp_pdf(*bytes)) : std::string();
  };
  const std::string split =
      "<p>{{report:searchResults nodeId=\"text_1\"}}</p><p>{{report:searchResults "
      "nodeId=\"table_1\"}}</p>";
  const std::string from_memory = pdf_text_of(generate_pdf_split(split, memory, {}, {}));
  // The last row must be in the text. Without this check, two documents that both came out empty
  // would count as equal.
  EXPECT_NE(from_memory.find("line 299 of the log"), std::string::npos);
  EXPECT_EQ(pdf_text_of(generate_pdf_split(split, disk, {}, {})), from_memory);

  // The raw string keeps each backslash, so the quotes around the node id reach the JSON parser
  // escaped and the token arrives whole as one text value.
  const std::string editor = R"({"root":{"children":[
    {"type":"paragraph","children":[{"type":"text","text":"{{report:searchResults nodeId=\"text_1\"}}"}]},
    {"type":"paragraph","children":[{"type":"text","text":"{{report:searchResults nodeId=\"table_1\"}}"}]}]}})";
  const auto editor_pdf = [&](const model::RegexTree& tree) {
    return pdf_text_of(hgt_lexical_pdf::editor_state_to_pdf(editor, PdfConfig{}, {tree, {}, {}, {}}));
  };
  const std::string editor_memory = editor_pdf(memory);
  EXPECT_NE(editor_memory.find("line 299 of the log"), std::string::npos);
  EXPECT_EQ(editor_pdf(disk), editor_memory);
}

TEST_F(SpilledRowsTest, AnUnreadableSpillFailsEveryRouteNamingTheNodeAndItsFile) {
  // Points temporary files at the test's own folder, so whatever the failing routes leave there
  // goes away with it.
  qv::testing::ScopedEnv tmp{"TMPDIR", dir.path().string()};
  model::RegexTree disk =
      tree_of(qv::testing::spilled_copy(table, dir.path()), qv::testing::spilled_copy(text, dir.path()));
  for (const char* id : {"table_1", "text_1"}) {
    const std::filesystem::path& file = disk.find_node(id)->disk_results->jsonl_path;
    // Half a file is still there and opens, so the failure has to come from reading the rows and
    // not from a missing path. The index beside it still describes the full length.
    std::filesystem::resize_file(file, std::filesystem::file_size(file) / 2);
  }
  // The route may word its error as it likes, but the node id and the path of the rows file must
  // both appear, so that a user can tell which of several spilled nodes is broken.
  const auto expect_named = [](const std::string& failure, const model::RegexNode& node) {
    EXPECT_NE(failure.find(fmt::format("node '{}'", node.id)), std::string::npos) << failure;
    EXPECT_NE(failure.find(node.disk_results->jsonl_path.string()), std::string::npos) << failure;
  };
  for (const char* id : {"table_1", "text_1"}) {
    SCOPED_TRACE(id);
    const model::RegexNode& node = *disk.find_node(id);
    // fmt prints one brace for two, so the four braces here come out as the two that open and
    // close a token.
    const std::string html = fmt::format(R"(<p>{{{{report:searchResults nodeId="{}"}}}}</p>)", id);
    const auto html_body = replace_report_tokens(html, disk, {}, {});
    ASSERT_FALSE(html_body.ok());
    expect_named(html_body.error(), node);
    const auto plain = replace_report_tokens_plain(html, disk, {}, {});
    ASSERT_FALSE(plain.ok());
    expect_named(plain.error(), node);
    const auto split = generate_pdf_split(html, disk, {}, {});
    ASSERT_FALSE(split.ok());
    expect_named(split.error(), node);
    // The doubled braces follow the same rule: "{{" gives one JSON brace and "{{{{" the start of
    // the token.
    const std::string editor =
        fmt::format(R"({{"root":{{"children":[{{"type":"paragraph","children":[{{"type":"text","text":)"
                    R"("{{{{report:searchResults nodeId=\"{}\"}}}}"}}]}}]}}}})",
                    id);
    const auto editor_pdf = hgt_lexical_pdf::editor_state_to_pdf(editor, PdfConfig{}, {disk, {}, {}, {}});
    ASSERT_FALSE(editor_pdf.ok());
    expect_named(editor_pdf.error(), node);
  }

  // A report over the node fails, and so does a chart drawn from it.
  disk.nodes.emplace("root", model::RegexNode("root", std::nullopt));
  // The root put in just before is the parent the new report hangs from.
  const std::string report = disk.add_report("root", "R").value();
  // The new report already has its template as first child, and the content to print belongs to
  // that child, not to the report itself.
  model::RegexNode& templ = *disk.find_node(disk.find_node(report)->children[0]);
  templ.report_template_doc = R"(<p>{{report:searchResults nodeId="text_1"}}</p>)";
  const auto generated = generate_report_worker(disk, "ra_1", report, std::nullopt, std::nullopt, "sans-serif");
  ASSERT_TRUE(std::holds_alternative<ReportGenFailure>(generated));
  // The failure names the text node whose rows could not be read, not the report or the template
  // that asked for them.
  expect_named(std::get<ReportGenFailure>(generated).error, *disk.find_node("text_1"));
  // The chart is a child of the text node and has no rows of its own. The error expected below
  // therefore names "text_1" and not "chart_1".
  model::RegexNode chart("chart_1", std::string("text_1"));
  chart.node_kind = model::NodeKind::Graph;
  chart.graph_config = model::GraphConfig{};
  disk.nodes.emplace(chart.id, chart);
  const auto drawn = regex_analysis::commands::compute_graph_data_for_node(disk, "chart_1");
  ASSERT_FALSE(drawn.ok());
  expect_named(drawn.error(), *disk.find_node("text_1"));
}

TEST_F(SpilledRowsTest, ExportsReadTheSelectionFromDisk) {
  const std::vector<ExportColumnSpec> columns{{"host", "Host"}, {"$1", "N, count"}};
  for (const bool sub_rows : {false, true}) {
    set_sub_rows(table, sub_rows);
    const model::RegexNode spilled = qv::testing::spilled_copy(table, dir.path());
    for (const std::string format : {"plain", "html", "table_csv", "table_html", "table_plain"}) {
      // An empty selection stands for the whole view. The other one is out of order, repeats 4100,
      // and holds a position past the end, so the disk route has to treat order, duplicates and
      // missing rows as the memory route does.
      for (const std::vector<uint64_t>& selection :
           {std::vector<uint64_t>{}, std::vector<uint64_t>{4100, 0, 4100, 999999, 2047, 2048}}) {
        SCOPED_TRACE(fmt::format("{} {} over {} positions", format, sub_rows, selection.size()));
        const auto on_disk = export_results(spilled, format, columns, selection);
        const auto in_memory = export_results(table, format, columns, selection);
        ASSERT_TRUE(on_disk.ok()) << on_disk.error();
        ASSERT_TRUE(in_memory.ok()) << in_memory.error();
        EXPECT_EQ(on_disk->plain, in_memory->plain);
        EXPECT_EQ(on_disk->html, in_memory->html);
      }
    }
  }
}

// A CSV of many stretches of the parallel formatting (several blocks of the rows file): in the
// view's order, row after row, from memory and from disk, sorted or in file order, into the
// answer and into a file.
TEST_F(SpilledRowsTest, CsvOfManyRowsKeepsTheViewOrderAcrossStretches) {
  fill(20'000);
  const std::vector<ExportColumnSpec> columns{{"host", "Host"}, {"$1", "N, count"}};
  for (const bool sorted : {true, false}) {
    // The sorted round has to come first, because dropping the view state is not undone
    // afterwards.
    if (!sorted) table.table_config->view_state.reset();
    std::string expected = "Host,\"N, count\"";
    // The expected text is built one row at a time through ViewRows and the cell functions, apart
    // from the export, so a mistake in joining stretches cannot appear on both sides.
    ASSERT_TRUE(model::ViewRows(table)
                    .for_each([&](const model::ResultLine& row) {
                      expected += "\n";
                      for (const ExportColumnSpec& column : columns) {
                        model::TableColumnSpec cell;
                        cell.capture_ref = column.capture_ref;
                        // Compares addresses to find the first column, which takes no comma before
                        // it.
                        if (&column != &columns.front()) expected += ",";
                        expected += csv_escape(model::table_cell_display_value(row, cell));
                      }
                    })
                    .ok());
    const model::RegexNode spilled = qv::testing::spilled_copy(table, dir.path());
    // The copy keeps a view order just when it differs from the file order, so this confirms that
    // the two rounds take different ways through the disk reader.
    ASSERT_EQ(spilled.disk_results->view_order.has_value(), sorted);
    // A file within one block would leave no joins between blocks to check.
    ASSERT_GT(std::filesystem::file_size(spilled.disk_results->jsonl_path),
              3 * regex_analysis::disk_results::LineBlockReader::kBlockBytes);
    // The cast gives both list entries the same type; a braced list of a plain and a const pointer
    // has no common element type to deduce.
    for (const model::RegexNode* node : {static_cast<const model::RegexNode*>(&table), &spilled}) {
      SCOPED_TRACE(
          fmt::format("{}, {}", node->disk_results ? "spilled" : "in memory", sorted ? "sorted" : "file order"));
      const auto answer = export_results(*node, "table_csv", columns, {});
      ASSERT_TRUE(answer.ok()) << answer.error();
      EXPECT_EQ(answer->plain, expected);
      const std::filesystem::path saved = dir / "saved.csv";
      ASSERT_TRUE(save_results(*node, "table_csv", columns, saved).ok());
      EXPECT_EQ(qv::testing::read_file(saved), expected);
    }
  }
}

// Cells that CSV must quote, that JSON escapes, that the rows file keeps only as U+FFFD, and empty
// cells, in rows of a search's named groups and rows of stored named values: the memory and the
// spilled rows give the same CSV, in the answer and in the saved file, byte for byte.
TEST_F(SpilledRowsTest, CsvOfAwkwardCellsIsTheSameFromMemoryAndFromDisk) {
  // There are 11 cells, and the kind of row changes every 3, so over 33 rows each cell meets both
  // kinds. The control character is written in octal, which ends after three digits; in hex the
  // "c" after it would be read as part of the number.
  const std::vector<std::string> awkward = {"plain",         "a,b",         "say \"hi\"", "two\nlines",  "cr\ronly", "",
                                            "bad \xff byte", "ctl\001char", "tab\tsep",   "back\\slash", "ünïcode"};
  const std::pair<size_t, std::string> groups[] = {{1, "msg"}, {2, "n"}};
  const model::CaptureNames* names = model::CaptureNames::intern(groups);
  model::ResultRows::Block rows;
  for (int i = 0; i < 3000; ++i) {
    const std::string& cell = awkward[static_cast<size_t>(i) % awkward.size()];
    const std::string number = std::to_string(i);
    const std::string display = fmt::format("row {} {}", i, cell);
    // These rows store "a.msg" and no bare "msg", so the Msg column is empty for them, while the
    // other rows get both names from the shared group list.
    if (i % 3 == 0) {
      model::ResultLine::Parts parts;
      parts.line_number = LineNumber(static_cast<uint64_t>(i));
      parts.display_text = display;
      parts.captures = {"", cell, number};
      parts.scoped_captures = {{"a.msg", cell + "!"}, {"n", number}};
      if (i % 2 == 0) parts.scoped_captures["zz"] = "z";
      rows.push_back(model::ResultLine(std::move(parts)));
    } else {
      const std::string_view captures[] = {{}, cell, number};
      rows.push_back(model::ResultLine(LineNumber(static_cast<uint64_t>(i)), display, captures, names));
    }
  }
  table.results = std::move(rows);
  table.table_config->view_state.reset();
  // The references try spaces around "$2", a scoped name, a list whose first name does not exist,
  // and "0" for the whole line. Row 1 holds "a,b" in its msg group, so Msg, Scoped and Alt all
  // print it, the last after passing over "nope".
  const std::vector<ExportColumnSpec> columns{{"msg", "Msg"},          {" $2 ", "Second"}, {"a.msg", "Scoped"},
                                              {"[nope, $msg]", "Alt"}, {"0", "Whole"},     {"n", "N"}};
  const auto memory = export_results(table, "table_csv", columns, {});
  ASSERT_TRUE(memory.ok()) << memory.error();
  // Quoted as a field holding a double quote, a comma, a line feed or a carriage return needs; a
  // search's empty group is no named value; "a." reads the unscoped name where the row lacks it.
  EXPECT_TRUE(memory->plain.starts_with(
      "Msg,Second,Scoped,Alt,Whole,N\n"
      ",0,plain!,,row 0 plain,0\n"
      "\"a,b\",1,\"a,b\",\"a,b\",\"row 1 a,b\",1\n"
      "\"say \"\"hi\"\"\",2,\"say \"\"hi\"\"\",\"say \"\"hi\"\"\",\"row 2 say \"\"hi\"\"\",2\n"
      ",3,\"two\nlines!\",,\"row 3 two\nlines\",3\n"
      "\"cr\ronly\",4,\"cr\ronly\",\"cr\ronly\",\"row 4 cr\ronly\",4\n"
      ",5,,,row 5 ,5\n"
      ",6,bad \xff byte!,,row 6 bad \xff byte,6\n"))
      << memory->plain.substr(0, 400);
  const std::filesystem::path memory_file = dir / "memory.csv";
  ASSERT_TRUE(save_results(table, "table_csv", columns, memory_file).ok());
  const std::string saved = qv::testing::read_file(memory_file);
  // The answer in memory still holds the raw byte 0xff, while the file has U+FFFD in its place, so
  // the two agree after the conversion and not before.
  EXPECT_EQ(saved, text::lossy_utf8(memory->plain));
  for (const bool sorted : {false, true}) {
    SCOPED_TRACE(sorted ? "sorted" : "file order");
    if (sorted) {
      // The view's own column N reads "$1", unlike the exported column of that name, so the rows
      // are sorted by the awkward cell and not by their number.
      table.table_config->view_state.emplace().sort_column = "N";
      table.table_config->view_state->sort_descending = true;
    }
    const model::RegexNode spilled = qv::testing::spilled_copy(table, dir.path());
    const auto in_memory = export_results(table, "table_csv", columns, {});
    const auto on_disk = export_results(spilled, "table_csv", columns, {});
    ASSERT_TRUE(on_disk.ok()) << on_disk.error();
    // The rows file holds each row as UTF-8: what the page is sent from memory.
    EXPECT_EQ(on_disk->plain, text::lossy_utf8(in_memory->plain));
    const std::filesystem::path disk_file = dir / "disk.csv";
    ASSERT_TRUE(save_results(spilled, "table_csv", columns, disk_file).ok());
    EXPECT_EQ(qv::testing::read_file(disk_file), text::lossy_utf8(in_memory->plain));
  }
}

// A row that no longer reads, blocks into the rows file, fails the CSV with its line's number, and
// a save of it leaves the file saved earlier as it was.
TEST_F(SpilledRowsTest, ABadRowDeepInTheRowsFileFailsTheCsvNamingItsLine) {
  fill(20'000);
  // In file order the position in the view and the line in the file are the same, so the row
  // number in the error can be checked against the line damaged below.
  table.table_config->view_state.reset();
  const model::RegexNode spilled = qv::testing::spilled_copy(table, dir.path());
  const std::filesystem::path rows = spilled.disk_results->jsonl_path;
  const std::string good = qv::testing::read_file(rows);
  std::string bad = good;
  size_t line_start = 0;
  // Each pass moves just beyond the next line feed, so after 15000 passes line_start is the first
  // byte of the line numbered 15000 when counting from 0. The error message counts the same way.
  for (int line = 0; line < 15'000; ++line) line_start = bad.find('\n', line_start) + 1;
  ASSERT_GT(line_start, 3 * regex_analysis::disk_results::LineBlockReader::kBlockBytes);
  // One byte is replaced by another, so the file keeps its length and the offsets of the other
  // rows still hold.
  bad[line_start] = '[';
  qv::testing::write_file(rows, bad);
  const std::vector<ExportColumnSpec> columns{{"host", "Host"}};
  const auto answer = export_results(spilled, "table_csv", columns, {});
  ASSERT_FALSE(answer.ok());
  // Finding the text at position 0 makes this a check of how the message begins.
  EXPECT_EQ(answer.error().find(fmt::format("Could not read the rows of node '{}' from ", spilled.id)), 0u)
      << answer.error();
  EXPECT_NE(answer.error().find(": JSON parse (row 15000): "), std::string::npos) << answer.error();
  const std::filesystem::path saved = dir / "saved.csv";
  qv::testing::write_file(saved, "earlier");
  EXPECT_FALSE(save_results(spilled, "table_csv", columns, saved).ok());
  EXPECT_EQ(qv::testing::read_file(saved), "earlier");
}

}  // namespace
}  // namespace qv::reports
