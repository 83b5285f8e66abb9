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

struct TableElement {
  std::vector<std::string> headers;
  std::vector<std::vector<std::string>> rows;  // already cut or padded to the header count
  std::vector<double> weights;                 // one per header, each at least 1
  TableCellStyles styles;
  double font_size = 9;
};

struct ImageElement {
  RasterImage image;
  Padding padding;
};

using PdfElement = std::variant<ParagraphElement, TableElement, ImageElement>;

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
  PdfByteSink sink;                       // where the file's bytes go
  std::string bytes;                      // the file, when no sink was given
  std::unique_ptr<PdfRenderer> renderer;  // made for the first element
  Status failure = success();             // the first failure, which `finish` answers

  void append(const PdfElement& element);
};

}  // namespace qv::reports
