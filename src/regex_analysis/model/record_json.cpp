/*
 * Turns the model's records into JSON and back by way of tables, one per record, that pair each
 * JSON key with a member and, where needed, a presence rule or a reader. A macro makes a to_json
 * and a read_record overload from a record's table, so both directions share one list of keys and
 * one order. ResultLine is the exception: it only has a reader here, which fills the row's
 * unpacked parts and then builds the row from them. The tables are constant and nothing is kept
 * between calls.
 */
#include "regex_analysis/model/record_json.h"

#include "json/record_fields.h"
#include "regex_analysis/model/value_lists.h"

#include <limits>

namespace qv::regex_analysis::model {

using json::Value;
using OJ = nlohmann::ordered_json;

namespace {

using json::fields::field;
using json::fields::Presence;

// A column width: non-finite widths are written as null, so null reads back as NaN.
Result<double> read_width(const Value& value) {
  // Null counts as a value here, not as an absent one, so the list keeps one entry per column:
  // [80, null, 120] reads as three widths with NaN in the middle.
  if (value.is_null()) return std::numeric_limits<double>::quiet_NaN();
  return json::read_number(value);
}

// LineNumber is built explicitly from the plain number, so the lineNumber field names this
// function as its reader. A value that is no u64 returns the reader's error before any LineNumber
// is made.
Result<LineNumber> read_line_number(const Value& value) {
  QV_TRY_ASSIGN(uint64_t number, json::read_u64(value));
  return LineNumber(number);
}

// Each record's fields in the order they are written and, for arrays, read.
const auto kActionParamsFields = std::tuple{
    field("color", &ActionParams::color),
    field("text", &ActionParams::text),
    field("amount", &ActionParams::amount),
    field("varName", &ActionParams::var_name),
    field("format", &ActionParams::format),
    field("find", &ActionParams::find),
    field("replaceWith", &ActionParams::replace_with),
    field("start", &ActionParams::start),
    field("length", &ActionParams::length),
    field("inputBase", &ActionParams::input_base),
    field("outputBase", &ActionParams::output_base),
    field("bitWidth", &ActionParams::bit_width),
    field("direction", &ActionParams::direction),
    field("everyNth", &ActionParams::every_nth),
    field("conditionMode", &ActionParams::condition_mode),
    field("conditionOperator", &ActionParams::condition_operator),
    field("conditionValue", &ActionParams::condition_value),
    field("conditionValueSource", &ActionParams::condition_value_source),
    field("conditionNumericFormat", &ActionParams::condition_numeric_format),
    field("conditionElseEnabled", &ActionParams::condition_else_enabled),
    field("trueActions", &ActionParams::true_actions),
    field("falseActions", &ActionParams::false_actions),
    field("lhsCaptureRef", &ActionParams::lhs_capture_ref),
    field("rhsCaptureRef", &ActionParams::rhs_capture_ref),
    field("bigintMode", &ActionParams::bigint_mode),
    field("captureBases", &ActionParams::capture_bases),
};

// The params key is required although each of its members is optional, so an action without
// parameters still has to carry an empty object. This table and the one above lead into each other
// through trueActions and falseActions, which is how conditionals nest.
const auto kMappingActionFields = std::tuple{
    field<Presence::Required>("id", &MappingAction::id),
    field<Presence::Required>("captureGroup", &MappingAction::capture_group),
    field("captureRef", &MappingAction::capture_ref),
    field<Presence::Required>("actionType", &MappingAction::action_type),
    field<Presence::Required>("params", &MappingAction::params),
};

// A macro without steps must still carry its actions key, holding an empty list, or it fails to
// read.
const auto kActionMacroFields = std::tuple{
    field<Presence::Required>("name", &ActionMacro::name),
    field<Presence::Required>("actions", &ActionMacro::actions),
};

// The keys that identify a marker and tie it to a row are required. The two texts are not;
// lineText is absent on markers made by RegexTree::add_marker.
const auto kMarkerEntryFields = std::tuple{
    field<Presence::Required>("id", &MarkerEntry::id),
    field("description", &MarkerEntry::description),
    field<Presence::Required>("nodeId", &MarkerEntry::node_id),
    field<Presence::Required>("lineIndex", &MarkerEntry::line_index),
    field("lineText", &MarkerEntry::line_text),
};

const auto kTableColumnSpecFields = std::tuple{
    field<Presence::Required>("header", &TableColumnSpec::header),
    field<Presence::Required>("captureRef", &TableColumnSpec::capture_ref),
    field("sortType", &TableColumnSpec::sort_type),
};

const auto kColumnPatternFilterFields = std::tuple{
    field("expression", &ColumnPatternFilter::expression),
};

// The collections are marked IfNotEmpty, so a state with only a sort carries no empty filter or
// width keys. columnWidths names its own list reader because its entries may be null and have to
// go through read_width.
const auto kTableViewStateFields = std::tuple{
    field("sortColumn", &TableViewState::sort_column),
    field("sortDescending", &TableViewState::sort_descending),
    field<Presence::IfNotEmpty>("columnFilters", &TableViewState::column_filters),
    field<Presence::IfNotEmpty>("columnPatternFilters", &TableViewState::column_pattern_filters),
    field<Presence::IfNotEmpty>("columnWidths", &TableViewState::column_widths,
                                [](const Value& l) { return json::read_list<double>(l, read_width); }),
};

// subRowMode is written only when it is set. Read through read_as, a table without the key has the
// member at false, so leaving it out loses nothing.
const auto kTableConfigFields = std::tuple{
    field<Presence::Required>("tableName", &TableConfig::table_name),
    field<Presence::Required>("columns", &TableConfig::columns),
    field("viewState", &TableConfig::view_state),
    field<Presence::IfTrue>("subRowMode", &TableConfig::sub_row_mode),
};

const auto kGraphAxisConfigFields = std::tuple{
    field<Presence::Required>("captureRef", &GraphAxisConfig::capture_ref),
    field("label", &GraphAxisConfig::label),
};

// Only chartType is required, but an axis that is given must have its captureRef, by the table
// above.
const auto kGraphConfigFields = std::tuple{
    field<Presence::Required>("chartType", &GraphConfig::chart_type),
    field("title", &GraphConfig::title),
    field("xAxis", &GraphConfig::x_axis),
    field("yAxes", &GraphConfig::y_axes),
    field("colorAxis", &GraphConfig::color_axis),
    field("endAxis", &GraphConfig::end_axis),
    field("laneAxis", &GraphConfig::lane_axis),
    field("binCount", &GraphConfig::bin_count),
    field("sampleLimit", &GraphConfig::sample_limit),
    field("logScaleX", &GraphConfig::log_scale_x),
    field("logScaleY", &GraphConfig::log_scale_y),
};

const auto kNodeRangeFields = std::tuple{
    field("startLine", &NodeRange::start_line),
    field("endLine", &NodeRange::end_line),
};

// A window may lack its endToken but not its startToken.
const auto kNodeWindowFields = std::tuple{
    field<Presence::Required>("startToken", &NodeWindow::start_token),
    field("endToken", &NodeWindow::end_token),
    field("linesBeforeStart", &NodeWindow::lines_before_start),
    field("linesAfterEnd", &NodeWindow::lines_after_end),
};

const auto kNodeContextFields = std::tuple{
    field("linesBefore", &NodeContext::lines_before),
    field("linesAfter", &NodeContext::lines_after),
    field("concatenate", &NodeContext::concatenate),
    field("separator", &NodeContext::separator),
};

// The keys spell one word in two ways: autosavePath and autosaveWarn, but autoSaveEnabled and
// autoSavePathPattern. They have to stay as they are, since readers skip unknown keys and a
// renamed one would drop the value from saved files without an error.
const auto kReportGeneratedStateFields = std::tuple{
    field("outputPath", &ReportGeneratedState::output_path),
    field("outputMime", &ReportGeneratedState::output_mime),
    field("outputFormat", &ReportGeneratedState::output_format),
    field("pdfPath", &ReportGeneratedState::pdf_path),
    field("autosavePath", &ReportGeneratedState::autosave_path),
    field("generatedAt", &ReportGeneratedState::generated_at),
    field("sourceHash", &ReportGeneratedState::source_hash),
    field("status", &ReportGeneratedState::status),
    field("error", &ReportGeneratedState::error),
    field("autoSaveEnabled", &ReportGeneratedState::auto_save_enabled),
    field("autoSavePathPattern", &ReportGeneratedState::auto_save_path_pattern),
    field("autosaveWarn", &ReportGeneratedState::autosave_warn),
};

const auto kDecorationRangeFields = std::tuple{
    field<Presence::Required>("start", &DecorationRange::start),
    field<Presence::Required>("end", &DecorationRange::end),
    field("fgColor", &DecorationRange::fg_color),
    field("bgColor", &DecorationRange::bg_color),
    field("bold", &DecorationRange::bold),
    field("italic", &DecorationRange::italic),
    field("underline", &DecorationRange::underline),
};

const auto kCaptureCellStyleFields = std::tuple{
    field("fgColor", &CaptureCellStyle::fg_color),
    field("bgColor", &CaptureCellStyle::bg_color),
};

// Read into the row's unpacked form. Rows are written by the direct writer of
// result_line_json.cpp, in this order, as spill files store millions of them.
const auto kResultLineFields = std::tuple{
    field<Presence::Required>("lineNumber", &ResultLine::Parts::line_number, read_line_number),
    field<Presence::Required>("originalText", &ResultLine::Parts::original_text),
    field<Presence::Required>("displayText", &ResultLine::Parts::display_text),
    field<Presence::Required>("decorations", &ResultLine::Parts::decorations),
    field("captures", &ResultLine::Parts::captures),
    field("captureStyles", &ResultLine::Parts::capture_styles),
    field<Presence::IfNotEmpty>("scopedCaptures", &ResultLine::Parts::scoped_captures),
};

}  // namespace

// The table's name is pasted together from the record's, so NodeRange needs a table called
// kNodeRangeFields above its use, and the reader is given the text "NodeRange" as the record's
// name. A new record takes a table, a line in the list below and two declarations in the header.
#define QV_RECORD_JSON(Record)                                                                       \
  OJ to_json(const Record& record) { return json::fields::write_record(record, k##Record##Fields); } \
  Status read_record(const Value& v, Record& out) {                                                  \
    return json::fields::read_record_fields(v, #Record, out, k##Record##Fields);                     \
  }

// These lines may stand in any order, although records contain one another, because the header
// declares all the overloads beforehand.
QV_RECORD_JSON(ActionParams)
QV_RECORD_JSON(MappingAction)
QV_RECORD_JSON(ActionMacro)
QV_RECORD_JSON(MarkerEntry)
QV_RECORD_JSON(TableColumnSpec)
QV_RECORD_JSON(ColumnPatternFilter)
QV_RECORD_JSON(TableViewState)
QV_RECORD_JSON(TableConfig)
QV_RECORD_JSON(GraphAxisConfig)
QV_RECORD_JSON(GraphConfig)
QV_RECORD_JSON(NodeRange)
QV_RECORD_JSON(NodeWindow)
QV_RECORD_JSON(NodeContext)
QV_RECORD_JSON(ReportGeneratedState)
QV_RECORD_JSON(DecorationRange)
QV_RECORD_JSON(CaptureCellStyle)

#undef QV_RECORD_JSON

Status read_record(const Value& v, ResultLine& row) {
  // The fields are read into a separate Parts value because the table's member pointers belong to
  // that type and not to ResultLine.
  ResultLine::Parts parts;
  QV_TRY_STATUS(json::fields::read_record_fields(v, "ResultLine", parts, kResultLineFields));
  // The caller's row is replaced only once every field has been read, so a failed read leaves it
  // as it was.
  row = ResultLine(std::move(parts));
  return success();
}

}  // namespace qv::regex_analysis::model
