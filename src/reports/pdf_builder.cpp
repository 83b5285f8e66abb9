/*
 * Turns report content into paragraph, table and image elements and appends them to a Document
 * that this builder owns. That Document is the shared state: settings, fonts, output sink, the
 * column count of the current table, a flag for real content and any stored failure. The adding
 * methods return nothing, so a failure surfaces only when the report is finished, which has to be
 * the last call. A table is opened, given its rows and then closed, in that order.
 */
#include "reports/pdf_builder.h"

#include "reports/pdf_document.h"
#include "reports/report_tokens.h"
#include "reports/sub_rows.h"
#include "text/unicode.h"

#include <fmt/format.h>

#include <algorithm>

namespace qv::reports {

namespace {

// For paragraphs that name no size of their own, such as blank lines.
constexpr double kDefaultStyleSize = 12;

double heading_size(int level) {
  switch (level) {
    case 1: return 18;
    case 2: return 15;
    case 3: return 13;
    default: return 12;
  }
}

// Removes the inline markers of simple markdown: "**", "__", then single "*" and "`".
std::string strip_inline_markers(std::string_view line) {
  // A single "_" is left alone, so "read_count" comes through whole.
  std::string text = replace_all(line, "**", "");
  text = replace_all(text, "__", "");
  text = replace_all(text, "*", "");
  return replace_all(text, "`", "");
}

bool has_visible_text(std::string_view text) { return !text::trim_unicode(text).empty(); }

}  // namespace

ReportPdfBuilder::ReportPdfBuilder(std::unique_ptr<Document> document) : document_(std::move(document)) {}
// Defaulted here because destroying the unique_ptr needs the complete Document from
// pdf_document.h. A moved-from builder holds no document and must not be used until it is assigned
// a new one.
ReportPdfBuilder::ReportPdfBuilder(ReportPdfBuilder&&) noexcept = default;
ReportPdfBuilder& ReportPdfBuilder::operator=(ReportPdfBuilder&&) noexcept = default;
ReportPdfBuilder::~ReportPdfBuilder() = default;

Result<ReportPdfBuilder> ReportPdfBuilder::try_new_with_config(PdfConfig config, PdfByteSink sink) {
  QV_TRY_ASSIGN(FontFamily fonts, load_report_family(config.font_family, config.custom_font_path));
  auto document = std::make_unique<Document>();
  document->config = std::move(config);
  document->fonts = std::move(fonts);
  // Without a sink the output collects in the document's own `bytes`, where finish() picks it up.
  // The captured pointer survives moves of the builder, since those hand over the unique_ptr and
  // leave the Document at its address.
  document->sink = sink ? std::move(sink) : [bytes = &document->bytes](std::string_view more) {
    bytes->append(more);
    return success();
  };
  return ReportPdfBuilder(std::move(document));
}

const PdfConfig& ReportPdfBuilder::config() const { return document_->config; }

void ReportPdfBuilder::add_heading(std::string_view text, int level) {
  TextRun run = TextRun::plain(std::string(text));
  run.bold = true;
  document_->append(ParagraphElement{{std::move(run)}, heading_size(level), Alignment::Left, {3, 2, 0}});
  document_->has_content = true;
}

void ReportPdfBuilder::add_text_formatted(std::string_view text) {
  // Text of whitespace alone adds neither a line nor spacing.
  if (!has_visible_text(text)) return;
  add_plain_paragraph(std::string(text), config().body_font_size, {0, 1, 0});
  document_->has_content = true;
}

// Does not count as content, so a report of blank lines only still gets the "(empty report)" line.
void ReportPdfBuilder::add_blank_line() { add_plain_paragraph(std::string(), std::nullopt, {1, 1, 0}); }

void ReportPdfBuilder::add_blockquote(std::string_view text) {
  TextRun run = TextRun::plain(fmt::format("  {}", text));
  run.italic = true;
  document_->append(
      ParagraphElement{{std::move(run)}, static_cast<double>(config().body_font_size), Alignment::Left, {1, 1, 0}});
  document_->has_content = true;
}

void ReportPdfBuilder::push_runs_impl(std::vector<TextRun> runs, Alignment alignment, uint8_t indent_left_mm,
                                      uint8_t space_after_mm) {
  // When no run has text, no paragraph and no spacing are added, so callers may pass an empty list
  // freely. A run holding just spaces does count.
  std::erase_if(runs, [](const TextRun& run) { return run.text.empty(); });
  if (runs.empty()) return;
  document_->append(ParagraphElement{std::move(runs),
                                     static_cast<double>(config().body_font_size),
                                     alignment,
                                     {0, static_cast<double>(space_after_mm), static_cast<double>(indent_left_mm)}});
  document_->has_content = true;
}

void ReportPdfBuilder::add_table_colored(const std::vector<std::string>& headers,
                                         const std::vector<std::vector<std::string>>& rows,
                                         const std::vector<uint32_t>& weights, const TableCellStyles& styles,
                                         std::optional<uint8_t> font_size) {
  begin_table(headers, weights, font_size);
  for (size_t r = 0; r < rows.size(); ++r) {
    // `styles` may be shorter than `rows`; the rows beyond it are added without styles.
    add_table_row(rows[r], r < styles.size() ? styles[r] : std::vector<std::optional<CellStyle>>{});
  }
  end_table();
}

void ReportPdfBuilder::begin_table(const std::vector<std::string>& headers, const std::vector<uint32_t>& weights,
                                   std::optional<uint8_t> font_size) {
  TableStartElement start;
  start.headers = headers;
  start.font_size = font_size.value_or(config().table_font_size);
  for (size_t i = 0; i < headers.size(); ++i) {
    // Weights apply only when there is one per header. For three headers, {5, 0, 2} becomes 5, 1,
    // 2, while {5, 2} is ignored and each column gets 1.
    start.weights.push_back(weights.size() == headers.size() ? std::max<uint32_t>(weights[i], 1) : 1);
  }
  // add_table_row sizes its rows by this, so begin_table has to come first.
  document_->table_columns = headers.size();
  document_->append(start);
}

void ReportPdfBuilder::add_table_row(const std::vector<std::string>& cells,
                                     std::vector<std::optional<CellStyle>> styles) {
  // Rows take the table's column count: with three columns, a row of two cells gets an empty
  // third, and a fourth cell is dropped.
  TableRowElement row{std::vector<std::string>(document_->table_columns), std::move(styles)};
  for (size_t i = 0; i < row.cells.size() && i < cells.size(); ++i) row.cells[i] = cells[i];
  document_->append(row);
}

void ReportPdfBuilder::end_table() {
  document_->append(TableEndElement{});
  add_plain_paragraph(std::string(), std::nullopt, {2, 0, 0});
  // A table counts as content once it is closed, even if it has headers and no rows.
  document_->has_content = true;
}

void ReportPdfBuilder::add_graph_placeholder(std::string_view title) {
  TextRun run = TextRun::plain(fmt::format("[Chart ({}) — see HTML view]", title));
  run.italic = true;
  document_->append(
      ParagraphElement{{std::move(run)}, static_cast<double>(config().body_font_size), Alignment::Left, {2, 2, 0}});
  // Counts as content, so a report made of charts alone is not labelled empty.
  document_->has_content = true;
}

void ReportPdfBuilder::add_markdown(std::string_view text) {
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    // Steps past the newline, so a newline at the very end of the text adds no blank line.
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // Trimming also removes indentation, so nested list items come out at the same level as outer
    // ones.
    line = text::trim_unicode(line);

    // Each marker includes its space, so "## " cannot match the "# " test and "#tag" stays plain
    // text. Five or more "#" are not a heading here, and the line is printed with them.
    if (line.empty()) {
      add_blank_line();
    } else if (text_width(line) == 1) {
      add_text_formatted(strip_inline_markers(line));
    } else if (line.starts_with("# ")) {
      add_heading(strip_inline_markers(line.substr(2)), 1);
    } else if (line.starts_with("## ")) {
      add_heading(strip_inline_markers(line.substr(3)), 2);
    } else if (line.starts_with("### ")) {
      add_heading(strip_inline_markers(line.substr(4)), 3);
    } else if (line.starts_with("#### ")) {
      add_heading(strip_inline_markers(line.substr(5)), 4);
    } else if (line.starts_with("```") || line.starts_with("~~~")) {
      // fence lines only; the lines between them are handled like any other
    } else if (line.starts_with("> ")) {
      add_blockquote(strip_inline_markers(line.substr(2)));
    } else if (line.starts_with("- ") || line.starts_with("* ")) {
      add_plain_paragraph("  • " + strip_inline_markers(line.substr(2)), config().body_font_size, {0, 1, 4});
      // Needed because add_plain_paragraph leaves the flag alone.
      document_->has_content = true;
    } else {
      add_text_formatted(strip_inline_markers(line));
    }
  }
}

// Leaves has_content unset because spacers and blank lines pass through here as well; callers that
// write real text set it themselves.
void ReportPdfBuilder::add_plain_paragraph(std::string text, std::optional<uint8_t> font_size, Padding padding) {
  document_->append(ParagraphElement{{TextRun::plain(std::move(text))},
                                     font_size ? static_cast<double>(*font_size) : kDefaultStyleSize,
                                     Alignment::Left,
                                     padding});
}

void ReportPdfBuilder::add_image(RasterImage image, Padding padding) {
  document_->append(ImageElement{std::move(image), padding});
  document_->has_content = true;
}

void ReportPdfBuilder::mark_content() { document_->has_content = true; }

Status ReportPdfBuilder::finish_streamed() && {
  // Has to come before the renderer finishes, so that even an empty report shows a line of text.
  if (!document_->has_content) add_plain_paragraph("(empty report)", std::nullopt, {});
  // A stored failure is returned before the renderer is asked to finish. It is moved out, so
  // finishing is a one-time step, as the && on the method demands.
  QV_TRY_STATUS(std::move(document_->failure));
  return document_->renderer->finish();
}

Result<std::string> ReportPdfBuilder::finish() && {
  // The cast moves nothing by itself, and finish_streamed keeps document_ in place, so `bytes` can
  // still be taken afterwards. With a sink given by the caller, the output went there and this
  // string is empty.
  QV_TRY_STATUS(std::move(*this).finish_streamed());
  return std::move(document_->bytes);
}

}  // namespace qv::reports
