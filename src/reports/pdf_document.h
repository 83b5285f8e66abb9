#pragma once
// The elements a report PDF is made of, between the builder that appends them and the layout
// that puts them on pages.
#include "reports/pdf_builder.h"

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

struct ReportPdfBuilder::Document {
  PdfConfig config;
  FontFamily fonts;
  std::vector<PdfElement> elements;
  bool has_content = false;
};

// Lays the elements out on pages and writes the PDF into memory.
Result<std::string> render_pdf(const ReportPdfBuilder::Document& document);

}  // namespace qv::reports
