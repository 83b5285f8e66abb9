#include "regex_analysis/model/session_format.h"

#include "json/parse.h"
#include "json/write.h"
#include "regex_analysis/model/record_json_support.h"
#include "text/utf8.h"

namespace qv::regex_analysis::model {

using json::RecordReader;
using json::Value;
using OJ = nlohmann::ordered_json;

Result<OJ> to_json(const TreeNodeView& v) {
  OJ o = OJ::object();
  o["id"] = v.id;
  o["parentId"] = v.parent_id ? OJ(*v.parent_id) : OJ(nullptr);
  o["summary"] = v.summary;
  o["searchPattern"] = v.search_pattern;
  put_if_not_empty(o, "extraPatterns", v.extra_patterns);
  o["replacePattern"] = v.replace_pattern;
  put_if_not_empty(o, "extraReplacements", v.extra_replacements);
  o["searchType"] = json_value(v.search_type);
  o["nodeKind"] = json_value(v.node_kind);
  o["resultView"] = json_value(v.result_view);
  put_if(o, "tableConfig", v.table_config);
  o["state"] = json_value(v.state);
  o["resultCount"] = v.result_count;
  o["resultsOnDisk"] = v.results_on_disk;
  o["children"] = json_value(v.children);
  o["enabled"] = v.enabled;
  put_if_not_empty(o, "captureMaxText", v.capture_max_text);
  put_if(o, "reportTemplateDoc", v.report_template_doc);
  put_if(o, "reportGenerated", v.report_generated);
  put_if(o, "reportOutputFormat", v.report_output_format);
  put_if(o, "pdfPageSize", v.pdf_page_size);
  put_if(o, "pdfMarginTopMm", v.pdf_margin_top_mm);
  put_if(o, "pdfMarginRightMm", v.pdf_margin_right_mm);
  put_if(o, "pdfMarginBottomMm", v.pdf_margin_bottom_mm);
  put_if(o, "pdfMarginLeftMm", v.pdf_margin_left_mm);
  put_if(o, "pdfLineSpacing", v.pdf_line_spacing);
  put_if(o, "graphConfig", v.graph_config);
  put_if(o, "range", v.range);
  put_if(o, "window", v.window);
  o["mappingActions"] = json_value(v.mapping_actions);
  if (v.mcp_created) o["mcpCreated"] = true;
  if (v.llm_history_path) {
    const std::string& path = v.llm_history_path->native();
    if (!text::is_valid_utf8(path)) {
      return errorf("The history file path of node '{}' is not valid UTF-8: {}", v.id, text::lossy_utf8(path));
    }
    o["llmHistoryPath"] = path;
  }
  put_if(o, "context", v.context);
  return o;
}

Result<OJ> to_json(const SessionData& data) {
  OJ nodes = OJ::array();
  for (const TreeNodeView& view : data.nodes) {
    QV_TRY_ASSIGN(OJ node, to_json(view));
    nodes.push_back(std::move(node));
  }
  OJ o = OJ::object();
  o["nodes"] = std::move(nodes);
  o["macros"] = json_value(data.macros);
  o["regexMacros"] = json_value(data.regex_macros);
  o["userVariables"] = json_value(data.user_variables);
  o["markers"] = json_value(data.markers);
  put_if(o, "sessionFilePath", data.session_file_path);
  return o;
}

Result<std::string> write_session_file(const SessionData& data) {
  QV_TRY_ASSIGN(OJ document, to_json(data));
  return json::dump_pretty(document);
}

Result<std::string> write_tree_view_compact(const std::vector<TreeNodeView>& views) {
  OJ list = OJ::array();
  for (const TreeNodeView& view : views) {
    QV_TRY_ASSIGN(OJ node, to_json(view));
    list.push_back(std::move(node));
  }
  return json::dump_compact(list);
}

namespace {

Result<std::filesystem::path> read_path(const Value& value) {
  QV_TRY_ASSIGN(std::string text, json::read_string(value));
  return std::filesystem::path(std::move(text));
}

}  // namespace

Status read_record(const Value& v, TreeNodeView& out) {
  QV_TRY_ASSIGN(RecordReader r, RecordReader::open(v, "TreeNodeView",
                                                   {"id",
                                                    "parentId",
                                                    "summary",
                                                    "searchPattern",
                                                    "extraPatterns",
                                                    "replacePattern",
                                                    "extraReplacements",
                                                    "searchType",
                                                    "nodeKind",
                                                    "resultView",
                                                    "tableConfig",
                                                    "state",
                                                    "resultCount",
                                                    "resultsOnDisk",
                                                    "children",
                                                    "enabled",
                                                    "captureMaxText",
                                                    "reportTemplateDoc",
                                                    "reportGenerated",
                                                    "reportOutputFormat",
                                                    "pdfPageSize",
                                                    "pdfMarginTopMm",
                                                    "pdfMarginRightMm",
                                                    "pdfMarginBottomMm",
                                                    "pdfMarginLeftMm",
                                                    "pdfLineSpacing",
                                                    "graphConfig",
                                                    "range",
                                                    "window",
                                                    "mappingActions",
                                                    "mcpCreated",
                                                    "llmHistoryPath",
                                                    "context"}));
  QV_TRY_STATUS(r.required("id", out.id, json::read_string));
  QV_TRY_STATUS(r.nullable("parentId", out.parent_id, json::read_string));
  QV_TRY_STATUS(r.required("summary", out.summary, json::read_string));
  QV_TRY_STATUS(r.required("searchPattern", out.search_pattern, json::read_string));
  QV_TRY_STATUS(r.optional("extraPatterns", out.extra_patterns, read_strings));
  QV_TRY_STATUS(r.required("replacePattern", out.replace_pattern, json::read_string));
  QV_TRY_STATUS(r.optional("extraReplacements", out.extra_replacements, read_strings));
  QV_TRY_STATUS(r.required("searchType", out.search_type, read_enum<SearchType>));
  QV_TRY_STATUS(r.optional("nodeKind", out.node_kind, read_enum<NodeKind>));
  QV_TRY_STATUS(r.optional("resultView", out.result_view, read_enum<NodeResultView>));
  QV_TRY_STATUS(r.nullable("tableConfig", out.table_config, read_as<TableConfig>));
  QV_TRY_STATUS(r.required("state", out.state, read_enum<NodeState>));
  QV_TRY_STATUS(r.required("resultCount", out.result_count, json::read_u64));
  QV_TRY_STATUS(r.optional("resultsOnDisk", out.results_on_disk, json::read_bool));
  QV_TRY_STATUS(r.required("children", out.children, read_strings));
  QV_TRY_STATUS(r.optional("enabled", out.enabled, json::read_bool));
  QV_TRY_STATUS(r.optional("captureMaxText", out.capture_max_text,
                           [](const Value& m) { return read_sorted_map<std::string>(m, json::read_string); }));
  QV_TRY_STATUS(r.nullable("reportTemplateDoc", out.report_template_doc, json::read_string));
  QV_TRY_STATUS(r.nullable("reportGenerated", out.report_generated, read_as<ReportGeneratedState>));
  QV_TRY_STATUS(r.nullable("reportOutputFormat", out.report_output_format, read_enum<ReportOutputFormat>));
  QV_TRY_STATUS(r.nullable("pdfPageSize", out.pdf_page_size, json::read_string));
  QV_TRY_STATUS(r.nullable("pdfMarginTopMm", out.pdf_margin_top_mm, json::read_u8));
  QV_TRY_STATUS(r.nullable("pdfMarginRightMm", out.pdf_margin_right_mm, json::read_u8));
  QV_TRY_STATUS(r.nullable("pdfMarginBottomMm", out.pdf_margin_bottom_mm, json::read_u8));
  QV_TRY_STATUS(r.nullable("pdfMarginLeftMm", out.pdf_margin_left_mm, json::read_u8));
  QV_TRY_STATUS(r.nullable("pdfLineSpacing", out.pdf_line_spacing, json::read_number));
  QV_TRY_STATUS(r.nullable("graphConfig", out.graph_config, read_as<GraphConfig>));
  QV_TRY_STATUS(r.nullable("range", out.range, read_as<NodeRange>));
  QV_TRY_STATUS(r.nullable("window", out.window, read_as<NodeWindow>));
  QV_TRY_STATUS(r.required("mappingActions", out.mapping_actions, read_records<MappingAction>));
  QV_TRY_STATUS(r.optional("mcpCreated", out.mcp_created, json::read_bool));
  QV_TRY_STATUS(r.nullable("llmHistoryPath", out.llm_history_path, read_path));
  QV_TRY_STATUS(r.nullable("context", out.context, read_as<NodeContext>));
  return success();
}

Status read_record(const Value& v, SessionData& out) {
  QV_TRY_ASSIGN(RecordReader r,
                RecordReader::open(v, "SessionData",
                                   {"nodes", "macros", "regexMacros", "userVariables", "markers", "sessionFilePath"}));
  QV_TRY_STATUS(r.required("nodes", out.nodes, read_records<TreeNodeView>));
  QV_TRY_STATUS(r.optional("macros", out.macros,
                           [](const Value& m) { return read_sorted_map<ActionMacro>(m, read_as<ActionMacro>); }));
  QV_TRY_STATUS(r.optional("regexMacros", out.regex_macros,
                           [](const Value& m) { return read_sorted_map<std::string>(m, json::read_string); }));
  QV_TRY_STATUS(r.optional("userVariables", out.user_variables,
                           [](const Value& m) { return read_sorted_map<std::string>(m, json::read_string); }));
  QV_TRY_STATUS(r.optional("markers", out.markers, read_records<MarkerEntry>));
  QV_TRY_STATUS(r.nullable("sessionFilePath", out.session_file_path, json::read_string));
  return success();
}

Result<SessionData> read_session_file(std::string_view text) {
  QV_TRY_ASSIGN(Value document, json::parse(text));
  return read_as<SessionData>(document);
}

}  // namespace qv::regex_analysis::model
