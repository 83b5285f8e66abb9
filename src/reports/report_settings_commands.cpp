/*
 * Creates reports and reads or changes the settings and results kept on nodes of a session's tree.
 * Each command enters the session through `with_session` and does its work inside the callback, so
 * node pointers are used only there and what leaves is a status or a value. Template documents,
 * auto-save settings and new reports are handed to the tree's own methods, while output format and
 * page settings are written straight into the node. Failures come back as error results that the
 * caller must check.
 */
#include "reports/report_settings_commands.h"

#include "regex_analysis/model/record_json.h"

#include <nlohmann/json.hpp>

namespace qv::reports {

using regex_analysis::node_not_found;
using regex_analysis::with_session;
using regex_analysis::model::NodeKind;
using regex_analysis::model::RegexNode;
using regex_analysis::model::ReportOutputFormat;
using regex_analysis::session::SessionEntry;

namespace {

// Runs `edit` on the node `node_id` of the session, or answers "Node '{}' not found".
template <typename Edit>
Status edit_node(SessionRegistry& state, const std::string& session_id, const std::string& node_id, Edit edit) {
  // The edit runs inside the session callback because the node belongs to the session's tree. A
  // missing node returns first, so `edit` can rely on a real node, and its own status becomes the
  // answer.
  return with_session(state, session_id, [&](SessionEntry& entry) -> Status {
    RegexNode* node = entry.tree.find_node(node_id);
    if (!node) return node_not_found(node_id);
    return edit(*node);
  });
}

}  // namespace

Result<std::string> ra_add_report(SessionRegistry& state, const std::string& session_id,
                                  const std::optional<std::string>& name) {
  return with_session(state, session_id, [&](SessionEntry& entry) {
    // Only an absent name becomes "Report"; an empty string that is present is passed on as it is.
    return entry.tree.add_report(entry.tree.root_id, name.value_or("Report"));
  });
}

Result<std::string> ra_get_template_doc(SessionRegistry& state, const std::string& session_id,
                                        const std::string& node_id) {
  return with_session(state, session_id, [&](SessionEntry& entry) { return entry.tree.get_template_doc(node_id); });
}

Status ra_set_template_doc(SessionRegistry& state, const std::string& session_id, const std::string& node_id,
                           const std::string& doc) {
  return with_session(state, session_id,
                      [&](SessionEntry& entry) { return entry.tree.set_template_doc(node_id, doc); });
}

Status ra_set_report_output_format(SessionRegistry& state, const std::string& session_id,
                                   const std::string& report_node_id, ReportOutputFormat output_format) {
  return edit_node(state, session_id, report_node_id, [&](RegexNode& node) -> Status {
    // Checked before the assignment, so a node of another kind is refused and left unchanged.
    if (node.node_kind != NodeKind::Report) return error("Target node is not a report node");
    node.report_output_format = output_format;
    return success();
  });
}

Status ra_set_report_pdf_settings(SessionRegistry& state, const std::string& session_id,
                                  const std::string& report_node_id, const std::optional<std::string>& page_size,
                                  std::optional<uint8_t> margin_top_mm, std::optional<uint8_t> margin_right_mm,
                                  std::optional<uint8_t> margin_bottom_mm, std::optional<uint8_t> margin_left_mm,
                                  std::optional<double> line_spacing) {
  return edit_node(state, session_id, report_node_id, [&](RegexNode& node) -> Status {
    // The values are stored without a range check here. To change only the top margin from 15 to
    // 20, a caller must send the other five current values again. A margin of 0 is a stored
    // setting, unlike an absent one.
    node.pdf_page_size = page_size;
    node.pdf_margin_top_mm = margin_top_mm;
    node.pdf_margin_right_mm = margin_right_mm;
    node.pdf_margin_bottom_mm = margin_bottom_mm;
    node.pdf_margin_left_mm = margin_left_mm;
    node.pdf_line_spacing = line_spacing;
    return success();
  });
}

Result<nlohmann::ordered_json> ra_get_generated_report(SessionRegistry& state, const std::string& session_id,
                                                       const std::string& node_id) {
  return with_session(state, session_id, [&](SessionEntry& entry) -> Result<nlohmann::ordered_json> {
    const RegexNode* node = entry.tree.find_node(node_id);
    if (!node) return node_not_found(node_id);
    // A node without a generated state is a successful answer holding JSON null; only an unknown
    // node is an error.
    if (!node->report_generated) return nlohmann::ordered_json(nullptr);
    return regex_analysis::model::to_json(*node->report_generated);
  });
}

Result<GeneratedOutput> generated_output(SessionRegistry& state, const std::string& session_id,
                                         const std::string& node_id) {
  return with_session(state, session_id, [&](SessionEntry& entry) -> Result<GeneratedOutput> {
    const RegexNode* node = entry.tree.find_node(node_id);
    if (!node) return node_not_found(node_id);
    if (!node->report_generated) return error("No generated output yet");
    const auto& generated = *node->report_generated;
    // Absent and empty paths are treated alike, so an empty `output_path` still falls back to
    // `pdf_path`. With no output path, a PDF path of "out/r.pdf" and no recorded type, the answer
    // is "out/r.pdf" with "application/pdf". The file itself is not looked for on disk.
    std::string path = generated.output_path.value_or("");
    if (path.empty()) path = generated.pdf_path.value_or("");
    if (path.empty()) return error("No generated output yet");
    return GeneratedOutput{std::move(path), generated.output_mime.value_or("application/pdf")};
  });
}

Status ra_set_generated_auto_save(SessionRegistry& state, const std::string& session_id,
                                  const std::string& generated_node_id, bool enabled, const std::string& path_pattern) {
  return with_session(state, session_id, [&](SessionEntry& entry) {
    return entry.tree.set_generated_auto_save(generated_node_id, enabled, path_pattern);
  });
}

}  // namespace qv::reports
