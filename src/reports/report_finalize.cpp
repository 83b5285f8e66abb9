/*
 * Serves reports in two steps around a page that draws the charts. ra_get_report_partial_html
 * fills the template's tokens and lists the graph nodes still to be drawn; ra_finalize_report
 * takes the completed body, writes the output, tries the auto-save copy and records the outcome.
 * Both read a copy of the session tree, and only the second goes back to the session to change it,
 * once the file work is over.
 */
#include "reports/report_finalize.h"

#include "regex_analysis/model/value_lists.h"
#include "reports/html_markdown.h"
#include "reports/markdown_pdf.h"
#include "reports/pdf_fallback.h"
#include "reports/plain_report_text.h"
#include "reports/report_autosave.h"
#include "reports/report_generation.h"
#include "reports/report_page.h"
#include "reports/template_html.h"
#include "reports/text_sink.h"
#include "runtime/preferences.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace qv::reports {

namespace fs = std::filesystem;
using regex_analysis::SessionRegistry;
using regex_analysis::with_session;
using regex_analysis::model::EnumNames;
using regex_analysis::model::NodeKind;
using regex_analysis::model::RegexNode;
using regex_analysis::model::RegexTree;
using regex_analysis::model::ReportOutputFormat;

namespace {

struct FinalOutput {
  fs::path path;
  std::optional<std::string> fallback_note;  // set when the plain-text PDF fallback was written
};

// Writes the finalised output; the failure text when the folder or the file cannot be written.
Result<FinalOutput> write_final_output(const std::string& session_id, const std::string& report_node_id,
                                       ReportOutputFormat format, const std::string& final_html,
                                       const std::string& page) {
  QV_TRY_ASSIGN(const fs::path output, report_output_file(session_id, report_node_id, format));
  if (auto made = create_report_output_dir(session_id); !made) {
    return errorf("Failed creating report output dir: {}", made.error());
  }
  if (format == ReportOutputFormat::PlainText) {
    StringSink text;
    // Made from the body alone, not from the page around it. finish has to run before take, or the
    // tail that PlainReportText still holds would not reach the string.
    PlainReportText finished(text);
    finished << html_to_text(final_html);
    finished.finish();
    if (auto written = write_report_file(output, std::move(text).take()); !written) {
      return errorf("Failed writing text report: {}", written.error());
    }
    return FinalOutput{output, std::nullopt};
  }
  if (format == ReportOutputFormat::Html) {
    if (auto written = write_report_file(output, page); !written) {
      return errorf("Failed writing HTML report: {}", written.error());
    }
    return FinalOutput{output, std::nullopt};
  }
  std::optional<std::string> failure;
  // Two statuses are needed: written tells how the file went, produced how the conversion went.
  // The callback also returns produced, so the file writer learns that the content is incomplete.
  Status produced = success();
  const Status written = write_report_file_streamed(output, [&](TextSink& file) {
    produced = write_markdown_pdf(html_to_markdown(page), [&file](std::string_view bytes) {
      file << bytes;
      return success();
    });
    return produced;
  });
  // The conversion is asked first because the callback gave its error to the writer as well;
  // asking written first could blame the file for it.
  if (!produced.ok()) {
    failure = produced.error();
  } else if (!written.ok()) {
    failure = fmt::format("Failed writing PDF: {}", written.error());
  }
  if (!failure) return FinalOutput{output, std::nullopt};
  // Both kinds of failure lead to the fallback, which writes to the same path. Only when that
  // fails too does the caller get an error; otherwise the note travels with the path.
  const std::string note =
      fmt::format("Markdown-to-PDF conversion failed ({}); used plain-text PDF fallback", *failure);
  QV_TRY_ASSIGN(std::string written_note, write_simple_pdf_fallback(page, output, note));
  return FinalOutput{output, std::move(written_note)};
}

}  // namespace

// The node, its kind and its template are checked in turn, each with its own message. A template
// without a document counts as an empty paragraph, and a report without a format as PDF.
Result<nlohmann::ordered_json> ra_get_report_partial_html(SessionRegistry& sessions, file_model::Session& open_files,
                                                          const std::string& session_id,
                                                          const std::string& report_node_id) {
  QV_TRY_ASSIGN(const std::optional<std::string> log_path, resolve_session_log_path(session_id, sessions, open_files));
  QV_TRY_ASSIGN(const RegexTree tree, regex_analysis::copy_session_tree(sessions, session_id));
  const RegexNode* report = tree.find_node(report_node_id);
  if (!report) return error("Report node not found");
  if (report->node_kind != NodeKind::Report) return error("Target node is not a report node");
  const ReportOutputFormat format = report->report_output_format.value_or(ReportOutputFormat::Pdf);
  const RegexNode* templ = first_child_of_kind(tree, *report, NodeKind::ReportTemplate);
  if (!templ) return error("Report template node missing");
  const std::string template_html =
      hgt_lexical_html::template_doc_to_html(templ->report_template_doc.value_or("<p></p>"));
  QV_TRY_ASSIGN(const std::string html, replace_report_tokens(template_html, tree, report_markers(tree, log_path),
                                                              build_report_token_context(tree, log_path)));
  nlohmann::ordered_json answer;
  answer["html"] = html;
  // Read from the HTML after replacement, so the list reflects the graph tokens still in the body.
  answer["graphNodeIds"] = extract_graph_node_ids(html);
  // The names are indexed by the enumerator's value, so their order has to follow the enum.
  answer["outputFormat"] = EnumNames<ReportOutputFormat>::names[static_cast<size_t>(format)];
  return answer;
}

Result<std::optional<std::string>> ra_finalize_report(SessionRegistry& sessions, file_model::Session& open_files,
                                                      const prefs::PrefsProvider& preferences,
                                                      const std::string& session_id, const std::string& report_node_id,
                                                      const std::string& final_html,
                                                      const std::optional<std::string>& autosave_base_dir) {
  QV_TRY_ASSIGN(const std::optional<std::string> log_path, resolve_session_log_path(session_id, sessions, open_files));
  const std::string body_font = html_body_font_family(preferences.current());
  QV_TRY_ASSIGN(const RegexTree tree, regex_analysis::copy_session_tree(sessions, session_id));
  const RegexNode* report = tree.find_node(report_node_id);
  // An unknown report gives no generated node either, so the one check below covers both, and
  // report is not null after it.
  const RegexNode* generated = report ? first_child_of_kind(tree, *report, NodeKind::ReportGenerated) : nullptr;
  if (!generated) return error("Report generated node missing");
  const std::string generated_id = generated->id;
  const ReportOutputFormat format = report->report_output_format.value_or(ReportOutputFormat::Pdf);
  const std::string page = report_page_html(final_html, report_title(*report), true, body_font);
  // The hash is taken over the HTML page whichever format is written, so it does not depend on the
  // bytes of the PDF or text file.
  const std::string source_hash = md5_hex(page);
  auto output = write_final_output(session_id, report_node_id, format, final_html, page);
  ReportGenWorkerResult result = ReportGenFailure{output ? std::string() : output.error(), generated_id};
  if (output) {
    const AutosaveOutcome autosave = try_report_autosave(tree, generated_id, log_path, autosave_base_dir, output->path);
    auto state = success_state(*generated, output->path, format, source_hash, autosave.saved_path);
    // The fallback note is stored as the state's error although the result counts as a success: a
    // PDF was written, only in its plain form.
    state.error = output->fallback_note;
    result = ReportGenSuccess{generated_id, std::move(state), autosave.warning};
  }
  // A failure is recorded in the tree before it is returned, so the session holds it as well. On
  // success the caller gets the auto-save warning, or nothing when the copy was saved or auto-save
  // is off.
  return with_session(sessions, session_id, [&](auto& entry) -> Result<std::optional<std::string>> {
    apply_report_gen_result(entry.tree, result, false);
    if (const auto* failure = std::get_if<ReportGenFailure>(&result)) return error(failure->error);
    return std::get<ReportGenSuccess>(result).autosave_message;
  });
}

}  // namespace qv::reports
