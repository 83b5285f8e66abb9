#pragma once
// The elements a report PDF is made of, between the builder that appends them and the layout
// that puts them on pages.
#include "reports/pdf_builder.h"

#include <memory>
#include <variant>

namespace qv::reports {

struct ParagraphElement {
  std::vector<TextRun> runs;
  double default_size = 12;  // points, for runs without their own size
  Alignment alignment = Alignment::Left;
  Padding padding;
};

// A table is laid out as it is appended, so its rows need not be held at once: its start (the
// header row and the column weights), each of its rows, then its end.
struct TableStartElement {
  std::vector<std::string> headers;
  std::vector<double> weights;  // one per header, each at least 1
  double font_size = 9;
};

struct TableRowElement {
  std::vector<std::string> cells;  // already cut or padded to the header count
  std::vector<std::optional<CellStyle>> styles;
};

struct TableEndElement {};

struct ImageElement {
  RasterImage image;
  Padding padding;
};

using PdfElement = std::variant<ParagraphElement, TableStartElement, TableRowElement, TableEndElement, ImageElement>;

// Lays elements out on pages as they are appended and hands the PDF's bytes to the document's
// sink as they are made, so a long report never holds all its elements, nor its file, at once.
class PdfRenderer {
 public:
  static Result<std::unique_ptr<PdfRenderer>> create(const ReportPdfBuilder::Document& document);
  virtual ~PdfRenderer() = default;
  virtual Status write(const PdfElement& element) = 0;
  // Closes the last page and writes the rest of the file.
  virtual Status finish() = 0;
};

struct ReportPdfBuilder::Document {
  PdfConfig config;
  FontFamily fonts;
  bool has_content = false;
  size_t table_columns = 0;               // of the table being appended
  PdfByteSink sink;                       // where the file's bytes go
  std::string bytes;                      // the file, when no sink was given
  std::unique_ptr<PdfRenderer> renderer;  // made for the first element
  Status failure = success();             // the first failure, which `finish` answers

  void append(const PdfElement& element);
};

}  // namespace qv::reports
