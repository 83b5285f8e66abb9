/*
 * Follows one report from its template to the written file, in HTML, plain text and PDF. The
 * fixture creates a session with a single report; a test sets the format and the template
 * document, calls generate() or the finalize command, and then compares the file with the state
 * recorded on the generated node. The same state is overwritten by each generation, so values to
 * be compared later are copied first. A second route first hands out partial HTML with the graph
 * tags left in place and later accepts the finished body.
 */
#include "reports/report_generation.h"

#include "regex_analysis/commands/session_commands.h"
#include "reports/pdf_tools.h"
#include "reports/report_autosave.h"
#include "reports/report_finalize.h"
#include "reports/report_fonts.h"
#include "reports/report_page.h"
#include "reports/report_settings_commands.h"
#include "reports/template_pdf.h"
#include "reports/text_sink.h"
#include "support/memory_prefs.h"
#include "support/scoped.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <regex>

namespace {

using namespace qv::reports;
namespace model = qv::regex_analysis::model;
namespace rac = qv::regex_analysis::commands;
using qv::reports::testing::pdf_text;
using qv::reports::testing::qpdf_check_ok;
using qv::reports::testing::use_built_resources;
using qv::testing::read_file;
using qv::testing::ScopedEnv;
using qv::testing::ScopedTempDir;
using qv::testing::write_file;

class ReportGenerationTest : public ::testing::Test {
 protected:
  ScopedTempDir dir;
  // The report folders are created below TMPDIR, so it must be set before the first generation;
  // SetUp creates the folder itself.
  ScopedEnv tmp{"TMPDIR", (dir.path() / "tmp").string()};
  ScopedEnv prefs_dir{"HGT_QV_PREFS_DIR", (dir.path() / "prefs").string()};
  ScopedEnv home{"HOME", (dir.path() / "home").string()};
  SessionRegistry registry;
  qv::file_model::Session open_files;
  qv::testing::MemoryPrefsProvider preferences;
  std::string sid = rac::ra_create_session(registry, "file_1").value();
  // Member initialisers run in declaration order: the report needs sid, and sid needs the registry
  // above it.
  std::string report = ra_add_report(registry, sid, "R").value();

  void SetUp() override { std::filesystem::create_directories(dir.path() / "tmp"); }

  // Returns a reference after the registry's lock is released, so a command that takes the lock
  // can be called while the reference is in use.
  model::RegexTree& tree() { return (*registry.lock())->get_session_mut(sid)->tree; }
  model::RegexNode& node(const std::string& id) { return *tree().find_node(id); }
  std::string templ() { return node(report).children[0]; }
  // Relies on the order template, then generated node. FamilyErrors replaces the children, and
  // from then on this must not be called there.
  std::string generated() { return node(report).children[1]; }
  // The optional is dereferenced unchecked, so a generation has to come first.
  const model::ReportGeneratedState& state() { return *node(generated()).report_generated; }
  std::filesystem::path output(const std::string& suffix) { return report_output_dir(sid) / (report + suffix); }
  void set_format(model::ReportOutputFormat format) {
    // A failing ASSERT leaves only this helper, not the calling test, which would carry on with
    // the old format.
    ASSERT_TRUE(ra_set_report_output_format(registry, sid, report, format).ok());
  }
  // A search node in text view with two rows, one of them with markup.
  std::string ra_add_node_for_test() {
    std::string id = tree().add_node("root", "x", "", model::SearchType::Pcre2).value();
    model::ResultLine a, b;
    a.set_display_text("disk <full>");
    b.set_display_text("retry");
    node(id).results = {a, b};
    return id;
  }
  qv::Result<std::optional<std::string>> generate() {
    return ra_generate_report(registry, open_files, preferences, sid, report, std::nullopt);
  }
};

TEST_F(ReportGenerationTest, HtmlReportMatchesTheGoldenPage) {
  set_format(model::ReportOutputFormat::Html);
  const std::string rows = ra_add_node_for_test();
  ASSERT_TRUE(
      ra_set_template_doc(
          registry, sid, templ(),
          R"({"root":{"children":[{"type":"heading","tag":"h1","children":[{"type":"text","text":"Errors & warnings"}]},)"
          R"({"type":"paragraph","children":[{"type":"text","text":"{{report:searchResults nodeId=\")" +
              rows +
              R"(\"}}"}]},)"
              R"({"type":"paragraph","children":[{"type":"text","text":"{{report:graph nodeId=\"gone\"}}"}]}]}})")
          .ok());
  const auto result = generate();
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_FALSE(result.value());
  const std::string page = read_file(output("_generated.html"));
  const auto golden = std::filesystem::path(QV_FIXTURES_DIR) / "reports" / "html_report.html";
  // With this variable set, even to nothing, the golden file is rewritten from the current page
  // before the comparison, which then cannot catch a change. Look at the new file before keeping
  // it.
  if (std::getenv("QV_UPDATE_GOLDEN")) write_file(golden, page);
  EXPECT_EQ(page, read_file(golden));
  EXPECT_EQ(state().status, "generated");
  EXPECT_EQ(state().output_mime, "text/html");
  EXPECT_EQ(state().output_format, model::ReportOutputFormat::Html);
  // This field is for PDF output; other formats fill in output_path alone.
  EXPECT_FALSE(state().pdf_path);
  EXPECT_EQ(state().output_path, output("_generated.html").string());
  // The whole string must match, and both numbers are unpadded: a tv_nsec of 0 or 70 is accepted,
  // 007 is not.
  EXPECT_TRUE(std::regex_match(*state().generated_at,
                               std::regex(R"(SystemTime \{ tv_sec: [1-9]\d*, tv_nsec: (0|[1-9]\d*) \})")));
  EXPECT_EQ(state().source_hash, md5_hex(page));

  const std::string first_hash = *state().source_hash;
  ASSERT_TRUE(generate().ok());
  // Generating again gives the same hash, so nothing that varies with time may get into the page.
  EXPECT_EQ(state().source_hash, first_hash);
}

// The page is hashed and written in chunks as it is produced: a page of many chunks gives the
// hash of the whole page, whichever format is written.
TEST_F(ReportGenerationTest, ALongPageIsHashedWhole) {
  use_built_resources();
  const std::string rows = tree().add_node("root", "x", "", model::SearchType::Pcre2).value();
  model::ResultRows::Block block(5'000);
  for (size_t i = 0; i < block.size(); ++i) block[i].set_display_text(fmt::format("line {} <of> many & more", i));
  node(rows).results = std::move(block);
  ASSERT_TRUE(
      ra_set_template_doc(registry, sid, templ(), "<p>{{report:searchResults nodeId=\"" + rows + "\"}}</p>").ok());
  set_format(model::ReportOutputFormat::Html);
  ASSERT_TRUE(generate().ok());
  const std::string page = read_file(output("_generated.html"));
  // Guards the purpose of the test: if the chunk size is raised past half the page, more rows are
  // needed here.
  ASSERT_GT(page.size(), 2 * ChunkedSink::kChunkBytes);
  EXPECT_NE(page.find("line 4999 &lt;of&gt; many &amp; more\n</pre>"), std::string::npos);
  EXPECT_EQ(state().source_hash, md5_hex(page));
  for (const auto format : {model::ReportOutputFormat::PlainText, model::ReportOutputFormat::Pdf}) {
    set_format(format);
    ASSERT_TRUE(generate().ok());
    // The page variable still holds the HTML read above. The hash describes that page and not the
    // file written, so switching the format does not alter it.
    EXPECT_EQ(state().source_hash, md5_hex(page));
    EXPECT_FALSE(state().error) << *state().error;
  }
  EXPECT_NE(pdf_text(output("_generated.pdf")).find("line 4999 <of> many & more"), std::string::npos);
}

TEST_F(ReportGenerationTest, PlainTextReportAndMissingDocument) {
  set_format(model::ReportOutputFormat::PlainText);
  // A template without a document is not an error; it yields a text file with just a newline.
  node(templ()).report_template_doc.reset();
  ASSERT_TRUE(generate().ok());
  EXPECT_EQ(read_file(output("_generated.txt")), "\n");
  EXPECT_EQ(state().output_mime, "text/plain");
  ASSERT_TRUE(ra_set_template_doc(registry, sid, templ(), "<p>Session {{report:sessionFilename}}</p><p>x</p>").ok());
  ASSERT_TRUE(generate().ok());
  // A session that has not been saved still gets a file name, and each paragraph ends its own
  // line.
  EXPECT_EQ(read_file(output("_generated.txt")), "Session unsaved.qvsession\nx\n");
}

TEST_F(ReportGenerationTest, NewReportGeneratesAPdfWithoutChangingItsFormat) {
  use_built_resources();
  const std::string rows = ra_add_node_for_test();
  tree().markers.push_back({"mk_9", "Boot", "root", 41, std::nullopt});
  ASSERT_TRUE(ra_set_template_doc(registry, sid, templ(),
                                  "<h2>Disk report</h2><p>{{report:searchResults nodeId=\"" + rows +
                                      "\"}}</p><p>{{report:marker markerId=\"mk_9\"}}</p><p>End</p>")
                  .ok());
  ASSERT_TRUE(generate().ok());
  // A new report may have no format set. An unset one counts as Pdf, and generating must not store
  // a different choice.
  EXPECT_EQ(node(report).report_output_format.value_or(model::ReportOutputFormat::Pdf), model::ReportOutputFormat::Pdf);
  EXPECT_EQ(state().output_format, model::ReportOutputFormat::Pdf);
  EXPECT_EQ(state().output_mime, "application/pdf");
  EXPECT_EQ(state().pdf_path, output("_generated.pdf").string());
  EXPECT_FALSE(state().error);
  const auto pdf = output("_generated.pdf");
  EXPECT_TRUE(qpdf_check_ok(pdf));
  const std::string text = pdf_text(pdf);
  for (const char* expected : {"Disk report", "disk <full>", "retry", "Boot (Root line 42)", "End"}) {
    EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text;
  }
}

TEST_F(ReportGenerationTest, FamilyErrors) {
  EXPECT_EQ(ra_generate_report(registry, open_files, preferences, sid, "nope", std::nullopt).error(),
            "Report node 'nope' not found");
  EXPECT_EQ(ra_generate_report(registry, open_files, preferences, sid, templ(), std::nullopt).error(),
            "Target node is not a report node");
  EXPECT_EQ(ra_generate_report(registry, open_files, preferences, "ra_77", report, std::nullopt).error(),
            "Session 'ra_77' not found");
  // Saved now because generated() reads the second child, which the next line removes.
  const std::string gen = generated();
  node(report).children = {templ()};
  EXPECT_EQ(generate().error(), "Report generated node missing");
  node(report).children = {gen};
  EXPECT_EQ(generate().error(), "Report template node missing");
  // A missing template is also recorded on the generated node; in the case before there was no
  // such node to record it on.
  EXPECT_EQ(node(gen).report_generated->error, "Report template node missing");
}

TEST_F(ReportGenerationTest, RootMarkersTakeTheirLineFromTheLogFile) {
  const auto log = dir.path() / "app.log";
  write_file(log, "l0\r\nl1\r\nl2\r\nl3\r\nl4\r\nfive\r\n");
  MarkerMap markers = {{"a", {"a", "d", "root", 5, "stored"}},
                       {"b", {"b", "d", "root", 60, "beyond"}},
                       {"c", {"c", "d", "node_1", 1, "other"}}};
  // Without a log path the stored texts stay as they are.
  enrich_root_marker_text(markers, std::nullopt);
  EXPECT_EQ(markers["a"].line_text, "stored");
  enrich_root_marker_text(markers, log.string());
  EXPECT_EQ(markers["a"].line_text, "five");
  EXPECT_EQ(markers["b"].line_text, "beyond");
  EXPECT_EQ(markers["c"].line_text, "other");
}

TEST_F(ReportGenerationTest, PartialHtmlAndFinalisation) {
  ASSERT_TRUE(
      ra_set_template_doc(registry, sid, templ(),
                          R"(<p>{{report:graph nodeId="g1"}}{{report:username}}{{report:graph nodeId="g1" w="2"}}</p>)")
          .ok());
  // The name contains markup to show that values are escaped in the partial HTML.
  ScopedEnv user("USER", "<me>");
  const auto partial = ra_get_report_partial_html(registry, open_files, sid, report);
  ASSERT_TRUE(partial.ok()) << partial.error();
  // The graph tags are moved out of the paragraph in their original order and with their
  // attributes. An id is listed once for each use, so g1 appears twice. The comparison is on the
  // dumped text, so the order of the keys matters too.
  EXPECT_EQ(
      partial.value().dump(),
      R"({"html":"{{report:graph nodeId=\"g1\"}}<p>&lt;me&gt;</p>{{report:graph nodeId=\"g1\" w=\"2\"}}","graphNodeIds":["g1","g1"],"outputFormat":"pdf"})");
  EXPECT_EQ(ra_get_report_partial_html(registry, open_files, sid, "x").error(), "Report node not found");
  EXPECT_EQ(ra_get_report_partial_html(registry, open_files, sid, templ()).error(), "Target node is not a report node");
  EXPECT_EQ(ra_finalize_report(registry, open_files, preferences, sid, "x", "", std::nullopt).error(),
            "Report generated node missing");

  set_format(model::ReportOutputFormat::PlainText);
  ASSERT_TRUE(ra_finalize_report(registry, open_files, preferences, sid, report, "<p>Total: 5</p>", std::nullopt).ok());
  EXPECT_EQ(read_file(output("_generated.txt")), "Total: 5\n");
  // Kept to show that the same body gives the same hash in text and in HTML.
  const std::string text_hash = *state().source_hash;
  set_format(model::ReportOutputFormat::Html);
  ASSERT_TRUE(ra_finalize_report(registry, open_files, preferences, sid, report, "<p>Total: 5</p>", std::nullopt).ok());
  const std::string page = read_file(output("_generated.html"));
  EXPECT_NE(page.find(".report-graph{display:block;"), std::string::npos);
  // The body must hold exactly what was passed in, with nothing added around it.
  EXPECT_TRUE(page.ends_with("<body><p>Total: 5</p></body></html>"));
  EXPECT_EQ(state().source_hash, text_hash);
  EXPECT_EQ(state().output_format, model::ReportOutputFormat::Html);

  use_built_resources();
  set_format(model::ReportOutputFormat::Pdf);
  // The picture is embedded as a data URL; the PDF must be written without an error being
  // recorded.
  const std::string chart = R"(<div class="report-graph"><img src="data:image/png;base64,AAAA"/></div>)";
  ASSERT_TRUE(ra_finalize_report(registry, open_files, preferences, sid, report,
                                 "<h2>Totals</h2><ul><li>five</li></ul>" + chart, std::nullopt)
                  .ok());
  EXPECT_EQ(state().output_mime, "application/pdf");
  EXPECT_FALSE(state().error);
  const std::string text = pdf_text(output("_generated.pdf"));
  EXPECT_NE(text.find("Totals"), std::string::npos) << text;
  // The bullet is not in the HTML; it is drawn for the list item when the PDF is laid out.
  EXPECT_NE(text.find("• five"), std::string::npos) << text;
}

TEST_F(ReportGenerationTest, ReportsAreWrittenOnlyIntoThisProcesssOwnerOnlyFolder) {
  set_format(model::ReportOutputFormat::Html);
  // A link planted where every launch used to write is never used.
  const auto victim = dir.path() / "home" / ".bashrc";
  std::filesystem::create_directories(victim.parent_path());
  write_file(victim, "precious");
  const auto shared = dir.path() / "tmp" / "quorvane-reports" / sid;
  std::filesystem::create_directories(shared);
  // Writing through this link would replace the contents of the file it points to, so the
  // unchanged text proves that another folder was used.
  std::filesystem::create_symlink(victim, shared / (report + "_generated.html"));
  ASSERT_TRUE(generate().ok());
  EXPECT_EQ(read_file(victim), "precious");
  EXPECT_EQ(state().output_path, output("_generated.html").string());
  const auto session_folder = report_output_dir(sid);
  // All three levels below the temporary folder are checked, because access depends on each folder
  // along the path.
  for (const auto& folder :
       {session_folder, session_folder.parent_path(), session_folder.parent_path().parent_path()}) {
    EXPECT_EQ(std::filesystem::status(folder).permissions(), std::filesystem::perms::owner_all) << folder;
  }
  EXPECT_EQ(session_folder.parent_path().parent_path().parent_path(), dir.path() / "tmp");

  // A user folder that someone else planted as a link is refused on every route.
  std::filesystem::remove_all(session_folder.parent_path().parent_path());
  const auto attacker = dir.path() / "attacker";
  std::filesystem::create_directories(attacker);
  std::filesystem::create_directory_symlink(attacker, session_folder.parent_path().parent_path());
  const std::string refusal =
      "Refusing to use " + session_folder.parent_path().parent_path().string() + ": it is a symbolic link";
  EXPECT_EQ(generate().error(), "Failed creating report output dir: " + refusal);
  EXPECT_EQ(ra_finalize_report(registry, open_files, preferences, sid, report, "<p>x</p>", std::nullopt).error(),
            "Failed creating report output dir: " + refusal);
  // This route puts its own prefix before the same refusal.
  EXPECT_EQ(ra_generate_pdf_from_editor_state(registry, open_files, sid, report, R"({"root":{"children":[]}})", {},
                                              std::nullopt, std::nullopt)
                .error(),
            "mkdir: " + refusal);
  // An empty target shows that the refusal came before any folder or file was created through the
  // link.
  EXPECT_TRUE(std::filesystem::is_empty(attacker));
}

}  // namespace
