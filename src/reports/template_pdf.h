#pragma once
// The PDF route that keeps the template's own structure: the editor state of the template laid
// out node by node with the report builder, content tokens as blocks of their own, chart images
// drawn by the page, written beside the other generated reports.
#include "base/result.h"
#include "file_model/session.h"
#include "regex_analysis/model/regex_tree.h"
#include "regex_analysis/model/session_access.h"
#include "reports/content_tokens.h"
#include "reports/pdf_builder.h"
#include "reports/report_tokens.h"

#include <nlohmann/json_fwd.hpp>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace qv::reports::hgt_lexical_pdf {

struct TemplatePdfContext {
  const regex_analysis::model::RegexTree& tree;
  MarkerMap markers;
  ReportTokenContext tokens;
  std::map<std::string, std::string> chart_images;  // chart node id -> image data URL
};

Status render_top_level_node(ReportPdfBuilder& builder, const nlohmann::json& node, const TemplatePdfContext& context);
Status render_list(ReportPdfBuilder& builder, const nlohmann::json& list, const TemplatePdfContext& context);
std::string collect_plain_text(const nlohmann::json& children);
std::string softbreak_cell(std::string_view text);
std::optional<CellColor> parse_lexical_color(std::string_view style);
std::optional<CellColor> parse_lexical_bg_color(std::string_view style);
std::optional<uint8_t> parse_lexical_font_size(std::string_view style);

// A paragraph that is a content token: search results, a marker, a chart image, or a common token.
Status render_pragma(ReportPdfBuilder& builder, std::string_view text, const TemplatePdfContext& context);
// One result line as runs: plain stretches and the merged decorations, all at `font_size`.
std::vector<TextRun> result_line_to_runs(const regex_analysis::model::ResultLine& line,
                                         std::optional<uint8_t> font_size);

// The PDF of an editor state handed to `sink` page by page as it is laid out ("HgtLexicalPdf: …"
// on failure).
Status write_editor_state_pdf(std::string_view editor_state_json, const PdfConfig& config,
                              const TemplatePdfContext& context, const PdfByteSink& sink);
// The same PDF's bytes.
Result<std::string> editor_state_to_pdf(std::string_view editor_state_json, const PdfConfig& config,
                                        const TemplatePdfContext& context);

}  // namespace qv::reports::hgt_lexical_pdf

namespace qv::reports {

// The auto-save message, or null.
Result<std::optional<std::string>> ra_generate_pdf_from_editor_state(
    regex_analysis::SessionRegistry& sessions, file_model::Session& open_files, const std::string& session_id,
    const std::string& report_node_id, const std::string& editor_state_json,
    const std::map<std::string, std::string>& graph_svgs, const std::optional<PdfConfig>& pdf_config,
    const std::optional<std::string>& autosave_base_dir);

}  // namespace qv::reports
