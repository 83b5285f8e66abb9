/*
 * Registers the commands that create, configure, generate, finalize and export reports, along with
 * report fonts and the help export. Edits to report settings and templates are synchronous, while
 * work that walks a node's rows or renders a document is asynchronous. Most commands find their
 * report through the shared session registry by session and node id; those that also read source
 * files or preferences declare these as further states. Local lambdas adapt the JSON readers to
 * arguments that are lists or maps.
 */
#include "app/commands.h"
#include "json/read.h"
#include "regex_analysis/model/record_json.h"
#include "reports/help_export.h"
#include "reports/report_batch.h"
#include "reports/report_finalize.h"
#include "reports/report_fonts.h"
#include "reports/report_generation.h"
#include "reports/report_settings_commands.h"
#include "reports/results_export.h"
#include "reports/template_pdf.h"
#include "runtime/preferences.h"

namespace qv::app {

void register_report_commands(commands::CommandTable& table) {
  using namespace commands;
  using namespace reports;
  namespace model = regex_analysis::model;
  using regex_analysis::SessionRegistry;
  // Taking the address of this one instance gives the reader a short name; it turns the JSON value
  // into a ReportOutputFormat.
  const auto output_format = &model::read_enum<model::ReportOutputFormat>;

  // A new report needs only its session; the name can be left to the command.
  table.sync("ra_add_report", &ra_add_report, state<SessionRegistry>(), required<std::string>("sessionId"),
             optional<std::string>("name"));
  table.sync("ra_get_template_doc", &ra_get_template_doc, state<SessionRegistry>(), required<std::string>("sessionId"),
             required<std::string>("nodeId"));
  table.sync("ra_set_template_doc", &ra_set_template_doc, state<SessionRegistry>(), required<std::string>("sessionId"),
             required<std::string>("nodeId"), required<std::string>("doc"));
  table.sync("ra_set_report_output_format", &ra_set_report_output_format, state<SessionRegistry>(),
             required<std::string>("sessionId"), required<std::string>("reportNodeId"),
             required("outputFormat", output_format));
  // Each setting is optional, so the page can send just one of them. The margins are read as 8-bit
  // numbers, which bounds them to 0 to 255 mm, while line spacing may be fractional.
  table.sync("ra_set_report_pdf_settings", &ra_set_report_pdf_settings, state<SessionRegistry>(),
             required<std::string>("sessionId"), required<std::string>("reportNodeId"),
             optional<std::string>("pdfPageSize"), optional<uint8_t>("pdfMarginTopMm"),
             optional<uint8_t>("pdfMarginRightMm"), optional<uint8_t>("pdfMarginBottomMm"),
             optional<uint8_t>("pdfMarginLeftMm"), optional<double>("pdfLineSpacing"));
  table.sync("ra_get_generated_report", &ra_get_generated_report, state<SessionRegistry>(),
             required<std::string>("sessionId"), required<std::string>("nodeId"));
  // `pathPattern` is required even when `enabled` is false, so the page has to send both each
  // time.
  table.sync("ra_set_generated_auto_save", &ra_set_generated_auto_save, state<SessionRegistry>(),
             required<std::string>("sessionId"), required<std::string>("generatedNodeId"), required<bool>("enabled"),
             required<std::string>("pathPattern"));
  // Generating a report, exporting or saving rows walks every row of a node, for seconds on a million:
  // these run on the async runtime so that the window keeps painting meanwhile.
  table.async("ra_generate_report", &ra_generate_report, state<SessionRegistry>(), state<file_model::Session>(),
              state<prefs::PrefsProvider>(), required<std::string>("sessionId"), required<std::string>("reportNodeId"),
              optional<std::string>("reportAutosaveBaseDir"));
  // Takes no report node id, unlike ra_generate_report: it works on the session as a whole. The
  // two parallel settings are optional and separate, so a worker limit can be sent without the
  // switch.
  table.async("ra_generate_reports", &ra_generate_reports, state<SessionRegistry>(), state<file_model::Session>(),
              state<prefs::PrefsProvider>(), required<std::string>("sessionId"),
              optional<std::string>("reportAutosaveBaseDir"), optional<bool>("parallelEnabled"),
              optional<uint64_t>("maxParallelWorkers"));
  // Declares no preferences provider and no autosave folder, unlike the generating and finalizing
  // commands around it.
  table.async("ra_get_report_partial_html", &ra_get_report_partial_html, state<SessionRegistry>(),
              state<file_model::Session>(), required<std::string>("sessionId"), required<std::string>("reportNodeId"));
  // The page supplies the finished HTML in `finalHtml`, so this command belongs after the page has
  // completed the document.
  table.async("ra_finalize_report", &ra_finalize_report, state<SessionRegistry>(), state<file_model::Session>(),
              state<prefs::PrefsProvider>(), required<std::string>("sessionId"), required<std::string>("reportNodeId"),
              required<std::string>("finalHtml"), optional<std::string>("reportAutosaveBaseDir"));
  // Shared by ra_export_results and ra_save_results, so both accept the same column description.
  const auto export_columns = [](const json::Value& value) {
    return json::read_list<ExportColumnSpec>(value, &read_export_column);
  };
  // Spells out the element reader, as read_list needs one for each item; the indexes are unsigned
  // 64-bit, matching the row offsets used elsewhere.
  const auto row_indexes = [](const json::Value& value) { return json::read_list<uint64_t>(value, &json::read_u64); };
  // The caller lists the rows it wants in `rowIndexes`. ra_save_results has no such argument and
  // takes a destination `path` instead.
  table.async("ra_export_results", &ra_export_results, state<SessionRegistry>(), required<std::string>("sessionId"),
              required<std::string>("nodeId"), required<std::string>("format"), required("columns", export_columns),
              required("rowIndexes", row_indexes));
  table.async("ra_save_results", &ra_save_results, state<SessionRegistry>(), state<prefs::PrefsProvider>(),
              required<std::string>("sessionId"), required<std::string>("nodeId"), required<std::string>("format"),
              required("columns", export_columns), required<std::string>("path"));
  // The return type is written out because the lambda returns both an error, through the macro,
  // and a plain map; the two must convert to one Result.
  const auto chart_images = [](const json::Value& value) -> Result<std::map<std::string, std::string>> {
    // On a failed read this returns the error at once, so no partial map reaches the command.
    QV_TRY_ASSIGN(auto members, json::read_map<std::string>(value, &json::read_string));
    std::map<std::string, std::string> images;
    // Moves each text instead of copying it, which matters for large images. Assignment through
    // the index means that a repeated key would keep its last value: a=x then a=y leaves a=y.
    for (auto& [node_id, url] : members) images[node_id] = std::move(url);
    return images;
  };
  // `graphSvgs` must be sent, read by chart_images as a map from node id to image text;
  // `pdfConfig` can be omitted. The editor state travels as a string of JSON, not as a nested
  // object.
  table.async("ra_generate_pdf_from_editor_state", &ra_generate_pdf_from_editor_state, state<SessionRegistry>(),
              state<file_model::Session>(), required<std::string>("sessionId"), required<std::string>("reportNodeId"),
              required<std::string>("editorStateJson"), required("graphSvgs", chart_images),
              optional("pdfConfig", &read_pdf_config), optional<std::string>("reportAutosaveBaseDir"));
  table.sync("ra_validate_report_font", &ra_validate_report_font, required<std::string>("path"));
  // Importing takes the preferences provider in addition to the path; validating needs the path
  // alone.
  table.sync("ra_import_report_font", &ra_import_report_font, state<prefs::PrefsProvider>(),
             required<std::string>("path"));
  const auto help_files = [](const json::Value& value) {
    // Each element is read by read_help_export_file into one HelpHtmlExportFile.
    return json::read_list<HelpHtmlExportFile>(value, &read_help_export_file);
  };
  table.sync("write_help_html_export", &write_help_html_export, required<std::string>("outputPath"),
             required("files", help_files));
}

}  // namespace qv::app
