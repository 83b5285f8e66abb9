#include "regex_analysis/model/record_json.h"

#include "regex_analysis/model/record_json_support.h"

namespace qv::regex_analysis::model {

using json::RecordReader;
using json::Value;
using OJ = nlohmann::ordered_json;

// --- Writers ---

OJ to_json(const ActionParams& p) {
  OJ o = OJ::object();
  put_if(o, "color", p.color);
  put_if(o, "text", p.text);
  put_if(o, "amount", p.amount);
  put_if(o, "varName", p.var_name);
  put_if(o, "format", p.format);
  put_if(o, "find", p.find);
  put_if(o, "replaceWith", p.replace_with);
  put_if(o, "start", p.start);
  put_if(o, "length", p.length);
  put_if(o, "inputBase", p.input_base);
  put_if(o, "outputBase", p.output_base);
  put_if(o, "bitWidth", p.bit_width);
  put_if(o, "direction", p.direction);
  put_if(o, "everyNth", p.every_nth);
  put_if(o, "conditionMode", p.condition_mode);
  put_if(o, "conditionOperator", p.condition_operator);
  put_if(o, "conditionValue", p.condition_value);
  put_if(o, "conditionValueSource", p.condition_value_source);
  put_if(o, "conditionNumericFormat", p.condition_numeric_format);
  put_if(o, "conditionElseEnabled", p.condition_else_enabled);
  put_if(o, "trueActions", p.true_actions);
  put_if(o, "falseActions", p.false_actions);
  put_if(o, "lhsCaptureRef", p.lhs_capture_ref);
  put_if(o, "rhsCaptureRef", p.rhs_capture_ref);
  put_if(o, "bigintMode", p.bigint_mode);
  put_if(o, "captureBases", p.capture_bases);
  return o;
}

OJ to_json(const MappingAction& a) {
  OJ o = OJ::object();
  o["id"] = a.id;
  o["captureGroup"] = a.capture_group;
  put_if(o, "captureRef", a.capture_ref);
  o["actionType"] = json_value(a.action_type);
  o["params"] = to_json(a.params);
  return o;
}

OJ to_json(const ActionMacro& m) {
  OJ o = OJ::object();
  o["name"] = m.name;
  o["actions"] = json_value(m.actions);
  return o;
}

OJ to_json(const MarkerEntry& m) {
  OJ o = OJ::object();
  o["id"] = m.id;
  o["description"] = m.description;
  o["nodeId"] = m.node_id;
  o["lineIndex"] = m.line_index;
  put_if(o, "lineText", m.line_text);
  return o;
}

OJ to_json(const TableColumnSpec& c) {
  OJ o = OJ::object();
  o["header"] = c.header;
  o["captureRef"] = c.capture_ref;
  put_if(o, "sortType", c.sort_type);
  return o;
}

OJ to_json(const ColumnPatternFilter& f) {
  OJ o = OJ::object();
  o["expression"] = f.expression;
  return o;
}

OJ to_json(const TableViewState& s) {
  OJ o = OJ::object();
  put_if(o, "sortColumn", s.sort_column);
  o["sortDescending"] = s.sort_descending;
  put_if_not_empty(o, "columnFilters", s.column_filters);
  put_if_not_empty(o, "columnPatternFilters", s.column_pattern_filters);
  put_if_not_empty(o, "columnWidths", s.column_widths);
  return o;
}

OJ to_json(const TableConfig& t) {
  OJ o = OJ::object();
  o["tableName"] = t.table_name;
  o["columns"] = json_value(t.columns);
  put_if(o, "viewState", t.view_state);
  if (t.sub_row_mode) o["subRowMode"] = true;
  return o;
}

OJ to_json(const GraphAxisConfig& a) {
  OJ o = OJ::object();
  o["captureRef"] = a.capture_ref;
  put_if(o, "label", a.label);
  return o;
}

OJ to_json(const GraphConfig& g) {
  OJ o = OJ::object();
  o["chartType"] = json_value(g.chart_type);
  put_if(o, "title", g.title);
  put_if(o, "xAxis", g.x_axis);
  o["yAxes"] = json_value(g.y_axes);
  put_if(o, "colorAxis", g.color_axis);
  put_if(o, "endAxis", g.end_axis);
  put_if(o, "laneAxis", g.lane_axis);
  put_if(o, "binCount", g.bin_count);
  put_if(o, "sampleLimit", g.sample_limit);
  o["logScaleX"] = g.log_scale_x;
  o["logScaleY"] = g.log_scale_y;
  return o;
}

OJ to_json(const NodeRange& r) {
  OJ o = OJ::object();
  put_if(o, "startLine", r.start_line);
  put_if(o, "endLine", r.end_line);
  return o;
}

OJ to_json(const NodeWindow& w) {
  OJ o = OJ::object();
  o["startToken"] = w.start_token;
  o["endToken"] = w.end_token;
  put_if(o, "linesBeforeStart", w.lines_before_start);
  put_if(o, "linesAfterEnd", w.lines_after_end);
  return o;
}

OJ to_json(const NodeContext& c) {
  OJ o = OJ::object();
  o["linesBefore"] = c.lines_before;
  o["linesAfter"] = c.lines_after;
  o["concatenate"] = c.concatenate;
  o["separator"] = c.separator;
  return o;
}

OJ to_json(const ReportGeneratedState& s) {
  OJ o = OJ::object();
  put_if(o, "outputPath", s.output_path);
  put_if(o, "outputMime", s.output_mime);
  put_if(o, "outputFormat", s.output_format);
  put_if(o, "pdfPath", s.pdf_path);
  put_if(o, "autosavePath", s.autosave_path);
  put_if(o, "generatedAt", s.generated_at);
  put_if(o, "sourceHash", s.source_hash);
  put_if(o, "status", s.status);
  put_if(o, "error", s.error);
  o["autoSaveEnabled"] = s.auto_save_enabled;
  o["autoSavePathPattern"] = s.auto_save_path_pattern;
  put_if(o, "autosaveWarn", s.autosave_warn);
  return o;
}

OJ to_json(const DecorationRange& d) {
  OJ o = OJ::object();
  o["start"] = d.start;
  o["end"] = d.end;
  put_if(o, "fgColor", d.fg_color);
  put_if(o, "bgColor", d.bg_color);
  o["bold"] = d.bold;
  o["italic"] = d.italic;
  o["underline"] = d.underline;
  return o;
}

OJ to_json(const CaptureCellStyle& s) {
  OJ o = OJ::object();
  put_if(o, "fgColor", s.fg_color);
  put_if(o, "bgColor", s.bg_color);
  return o;
}

// --- Readers ---

Status read_record(const Value& v, ActionParams& out) {
  QV_TRY_ASSIGN(RecordReader r, RecordReader::open(v, "ActionParams",
                                                   {"color",
                                                    "text",
                                                    "amount",
                                                    "varName",
                                                    "format",
                                                    "find",
                                                    "replaceWith",
                                                    "start",
                                                    "length",
                                                    "inputBase",
                                                    "outputBase",
                                                    "bitWidth",
                                                    "direction",
                                                    "everyNth",
                                                    "conditionMode",
                                                    "conditionOperator",
                                                    "conditionValue",
                                                    "conditionValueSource",
                                                    "conditionNumericFormat",
                                                    "conditionElseEnabled",
                                                    "trueActions",
                                                    "falseActions",
                                                    "lhsCaptureRef",
                                                    "rhsCaptureRef",
                                                    "bigintMode",
                                                    "captureBases"}));
  QV_TRY_STATUS(r.nullable("color", out.color, json::read_string));
  QV_TRY_STATUS(r.nullable("text", out.text, json::read_string));
  QV_TRY_STATUS(r.nullable("amount", out.amount, json::read_i32));
  QV_TRY_STATUS(r.nullable("varName", out.var_name, json::read_string));
  QV_TRY_STATUS(r.nullable("format", out.format, json::read_string));
  QV_TRY_STATUS(r.nullable("find", out.find, json::read_string));
  QV_TRY_STATUS(r.nullable("replaceWith", out.replace_with, json::read_string));
  QV_TRY_STATUS(r.nullable("start", out.start, read_size));
  QV_TRY_STATUS(r.nullable("length", out.length, read_size));
  QV_TRY_STATUS(r.nullable("inputBase", out.input_base, json::read_string));
  QV_TRY_STATUS(r.nullable("outputBase", out.output_base, json::read_string));
  QV_TRY_STATUS(r.nullable("bitWidth", out.bit_width, json::read_i32));
  QV_TRY_STATUS(r.nullable("direction", out.direction, json::read_string));
  QV_TRY_STATUS(r.nullable("everyNth", out.every_nth, read_size));
  QV_TRY_STATUS(r.nullable("conditionMode", out.condition_mode, json::read_string));
  QV_TRY_STATUS(r.nullable("conditionOperator", out.condition_operator, json::read_string));
  QV_TRY_STATUS(r.nullable("conditionValue", out.condition_value, json::read_string));
  QV_TRY_STATUS(r.nullable("conditionValueSource", out.condition_value_source, json::read_string));
  QV_TRY_STATUS(r.nullable("conditionNumericFormat", out.condition_numeric_format, json::read_string));
  QV_TRY_STATUS(r.nullable("conditionElseEnabled", out.condition_else_enabled, json::read_bool));
  QV_TRY_STATUS(r.nullable("trueActions", out.true_actions, read_records<MappingAction>));
  QV_TRY_STATUS(r.nullable("falseActions", out.false_actions, read_records<MappingAction>));
  QV_TRY_STATUS(r.nullable("lhsCaptureRef", out.lhs_capture_ref, json::read_string));
  QV_TRY_STATUS(r.nullable("rhsCaptureRef", out.rhs_capture_ref, json::read_string));
  QV_TRY_STATUS(r.nullable("bigintMode", out.bigint_mode, json::read_bool));
  QV_TRY_STATUS(r.nullable("captureBases", out.capture_bases, json::read_string));
  return success();
}

Status read_record(const Value& v, MappingAction& out) {
  QV_TRY_ASSIGN(RecordReader r,
                RecordReader::open(v, "MappingAction", {"id", "captureGroup", "captureRef", "actionType", "params"}));
  QV_TRY_STATUS(r.required("id", out.id, json::read_string));
  QV_TRY_STATUS(r.required("captureGroup", out.capture_group, read_size));
  QV_TRY_STATUS(r.nullable("captureRef", out.capture_ref, json::read_string));
  QV_TRY_STATUS(r.required("actionType", out.action_type, read_enum<ActionType>));
  QV_TRY_STATUS(r.required("params", out.params, read_as<ActionParams>));
  return success();
}

Status read_record(const Value& v, ActionMacro& out) {
  QV_TRY_ASSIGN(RecordReader r, RecordReader::open(v, "ActionMacro", {"name", "actions"}));
  QV_TRY_STATUS(r.required("name", out.name, json::read_string));
  QV_TRY_STATUS(r.required("actions", out.actions, read_records<MappingAction>));
  return success();
}

Status read_record(const Value& v, MarkerEntry& out) {
  QV_TRY_ASSIGN(RecordReader r,
                RecordReader::open(v, "MarkerEntry", {"id", "description", "nodeId", "lineIndex", "lineText"}));
  QV_TRY_STATUS(r.required("id", out.id, json::read_string));
  QV_TRY_STATUS(r.optional("description", out.description, json::read_string));
  QV_TRY_STATUS(r.required("nodeId", out.node_id, json::read_string));
  QV_TRY_STATUS(r.required("lineIndex", out.line_index, read_size));
  QV_TRY_STATUS(r.nullable("lineText", out.line_text, json::read_string));
  return success();
}

Status read_record(const Value& v, TableColumnSpec& out) {
  QV_TRY_ASSIGN(RecordReader r, RecordReader::open(v, "TableColumnSpec", {"header", "captureRef", "sortType"}));
  QV_TRY_STATUS(r.required("header", out.header, json::read_string));
  QV_TRY_STATUS(r.required("captureRef", out.capture_ref, json::read_string));
  QV_TRY_STATUS(r.nullable("sortType", out.sort_type, read_enum<ColumnSortType>));
  return success();
}

Status read_record(const Value& v, ColumnPatternFilter& out) {
  QV_TRY_ASSIGN(RecordReader r, RecordReader::open(v, "ColumnPatternFilter", {"expression"}));
  QV_TRY_STATUS(r.optional("expression", out.expression, json::read_string));
  return success();
}

Status read_record(const Value& v, TableViewState& out) {
  QV_TRY_ASSIGN(RecordReader r, RecordReader::open(v, "TableViewState",
                                                   {"sortColumn", "sortDescending", "columnFilters",
                                                    "columnPatternFilters", "columnWidths"}));
  QV_TRY_STATUS(r.nullable("sortColumn", out.sort_column, json::read_string));
  QV_TRY_STATUS(r.optional("sortDescending", out.sort_descending, json::read_bool));
  QV_TRY_STATUS(r.optional("columnFilters", out.column_filters,
                           [](const Value& m) { return read_sorted_map<std::vector<std::string>>(m, read_strings); }));
  QV_TRY_STATUS(r.optional("columnPatternFilters", out.column_pattern_filters, [](const Value& m) {
    return read_sorted_map<ColumnPatternFilter>(m, read_as<ColumnPatternFilter>);
  }));
  QV_TRY_STATUS(r.optional("columnWidths", out.column_widths,
                           [](const Value& l) { return json::read_list<double>(l, read_width); }));
  return success();
}

Status read_record(const Value& v, TableConfig& out) {
  QV_TRY_ASSIGN(RecordReader r,
                RecordReader::open(v, "TableConfig", {"tableName", "columns", "viewState", "subRowMode"}));
  QV_TRY_STATUS(r.required("tableName", out.table_name, json::read_string));
  QV_TRY_STATUS(r.required("columns", out.columns, read_records<TableColumnSpec>));
  QV_TRY_STATUS(r.nullable("viewState", out.view_state, read_as<TableViewState>));
  QV_TRY_STATUS(r.optional("subRowMode", out.sub_row_mode, json::read_bool));
  return success();
}

Status read_record(const Value& v, GraphAxisConfig& out) {
  QV_TRY_ASSIGN(RecordReader r, RecordReader::open(v, "GraphAxisConfig", {"captureRef", "label"}));
  QV_TRY_STATUS(r.required("captureRef", out.capture_ref, json::read_string));
  QV_TRY_STATUS(r.nullable("label", out.label, json::read_string));
  return success();
}

Status read_record(const Value& v, GraphConfig& out) {
  QV_TRY_ASSIGN(RecordReader r, RecordReader::open(v, "GraphConfig",
                                                   {"chartType", "title", "xAxis", "yAxes", "colorAxis", "endAxis",
                                                    "laneAxis", "binCount", "sampleLimit", "logScaleX", "logScaleY"}));
  QV_TRY_STATUS(r.required("chartType", out.chart_type, read_enum<GraphChartType>));
  QV_TRY_STATUS(r.nullable("title", out.title, json::read_string));
  QV_TRY_STATUS(r.nullable("xAxis", out.x_axis, read_as<GraphAxisConfig>));
  QV_TRY_STATUS(r.optional("yAxes", out.y_axes, read_records<GraphAxisConfig>));
  QV_TRY_STATUS(r.nullable("colorAxis", out.color_axis, read_as<GraphAxisConfig>));
  QV_TRY_STATUS(r.nullable("endAxis", out.end_axis, read_as<GraphAxisConfig>));
  QV_TRY_STATUS(r.nullable("laneAxis", out.lane_axis, read_as<GraphAxisConfig>));
  QV_TRY_STATUS(r.nullable("binCount", out.bin_count, json::read_u64));
  QV_TRY_STATUS(r.nullable("sampleLimit", out.sample_limit, json::read_u64));
  QV_TRY_STATUS(r.optional("logScaleX", out.log_scale_x, json::read_bool));
  QV_TRY_STATUS(r.optional("logScaleY", out.log_scale_y, json::read_bool));
  return success();
}

Status read_record(const Value& v, NodeRange& out) {
  QV_TRY_ASSIGN(RecordReader r, RecordReader::open(v, "NodeRange", {"startLine", "endLine"}));
  QV_TRY_STATUS(r.nullable("startLine", out.start_line, json::read_u64));
  QV_TRY_STATUS(r.nullable("endLine", out.end_line, json::read_u64));
  return success();
}

Status read_record(const Value& v, NodeWindow& out) {
  QV_TRY_ASSIGN(RecordReader r,
                RecordReader::open(v, "NodeWindow", {"startToken", "endToken", "linesBeforeStart", "linesAfterEnd"}));
  QV_TRY_STATUS(r.required("startToken", out.start_token, json::read_string));
  QV_TRY_STATUS(r.optional("endToken", out.end_token, json::read_string));
  QV_TRY_STATUS(r.nullable("linesBeforeStart", out.lines_before_start, json::read_u32));
  QV_TRY_STATUS(r.nullable("linesAfterEnd", out.lines_after_end, json::read_u32));
  return success();
}

Status read_record(const Value& v, NodeContext& out) {
  QV_TRY_ASSIGN(RecordReader r,
                RecordReader::open(v, "NodeContext", {"linesBefore", "linesAfter", "concatenate", "separator"}));
  QV_TRY_STATUS(r.optional("linesBefore", out.lines_before, json::read_u32));
  QV_TRY_STATUS(r.optional("linesAfter", out.lines_after, json::read_u32));
  QV_TRY_STATUS(r.optional("concatenate", out.concatenate, json::read_bool));
  QV_TRY_STATUS(r.optional("separator", out.separator, json::read_string));
  return success();
}

Status read_record(const Value& v, ReportGeneratedState& out) {
  QV_TRY_ASSIGN(RecordReader r, RecordReader::open(v, "ReportGeneratedState",
                                                   {"outputPath", "outputMime", "outputFormat", "pdfPath",
                                                    "autosavePath", "generatedAt", "sourceHash", "status", "error",
                                                    "autoSaveEnabled", "autoSavePathPattern", "autosaveWarn"}));
  QV_TRY_STATUS(r.nullable("outputPath", out.output_path, json::read_string));
  QV_TRY_STATUS(r.nullable("outputMime", out.output_mime, json::read_string));
  QV_TRY_STATUS(r.nullable("outputFormat", out.output_format, read_enum<ReportOutputFormat>));
  QV_TRY_STATUS(r.nullable("pdfPath", out.pdf_path, json::read_string));
  QV_TRY_STATUS(r.nullable("autosavePath", out.autosave_path, json::read_string));
  QV_TRY_STATUS(r.nullable("generatedAt", out.generated_at, json::read_string));
  QV_TRY_STATUS(r.nullable("sourceHash", out.source_hash, json::read_string));
  QV_TRY_STATUS(r.nullable("status", out.status, json::read_string));
  QV_TRY_STATUS(r.nullable("error", out.error, json::read_string));
  QV_TRY_STATUS(r.optional("autoSaveEnabled", out.auto_save_enabled, json::read_bool));
  QV_TRY_STATUS(r.optional("autoSavePathPattern", out.auto_save_path_pattern, json::read_string));
  QV_TRY_STATUS(r.nullable("autosaveWarn", out.autosave_warn, json::read_string));
  return success();
}

Status read_record(const Value& v, DecorationRange& out) {
  QV_TRY_ASSIGN(
      RecordReader r,
      RecordReader::open(v, "DecorationRange", {"start", "end", "fgColor", "bgColor", "bold", "italic", "underline"}));
  QV_TRY_STATUS(r.required("start", out.start, read_size));
  QV_TRY_STATUS(r.required("end", out.end, read_size));
  QV_TRY_STATUS(r.nullable("fgColor", out.fg_color, json::read_string));
  QV_TRY_STATUS(r.nullable("bgColor", out.bg_color, json::read_string));
  QV_TRY_STATUS(r.optional("bold", out.bold, json::read_bool));
  QV_TRY_STATUS(r.optional("italic", out.italic, json::read_bool));
  QV_TRY_STATUS(r.optional("underline", out.underline, json::read_bool));
  return success();
}

Status read_record(const Value& v, CaptureCellStyle& out) {
  QV_TRY_ASSIGN(RecordReader r, RecordReader::open(v, "CaptureCellStyle", {"fgColor", "bgColor"}));
  QV_TRY_STATUS(r.nullable("fgColor", out.fg_color, json::read_string));
  QV_TRY_STATUS(r.nullable("bgColor", out.bg_color, json::read_string));
  return success();
}

Status read_record(const Value& v, ResultLine& out) {
  QV_TRY_ASSIGN(RecordReader r, RecordReader::open(v, "ResultLine",
                                                   {"lineNumber", "originalText", "displayText", "decorations",
                                                    "captures", "captureStyles", "scopedCaptures"}));
  QV_TRY_STATUS(r.required("lineNumber", out.line_number, json::read_u64));
  QV_TRY_STATUS(r.required("originalText", out.original_text, json::read_string));
  QV_TRY_STATUS(r.required("displayText", out.display_text, json::read_string));
  QV_TRY_STATUS(r.required("decorations", out.decorations, read_records<DecorationRange>));
  QV_TRY_STATUS(r.optional("captures", out.captures, read_strings));
  QV_TRY_STATUS(r.optional("captureStyles", out.capture_styles, [](const Value& m) {
    return read_sorted_map<CaptureCellStyle>(m, read_as<CaptureCellStyle>);
  }));
  QV_TRY_STATUS(r.optional("scopedCaptures", out.scoped_captures,
                           [](const Value& m) { return read_sorted_map<std::string>(m, json::read_string); }));
  return success();
}

}  // namespace qv::regex_analysis::model
