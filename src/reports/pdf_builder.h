#pragma once
// The block-by-block builder of report PDFs: callers append headings, paragraphs of styled runs,
// quotes, coloured tables, chart images and simple markdown in reading order; `finish` lays them
// out on pages (real text in the report font, embedded as subsets) and answers the file's bytes.
#include "base/result.h"
#include "reports/pdf_config.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv::reports {

enum class Alignment { Left, Right, Center };

struct TextRun {
  std::string text;
  std::optional<CellColor> color;
  std::optional<CellColor> background;
  std::optional<uint8_t> font_size;  // none: the body font size
  bool bold = false;
  bool italic = false;
  bool underline = false;

  static TextRun plain(std::string text) {
    TextRun run;
    run.text = std::move(text);
    return run;
  }
};

struct CellStyle {
  std::optional<CellColor> color;
  std::optional<CellColor> background;
};
using TableCellStyles = std::vector<std::vector<std::optional<CellStyle>>>;

// Decoded pixels, 4 bytes per pixel (red, green, blue, alpha), rows top to bottom.
struct RasterImage {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgba;
};

// Space around an element in millimetres.
struct Padding {
  double top = 0;
  double bottom = 0;
  double left = 0;
};

// Receives a PDF's bytes as the layout produces them; a failure ends the document with it.
using PdfByteSink = std::function<Status(std::string_view bytes)>;

class ReportPdfBuilder {
 public:
  // The file's bytes are kept for `finish`, or, with a sink, handed to it page by page as each
  // page is laid out, for `finish_streamed`.
  static Result<ReportPdfBuilder> try_new_with_config(PdfConfig config, PdfByteSink sink = {});
  ReportPdfBuilder(ReportPdfBuilder&&) noexcept;
  ReportPdfBuilder& operator=(ReportPdfBuilder&&) noexcept;
  ~ReportPdfBuilder();

  const PdfConfig& config() const;

  void add_heading(std::string_view text, int level);  // levels 1 to 4
  void add_text_formatted(std::string_view text);      // nothing for white space only
  void add_blank_line();                               // not content
  void add_blockquote(std::string_view text);
  void push_runs_impl(std::vector<TextRun> runs, Alignment alignment, uint8_t indent_left_mm, uint8_t space_after_mm);
  void add_table_colored(const std::vector<std::string>& headers, const std::vector<std::vector<std::string>>& rows,
                         const std::vector<uint32_t>& weights, const TableCellStyles& styles,
                         std::optional<uint8_t> font_size);
  // The same table appended a row at a time, each laid out as it comes: the start, the rows, the
  // end. Rows are cut or padded to the header count.
  void begin_table(const std::vector<std::string>& headers, const std::vector<uint32_t>& weights,
                   std::optional<uint8_t> font_size);
  void add_table_row(const std::vector<std::string>& cells, std::vector<std::optional<CellStyle>> styles = {});
  void end_table();
  void add_graph_placeholder(std::string_view title);
  void add_markdown(std::string_view text);

  // The element kinds the token routes append themselves. A paragraph of one plain text at the
  // given size (none: the document's 12 pt default style) does not mark content.
  void add_plain_paragraph(std::string text, std::optional<uint8_t> font_size, Padding padding);
  void add_image(RasterImage image, Padding padding);
  void mark_content();

  // Lays everything out; "(empty report)" when nothing visible was appended. Consumes the builder.
  Result<std::string> finish() &&;
  // The same for a builder made with a sink: the last bytes reach the sink.
  Status finish_streamed() &&;

  struct Document;

 private:
  explicit ReportPdfBuilder(std::unique_ptr<Document> document);
  std::unique_ptr<Document> document_;
};

}  // namespace qv::reports
