// Report, template, generated-output and conversation-history nodes.
#include "regex_analysis/model/regex_tree.h"
#include "text/unicode.h"

#include <algorithm>

namespace qv::regex_analysis::model {

// Adds a report directly under the root as three linked nodes: the report itself, then its
// template and its generated output as children. Returns the report's id; the other two are
// reached through its children, template first.
Result<std::string> RegexTree::add_report(const std::string& parent_id, std::string_view name) {
  if (parent_id != root_id) return error("Reports can only be added under Root File");
  // The three ids are numbered next_id, next_id + 1 and next_id + 2, so the last must still fit.
  // Checking this once up front is what lets the take_id results be unwrapped without a test, and
  // a refusal uses up no number and adds no node.
  if (next_id + 2 > kLastIdNumber) return ids_exhausted();
  const std::string report_id = take_id(ids::kNodePrefix).value();
  const std::string template_id = take_id(ids::kNodePrefix).value();
  const std::string generated_id = take_id(ids::kNodePrefix).value();

  RegexNode report(report_id, root_id);
  report.node_kind = NodeKind::Report;
  const std::string_view trimmed = text::trim_unicode(name);
  // A name that is blank after trimming falls back to a fixed title, so the node never shows an
  // empty summary.
  report.summary = trimmed.empty() ? "Report" : std::string(trimmed);
  report.report_output_format = ReportOutputFormat::Pdf;
  report.children = {template_id, generated_id};

  RegexNode doc(template_id, report_id);
  doc.node_kind = NodeKind::ReportTemplate;
  doc.result_view = NodeResultView::ReportTemplate;
  doc.summary = "Template";
  doc.report_template_doc = "<p>New report template</p>";

  RegexNode generated(generated_id, report_id);
  generated.node_kind = NodeKind::ReportGenerated;
  generated.result_view = NodeResultView::ReportGenerated;
  generated.summary = "Generated";
  generated.report_generated.emplace().status = "idle";

  nodes.emplace(report_id, std::move(report));
  nodes.emplace(template_id, std::move(doc));
  nodes.emplace(generated_id, std::move(generated));
  // The root lists the report only once all three nodes are in the map, so no children list names
  // a missing node.
  find_node(root_id)->children.push_back(report_id);
  return report_id;
}

namespace {

// Shared check of the two template accessors. Being a template, it hands back a const pointer to
// the getter and a mutable one to the setter, with the same error texts for both.
template <typename Node>
Result<Node*> template_node(Node* node, std::string_view id) {
  if (!node) return errorf("Node '{}' not found", id);
  if (node->node_kind != NodeKind::ReportTemplate) return error("Target node is not a report template node");
  return node;
}

}  // namespace

Result<std::string> RegexTree::get_template_doc(const std::string& node_id) const {
  QV_TRY_ASSIGN(const RegexNode* node, template_node(find_node(node_id), node_id));
  // A template node with no stored document gives a fallback text, not an error.
  return node->report_template_doc.value_or("");
}

Status RegexTree::set_template_doc(const std::string& node_id, std::string doc) {
  QV_TRY_ASSIGN(RegexNode * node, template_node(find_node(node_id), node_id));
  node->report_template_doc = std::move(doc);
  return success();
}

Status RegexTree::set_generated_auto_save(const std::string& node_id, bool enabled, std::string path_pattern) {
  RegexNode* node = find_node(node_id);
  if (!node) return errorf("Node '{}' not found", node_id);
  if (node->node_kind != NodeKind::ReportGenerated) return error("Node is not a generated report node");
  // The state is optional, so it is created on first use. An existing one is edited in place,
  // which keeps the last output's paths and status.
  ReportGeneratedState& state = node->report_generated ? *node->report_generated : node->report_generated.emplace();
  state.auto_save_enabled = enabled;
  state.auto_save_path_pattern = std::move(path_pattern);
  return success();
}

void RegexTree::clear_generated_outputs() {
  for (auto& [id, node] : nodes) {
    if (node.node_kind != NodeKind::ReportGenerated) continue;
    // Fields are reset one by one because the auto-save settings live in the same struct;
    // replacing the whole state would lose them.
    ReportGeneratedState& state = node.report_generated ? *node.report_generated : node.report_generated.emplace();
    state.output_path.reset();
    state.output_mime.reset();
    state.output_format.reset();
    state.pdf_path.reset();
    state.generated_at.reset();
    state.source_hash.reset();
    state.error.reset();
    state.status = "idle";
  }
}

// Safe to call repeatedly: a tree that already has a history node gets that one back, and no id is
// taken. With session_id "ra_7" the default file is "ra_7.llmhistory.jsonl" in the folder.
Result<LlmHistoryNode> RegexTree::ensure_llm_history_node(const std::filesystem::path& folder) {
  const std::filesystem::path default_path = folder / fmt::format("{}.llmhistory.jsonl", session_id);
  for (const auto& [id, node] : nodes) {
    if (node.node_kind == NodeKind::LlmHistory) {
      // A path stored on the node wins over the folder passed in. The default stands in for a
      // missing path in the answer only; the node is not changed.
      return LlmHistoryNode{id, node.llm_history_path.value_or(default_path)};
    }
  }
  QV_TRY_ASSIGN(std::string id, take_id(ids::kNodePrefix));
  RegexNode history(id, root_id);
  history.node_kind = NodeKind::LlmHistory;
  history.summary = "LLM Conversation History";
  history.mcp_created = true;
  history.llm_history_path = default_path;
  nodes.emplace(id, std::move(history));
  auto& root_children = find_node(root_id)->children;
  root_children.insert(root_children.begin(), id);
  return LlmHistoryNode{id, default_path};
}

// Macros are tried in name order, and each sees the text left by those before it. With a = "1" and
// b = "x${a}", the pattern "${b}" becomes "x${a}" in pass one and "x1" in pass two; pass three
// changes nothing and returns it. References to unknown names stay as written.
Result<std::string> RegexTree::expand_regex_macros(std::string_view pattern) const {
  std::string current(pattern);
  if (regex_macros.empty()) return current;
  for (size_t pass = 0; pass < kMaxMacroPasses; ++pass) {
    bool changed = false;
    for (const auto& [name, text] : regex_macros) {
      const std::string reference = "${" + name + "}";
      if (current.find(reference) == std::string::npos) continue;
      std::string next;
      size_t from = 0;
      // The search resumes after the replaced reference in the old text, so inserted text is not
      // scanned again here. A macro containing its own reference therefore cannot loop inside a
      // pass; the pass limit catches it.
      for (size_t hit = current.find(reference); hit != std::string::npos; hit = current.find(reference, from)) {
        next.append(current, from, hit - from);
        next.append(text);
        from = hit + reference.size();
        // Stopping early bounds the memory used. The rest of the text is still appended below,
        // which only lengthens the result, so the size test after it is sure to fail the call.
        if (next.size() > kMaxExpandedPatternBytes) break;
      }
      next.append(current, from, std::string::npos);
      if (next.size() > kMaxExpandedPatternBytes) {
        return errorf("Regex macro expansion grows beyond {} bytes; check macro '{}'", kMaxExpandedPatternBytes, name);
      }
      current = std::move(next);
      changed = true;
    }
    if (!changed) return current;
  }
  // The last pass may itself have finished the job, and no later pass ran to notice. The result is
  // an error only if a known reference is still present.
  const bool settled = std::none_of(regex_macros.begin(), regex_macros.end(), [&](const auto& macro) {
    return current.find("${" + macro.first + "}") != std::string::npos;
  });
  if (settled) return current;
  return errorf(
      "Regex macros still expand after {} passes; a macro probably refers to itself "
      "through others",
      kMaxMacroPasses);
}

}  // namespace qv::regex_analysis::model
