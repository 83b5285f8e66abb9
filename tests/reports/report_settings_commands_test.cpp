/*
 * Checks the commands that add a report and change its template, output format, PDF settings and
 * auto-save. Each test adds reports to a fresh session, calls a command and then looks at the node
 * in the tree or reads the value back through the matching command. A report's first child is its
 * template node and its second the generated one, and tests reach them by that position. Error
 * texts are compared in full, so an unknown id and a node of the wrong kind must keep their
 * separate messages.
 */
#include "reports/report_settings_commands.h"

#include "regex_analysis/commands/session_commands.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

using namespace qv::reports;
namespace model = qv::regex_analysis::model;
namespace rac = qv::regex_analysis::commands;

class ReportSettingsTest : public ::testing::Test {
 protected:
  SessionRegistry registry;
  std::string sid = rac::ra_create_session(registry, "file_1").value();

  model::RegexTree& tree() { return (*registry.lock())->get_session_mut(sid)->tree; }
  // Dereferences the lookup unchecked, so the id must exist. Unknown ids are tried through the
  // commands instead.
  model::RegexNode& node(const std::string& id) { return *tree().find_node(id); }
};

TEST_F(ReportSettingsTest, AddReportNamesItAndBuildsTheFamily) {
  const std::string unnamed = ra_add_report(registry, sid, std::nullopt).value();
  EXPECT_EQ(node(unnamed).summary, "Report");
  // A name of spaces only counts as no name, and other names are trimmed at both ends.
  EXPECT_EQ(node(ra_add_report(registry, sid, "   ").value()).summary, "Report");
  const std::string named = ra_add_report(registry, sid, "  Daily  ").value();
  EXPECT_EQ(node(named).summary, "Daily");
  ASSERT_EQ(node(named).children.size(), 2u);
  EXPECT_EQ(node(node(named).children[0]).node_kind, model::NodeKind::ReportTemplate);
  EXPECT_EQ(ra_add_report(registry, "ra_9", "x").error(), "Session 'ra_9' not found");
}

TEST_F(ReportSettingsTest, TemplateDocumentIsStoredByteForByte) {
  const std::string report = ra_add_report(registry, sid, "R").value();
  const std::string templ = node(report).children[0];
  EXPECT_EQ(ra_get_template_doc(registry, sid, templ).value(), "<p>New report template</p>");
  // The text is not parsed when it is stored, so even broken JSON must come back unchanged.
  ASSERT_TRUE(ra_set_template_doc(registry, sid, templ, "not json {").ok());
  EXPECT_EQ(ra_get_template_doc(registry, sid, templ).value(), "not json {");
  // A template node without a document is still a template node: reading it gives an empty string,
  // not an error.
  node(templ).report_template_doc.reset();
  EXPECT_EQ(ra_get_template_doc(registry, sid, templ).value(), "");
  EXPECT_EQ(ra_get_template_doc(registry, sid, report).error(), "Target node is not a report template node");
  EXPECT_EQ(ra_set_template_doc(registry, sid, "node_99", "x").error(), "Node 'node_99' not found");
}

TEST_F(ReportSettingsTest, OutputFormatOnlyOnReportNodes) {
  const std::string report = ra_add_report(registry, sid, "R").value();
  ASSERT_TRUE(ra_set_report_output_format(registry, sid, report, model::ReportOutputFormat::Html).ok());
  EXPECT_EQ(node(report).report_output_format, model::ReportOutputFormat::Html);
  EXPECT_EQ(
      ra_set_report_output_format(registry, sid, node(report).children[0], model::ReportOutputFormat::Pdf).error(),
      "Target node is not a report node");
  EXPECT_EQ(ra_set_report_output_format(registry, sid, "nope", model::ReportOutputFormat::Pdf).error(),
            "Node 'nope' not found");
}

TEST_F(ReportSettingsTest, PdfSettingsAreReplacedAsAWhole) {
  const std::string report = ra_add_report(registry, sid, "R").value();
  // Four different margins would show swapped arguments; the fourth, 13, has to land in the left
  // one.
  ASSERT_TRUE(ra_set_report_pdf_settings(registry, sid, report, "a4", 10, 11, 12, 13, 1.5).ok());
  EXPECT_EQ(node(report).pdf_margin_left_mm, 13);
  EXPECT_EQ(node(report).pdf_line_spacing, 1.5);
  // Values left out are cleared, not kept: the top margin of 10 and the spacing of 1.5 from the
  // first call must be gone.
  ASSERT_TRUE(ra_set_report_pdf_settings(registry, sid, report, "letter-landscape", std::nullopt, std::nullopt,
                                         std::nullopt, std::nullopt, std::nullopt)
                  .ok());
  EXPECT_EQ(node(report).pdf_page_size, "letter-landscape");
  EXPECT_FALSE(node(report).pdf_margin_top_mm);
  EXPECT_FALSE(node(report).pdf_line_spacing);
}

TEST_F(ReportSettingsTest, GeneratedStateAndAutoSave) {
  const std::string report = ra_add_report(registry, sid, "R").value();
  const std::string generated = node(report).children[1];
  node(generated).report_generated.reset();  // as a session saved without generated states loads
  EXPECT_TRUE(ra_get_generated_report(registry, sid, generated).value().is_null());
  // Reading from a node of another kind also answers null, whereas setting auto-save on one,
  // further down, is an error.
  EXPECT_TRUE(ra_get_generated_report(registry, sid, "root").value().is_null());
  // Creates the state that was just reset. The pattern keeps its outer spaces, and the dump below
  // holds these two keys alone, so unset fields are left out.
  ASSERT_TRUE(ra_set_generated_auto_save(registry, sid, generated, true, " {{report_autosave:date}} ").ok());
  EXPECT_EQ(ra_get_generated_report(registry, sid, generated).value().dump(),
            R"({"autoSaveEnabled":true,"autoSavePathPattern":" {{report_autosave:date}} "})");
  // Set by hand to show that a later change to auto-save leaves the other fields of an existing
  // state alone.
  node(generated).report_generated->status = "generated";
  ASSERT_TRUE(ra_set_generated_auto_save(registry, sid, generated, false, "").ok());
  EXPECT_EQ(node(generated).report_generated->status, "generated");
  EXPECT_EQ(ra_set_generated_auto_save(registry, sid, report, true, "x").error(),
            "Node is not a generated report node");
}

}  // namespace
