/*
 * Sends report commands as JSON text through the command table and compares their answers,
 * flattened to "ok " plus JSON or "error " plus a message. The first test puts a session and rows
 * straight into the registry, then refers to them by id; the report it adds on the way feeds the
 * PDF calls after it. The second test uses a queued dispatcher, which tells for each answer
 * whether it came from a runtime task.
 */
#include "command_table_fixture.h"
#include "regex_analysis/model/session_access.h"
#include "reports/report_fonts.h"

namespace {

using qv::regex_analysis::SessionRegistry;

// The report commands of this version through the real table: their argument names and readers.
class ReportCommandsDispatch : public qv::testing::CommandTableTest {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(dir.path() / "tmp");
    qv::reports::set_bundle_resource_dir(QV_RESOURCE_DIR);
  }

  // The base class's dir is built before this member, so its path can be read here. The variable
  // is set first and SetUp then creates the folder it names.
  qv::testing::ScopedEnv tmp{"TMPDIR", (dir.path() / "tmp").string()};
};

TEST_F(ReportCommandsDispatch, ArgumentsAndAnswers) {
  {
    // The block ends the hold on the registry before the first command, which needs the same
    // sessions.
    auto sessions = dispatcher.states().get<SessionRegistry>()->lock();
    ASSERT_TRUE(sessions.ok());
    // The calls below write "ra_1" and "node_1" literally, so this must stay the first session
    // created and the node below the first one added to it.
    const std::string id = sessions.value()->create_session("file_1");
    auto& tree = sessions.value()->get_session_mut(id)->tree;
    auto& node = *tree.find_node(tree.add_node("root", "x", "", qv::regex_analysis::model::SearchType::Pcre2).value());
    std::vector<qv::regex_analysis::model::ResultLine> rows(3);
    // Each text carries its own index, so an export shows which rows were read and in what order.
    for (size_t i = 0; i < rows.size(); ++i) rows[i].set_display_text("row " + std::to_string(i));
    node.results = std::move(rows);
  }
  // Row indexes are followed as given, neither sorted nor made unique: [2,0,2] exports row 2, row
  // 0 and row 2 again, with no newline after the last.
  EXPECT_EQ(
      outcome(call("ra_export_results",
                   R"({"sessionId":"ra_1","nodeId":"node_1","format":"plain","columns":[],"rowIndexes":[2,0,2]})")),
      R"(ok {"plain":"row 2\nrow 0\nrow 2","html":""})");
  // The capture reference "$0" puts the row's whole text under the header, and the unknown key x
  // in the column is ignored.
  EXPECT_EQ(
      outcome(call("ra_export_results", R"({"sessionId":"ra_1","nodeId":"node_1","format":"table_csv",)"
                                        R"("columns":[{"captureRef":"$0","header":"Line","x":1}],"rowIndexes":[1]})")),
      R"(ok {"plain":"Line\nrow 1","html":""})");
  // A column without captureRef is refused while the arguments are read, even though no row is
  // asked for. The first 47 characters end inside the command name, so the detail after it is not
  // pinned.
  EXPECT_EQ(outcome(call("ra_export_results", R"({"sessionId":"ra_1","nodeId":"node_1","format":"plain",)"
                                              R"("columns":[{"header":"Line"}],"rowIndexes":[]})"))
                .substr(0, 47),
            "error invalid args `columns` for command `ra_ex");

  // The answer is JSON, so the id already has its quotes and is spliced into later arguments
  // without adding any.
  const std::string report = call("ra_add_report", R"({"sessionId":"ra_1","name":"R"})").value();
  EXPECT_EQ(outcome(call("ra_generate_reports", R"({"sessionId":"ra_1","parallelEnabled":null})")), "ok null");
  const std::string pdf_args = R"({"sessionId":"ra_1","reportNodeId":)" + report +
                               R"(,"editorStateJson":"{\"root\":{\"children\":[]}}","graphSvgs":{},)";
  EXPECT_EQ(outcome(call("ra_generate_pdf_from_editor_state", pdf_args + R"("pdfConfig":null})")), "ok null");
  // A repeated key is refused; the later value does not silently win.
  EXPECT_NE(outcome(call("ra_generate_pdf_from_editor_state",
                         pdf_args + R"("pdfConfig":{"headerText":"a","headerText":"b"}})"))
                .find("duplicate field `headerText`"),
            std::string::npos);
  const std::string help_dir = (dir.path() / "help").string();
  EXPECT_EQ(outcome(call("write_help_html_export", R"({"outputPath":")" + help_dir +
                                                       R"(","files":[{"relativePath":"index.html","content":"x"}]})")),
            "ok null");
  // A relative path that climbs out of the output folder is refused, and the message repeats it as
  // it was given.
  EXPECT_EQ(
      outcome(call("write_help_html_export", R"({"outputPath":")" + help_dir +
                                                 R"(","files":[{"relativePath":"../escape.html","content":"x"}]})")),
      "error invalid help export relative path: ../escape.html");
  EXPECT_EQ(outcome(call("write_help_html_export", R"({"outputPath":"/tmp","files":[{"content":"x"}]})")).substr(0, 74),
            "error invalid args `files` for command `write_help_html_export`: missing f");
  EXPECT_EQ(outcome(call("ra_validate_report_font", R"({"path":"/nonexistent/x.ttf"})")).substr(0, 32),
            "error Could not read font file: ");
}

// Generating a report and exporting or saving rows walk every row of a node: they answer from a task of the
// async runtime so the window keeps painting, while storing a setting answers at once.
TEST_F(ReportCommandsDispatch, GeneratingAndExportingAnswerFromARuntimeTask) {
  qv::testing::QueuedCommands commands;
  commands.dispatcher.states().get<SessionRegistry>()->lock().value()->create_session("file_1");
  // Dropping the three characters of "ok " leaves the quoted id, ready for splicing.
  const std::string report = commands.send("ra_add_report", R"({"sessionId":"ra_1","name":"R"})").answer.substr(3);
  // The object is left open here so that each entry below can add its own members and the closing
  // brace.
  const std::string node = R"({"sessionId":"ra_1","reportNodeId":)" + report;
  const std::pair<std::string_view, std::string> long_work[] = {
      {"ra_generate_report", node + "}"},
      {"ra_generate_reports", R"({"sessionId":"ra_1"})"},
      {"ra_get_report_partial_html", node + "}"},
      {"ra_finalize_report", node + R"(,"finalHtml":"<p>x</p>"})"},
      {"ra_generate_pdf_from_editor_state", node + R"(,"editorStateJson":"{}","graphSvgs":{}})"},
      {"ra_export_results", R"({"sessionId":"ra_1","nodeId":"root","format":"plain","columns":[],"rowIndexes":[]})"},
      {"ra_save_results", R"({"sessionId":"ra_1","nodeId":"root","format":"table_csv","columns":[],"path":")" +
                              (dir.path() / "saved.csv").string() + R"("})"}};
  for (const auto& [name, args] : long_work) {
    SCOPED_TRACE(name);
    // Only the origin of the answer is checked, so a command that answers with an error must do so
    // from a task as well.
    EXPECT_TRUE(commands.send(name, args).from_task);
  }
  // Cutting node at its first comma keeps just the session member; the report's id then goes in
  // under the key nodeId.
  EXPECT_FALSE(
      commands
          .send("ra_set_template_doc", node.substr(0, node.find(',')) + R"(,"nodeId":)" + report + R"(,"doc":"{}"})")
          .from_task);
}

}  // namespace
