/*
 * Exercises the report and history nodes a regex tree can hold under its root. A report is a
 * parent with two children, the template first and the generated output second, and the later
 * tests find them by that position. The history node is made on demand and found again on later
 * calls. Node ids come from one counter in the tree, so the ids expected here depend on the order
 * in which nodes are added.
 */
#include "regex_analysis/model/regex_tree.h"

#include <gtest/gtest.h>

namespace {

using namespace qv::regex_analysis::model;
using Ids = std::vector<std::string>;

TEST(ReportNodes, AddReportBuildsThreeNodes) {
  RegexTree tree;
  auto report = tree.add_report("root", "  Weekly  ");
  ASSERT_TRUE(report.ok());
  // One add_report takes three ids in a row: node_1 for the report, node_2 for the template and
  // node_3 for the output. That is why the plain node added further down becomes node_4.
  EXPECT_EQ(*report, "node_1");
  const RegexNode& r = *tree.find_node("node_1");
  EXPECT_EQ(r.summary, "Weekly");
  EXPECT_EQ(r.node_kind, NodeKind::Report);
  EXPECT_EQ(r.report_output_format, ReportOutputFormat::Pdf);
  EXPECT_EQ(r.children, (Ids{"node_2", "node_3"}));
  const RegexNode& doc = *tree.find_node("node_2");
  EXPECT_EQ(doc.node_kind, NodeKind::ReportTemplate);
  EXPECT_EQ(doc.result_view, NodeResultView::ReportTemplate);
  EXPECT_EQ(doc.summary, "Template");
  EXPECT_EQ(doc.report_template_doc, "<p>New report template</p>");
  const RegexNode& generated = *tree.find_node("node_3");
  EXPECT_EQ(generated.summary, "Generated");
  EXPECT_EQ(generated.result_view, NodeResultView::ReportGenerated);
  // Comparing the whole state shows that a new output node has its status set to "idle" and the
  // other fields at their defaults.
  ReportGeneratedState idle;
  idle.status = "idle";
  EXPECT_EQ(generated.report_generated, idle);
  EXPECT_EQ(tree.find_node("root")->children, Ids{"node_1"});
  EXPECT_EQ(tree.add_node("root", "", "", SearchType::Pcre2).value(), "node_4");

  // The summary is trimmed first, so one made of blanks ends up empty and falls back to "Report".
  const std::string blank = tree.add_report("root", " \t ").value();
  EXPECT_EQ(tree.find_node(blank)->summary, "Report");
  // A refused call must leave the counter alone. The parent is checked before ids are taken for
  // the three nodes.
  const uint64_t before = tree.next_id;
  EXPECT_EQ(tree.add_report("node_4", "x").error(), "Reports can only be added under Root File");
  EXPECT_EQ(tree.next_id, before);
}

TEST(ReportNodes, TemplateDocument) {
  RegexTree tree;
  const std::string report = tree.add_report("root", "R").value();
  const std::string doc = tree.find_node(report)->children[0];
  EXPECT_EQ(tree.get_template_doc(doc).value(), "<p>New report template</p>");
  // An empty document is a valid value and is stored as it is, not replaced by the default
  // template text.
  ASSERT_TRUE(tree.set_template_doc(doc, "").ok());
  EXPECT_EQ(tree.find_node(doc)->report_template_doc, "");
  // A template node whose document is unset still reads as empty text rather than as an error.
  tree.find_node(doc)->report_template_doc.reset();
  EXPECT_EQ(tree.get_template_doc(doc).value(), "");
  EXPECT_EQ(tree.get_template_doc(report).error(), "Target node is not a report template node");
  EXPECT_EQ(tree.set_template_doc(report, "x").error(), "Target node is not a report template node");
  EXPECT_EQ(tree.get_template_doc("node_9").error(), "Node 'node_9' not found");
}

TEST(ReportNodes, AutoSaveAndClearingOutputs) {
  RegexTree tree;
  const std::string report = tree.add_report("root", "R").value();
  const std::string generated = tree.find_node(report)->children[1];
  // With the state gone, set_generated_auto_save has to create one. It fills in the auto-save
  // settings only, so the status stays unset instead of becoming "idle".
  tree.find_node(generated)->report_generated.reset();
  ASSERT_TRUE(tree.set_generated_auto_save(generated, true, "{date}.pdf").ok());
  const auto& state = tree.find_node(generated)->report_generated;
  ASSERT_TRUE(state);
  EXPECT_FALSE(state->status);
  EXPECT_TRUE(state->auto_save_enabled);
  EXPECT_EQ(state->auto_save_path_pattern, "{date}.pdf");
  EXPECT_EQ(tree.set_generated_auto_save(report, true, "").error(), "Node is not a generated report node");
  EXPECT_EQ(tree.set_generated_auto_save("node_9", true, "").error(), "Node 'node_9' not found");

  // Each field set here differs from its default, so the comparison below shows which ones
  // clearing resets and which it keeps.
  ReportGeneratedState full;
  full.output_path = "o";
  full.output_mime = "m";
  full.output_format = ReportOutputFormat::Html;
  full.pdf_path = "p";
  full.autosave_path = "a";
  full.generated_at = "g";
  full.source_hash = "h";
  full.status = "done";
  full.error = "e";
  full.auto_save_enabled = true;
  full.auto_save_path_pattern = "pat";
  full.autosave_warn = "w";
  tree.find_node(generated)->report_generated = full;
  tree.clear_generated_outputs();
  // Clearing drops what describes the last output, including its error, and sets the status to
  // "idle". The auto-save settings survive, and so do the last auto-save path and its warning.
  ReportGeneratedState cleared;
  cleared.status = "idle";
  cleared.autosave_path = "a";
  cleared.autosave_warn = "w";
  cleared.auto_save_enabled = true;
  cleared.auto_save_path_pattern = "pat";
  EXPECT_EQ(tree.find_node(generated)->report_generated, cleared);
}

TEST(ReportNodes, HistoryNodeIsCreatedOnceAsFirstChild) {
  RegexTree tree;
  tree.session_id = "ra_2";
  (void)tree.add_node("root", "", "", SearchType::Pcre2);
  auto first = tree.ensure_llm_history_node("/tmp/h");
  ASSERT_TRUE(first.ok());
  EXPECT_EQ(first->node_id, "node_2");
  EXPECT_EQ(first->path, std::filesystem::path("/tmp/h/ra_2.llmhistory.jsonl"));
  const RegexNode& node = *tree.find_node("node_2");
  EXPECT_EQ(node.node_kind, NodeKind::LlmHistory);
  EXPECT_EQ(node.summary, "LLM Conversation History");
  EXPECT_TRUE(node.mcp_created);
  EXPECT_EQ(node.llm_history_path, first->path);
  // The history node was made after node_1 yet stands before it, since it is inserted at the front
  // of the root's children.
  EXPECT_EQ(tree.find_node("root")->children, (Ids{"node_2", "node_1"}));

  // While the node has a path, the directory passed in is ignored: the second call returns the
  // same node and the old path. next_id staying at 3 shows that no id was used up.
  auto again = tree.ensure_llm_history_node("/elsewhere");
  EXPECT_EQ(again->node_id, "node_2");
  EXPECT_EQ(again->path, first->path);
  EXPECT_EQ(tree.next_id, 3u);

  // Without a stored path, it is built anew from the directory given now and the session id.
  tree.find_node("node_2")->llm_history_path.reset();
  EXPECT_EQ(tree.ensure_llm_history_node("/elsewhere")->path,
            std::filesystem::path("/elsewhere/ra_2.llmhistory.jsonl"));

  // A deleted node's id is not handed out again, so the replacement is node_3, once more at the
  // front.
  ASSERT_TRUE(tree.delete_node("node_2").ok());
  auto fresh = tree.ensure_llm_history_node("/tmp/h");
  EXPECT_EQ(fresh->node_id, "node_3");
  EXPECT_EQ(tree.find_node("root")->children.front(), "node_3");
}

}  // namespace
