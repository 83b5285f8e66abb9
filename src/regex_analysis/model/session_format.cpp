/*
 * Writes and reads node views and whole sessions as JSON through two field tables, so both
 * directions share one list of keys. The writers run writable() over the nodes first, because the
 * table-driven step returns plain JSON and has no way to report an error. Reading parses the text
 * into a Value, then fills the structs from the same tables. Only the form of the records is
 * judged here; node ids, repeats and cycles are checked when RegexTree loads the views.
 */
#include "regex_analysis/model/session_format.h"

#include "json/parse.h"
#include "json/record_fields.h"
#include "json/write.h"
#include "regex_analysis/model/record_json.h"
#include "regex_analysis/model/value_lists.h"
#include "text/utf8.h"

namespace qv::regex_analysis::model {

using json::Value;
using OJ = nlohmann::ordered_json;

namespace {

using json::fields::field;
using json::fields::Presence;

// The order of entries is the order of keys in the output, and a key renamed here changes for
// reading and writing alike. The table serves both the session file, where to_session_data has
// zeroed the run values, and the tree answer, which carries live ones.
const auto kTreeNodeViewFields = std::tuple{
    field<Presence::Required>("id", &TreeNodeView::id),
    field<Presence::OrNull>("parentId", &TreeNodeView::parent_id),
    field<Presence::Required>("summary", &TreeNodeView::summary),
    field<Presence::Required>("searchPattern", &TreeNodeView::search_pattern),
    field<Presence::IfNotEmpty>("extraPatterns", &TreeNodeView::extra_patterns),
    field<Presence::Required>("replacePattern", &TreeNodeView::replace_pattern),
    field<Presence::IfNotEmpty>("extraReplacements", &TreeNodeView::extra_replacements),
    field<Presence::Required>("searchType", &TreeNodeView::search_type),
    field("nodeKind", &TreeNodeView::node_kind),
    field("resultView", &TreeNodeView::result_view),
    field("tableConfig", &TreeNodeView::table_config),
    field<Presence::Required>("state", &TreeNodeView::state),
    field<Presence::Required>("resultCount", &TreeNodeView::result_count),
    field("resultsOnDisk", &TreeNodeView::results_on_disk),
    field<Presence::Required>("children", &TreeNodeView::children),
    field("enabled", &TreeNodeView::enabled),
    field<Presence::IfNotEmpty>("captureMaxText", &TreeNodeView::capture_max_text),
    field("reportTemplateDoc", &TreeNodeView::report_template_doc),
    field("reportGenerated", &TreeNodeView::report_generated),
    field("reportOutputFormat", &TreeNodeView::report_output_format),
    field("pdfPageSize", &TreeNodeView::pdf_page_size),
    field("pdfMarginTopMm", &TreeNodeView::pdf_margin_top_mm),
    field("pdfMarginRightMm", &TreeNodeView::pdf_margin_right_mm),
    field("pdfMarginBottomMm", &TreeNodeView::pdf_margin_bottom_mm),
    field("pdfMarginLeftMm", &TreeNodeView::pdf_margin_left_mm),
    field("pdfLineSpacing", &TreeNodeView::pdf_line_spacing),
    field("graphConfig", &TreeNodeView::graph_config),
    field("range", &TreeNodeView::range),
    field("window", &TreeNodeView::window),
    field<Presence::Required>("mappingActions", &TreeNodeView::mapping_actions),
    field<Presence::IfTrue>("mcpCreated", &TreeNodeView::mcp_created),
    field("llmHistoryPath", &TreeNodeView::llm_history_path),
    field("context", &TreeNodeView::context),
};

// Nodes are written once their history paths are known to be text (see writable()).
OJ write_nodes(const std::vector<TreeNodeView>& views) {
  // Starting from an explicit array makes an empty list come out as [] instead of null.
  OJ list = OJ::array();
  for (const TreeNodeView& view : views) list.push_back(json::fields::write_record(view, kTreeNodeViewFields));
  return list;
}

// The nodes entry names write_nodes as its writer, and that function cannot fail. Whoever writes a
// record with this table must therefore have passed each node through writable() beforehand.
const auto kSessionDataFields = std::tuple{
    field<Presence::Required>("nodes", &SessionData::nodes, json::fields::ReadValue<std::vector<TreeNodeView>>{},
                              write_nodes),
    field("macros", &SessionData::macros),
    field("regexMacros", &SessionData::regex_macros),
    field("userVariables", &SessionData::user_variables),
    field("markers", &SessionData::markers),
    field("sessionFilePath", &SessionData::session_file_path),
};

// The one thing that cannot be written: a history path that is not valid UTF-8.
Status writable(const TreeNodeView& view) {
  // A node without a history path passes. The message shows the path in lossy form, since the raw
  // bytes would make the error text invalid UTF-8 as well.
  if (view.llm_history_path && !text::is_valid_utf8(view.llm_history_path->native())) {
    return errorf("The history file path of node '{}' is not valid UTF-8: {}", view.id,
                  text::lossy_utf8(view.llm_history_path->native()));
  }
  return success();
}

}  // namespace

Result<OJ> to_json(const TreeNodeView& view) {
  QV_TRY_STATUS(writable(view));
  return json::fields::write_record(view, kTreeNodeViewFields);
}

Result<OJ> to_json(const SessionData& data) {
  // All nodes are checked before any is written, so the first bad path gives an error and never a
  // partial document.
  for (const TreeNodeView& view : data.nodes) QV_TRY_STATUS(writable(view));
  return json::fields::write_record(data, kSessionDataFields);
}

Result<std::string> write_session_file(const SessionData& data) {
  QV_TRY_ASSIGN(OJ document, to_json(data));
  return json::dump_pretty(document);
}

Result<std::string> write_tree_view_compact(const std::vector<TreeNodeView>& views) {
  // This calls write_nodes directly and bypasses to_json, so the check is needed here too.
  for (const TreeNodeView& view : views) QV_TRY_STATUS(writable(view));
  return json::dump_compact(write_nodes(views));
}

Status read_record(const Value& v, TreeNodeView& out) {
  return json::fields::read_record_fields(v, "TreeNodeView", out, kTreeNodeViewFields);
}

Status read_record(const Value& v, SessionData& out) {
  return json::fields::read_record_fields(v, "SessionData", out, kSessionDataFields);
}

// Malformed text fails in the parse, wrong or missing fields in the second step. Success does not
// yet mean the nodes form a valid tree; load_from_session_data decides that.
Result<SessionData> read_session_file(std::string_view text) {
  QV_TRY_ASSIGN(Value document, json::parse(text));
  return read_as<SessionData>(document);
}

}  // namespace qv::regex_analysis::model
