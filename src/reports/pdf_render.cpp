// Page layout of the report elements with pango (line breaking, shaping) on a cairo PDF surface
// (font subsets embedded, text kept as text). Every loop advances by at least one line or ends
// with "Could not fit an element on a new page", so no setting can make the layout spin.
#include "reports/pdf_document.h"
#include "text/utf8.h"

#include <cairo-pdf.h>
#include <cairo.h>
#include <fmt/format.h>
#include <fontconfig/fontconfig.h>
#include <pango/pangocairo.h>
#include <pango/pangofc-fontmap.h>

#include <algorithm>
#include <memory>
#include <numeric>
#include <optional>
#include <span>
#include <utility>

namespace qv::reports {

namespace {

constexpr double kPointsPerMm = 72.0 / 25.4;
constexpr double kImageDpi = 300;
constexpr double kCellPaddingMm = 1;
constexpr double kHeaderFontSize = 8;
constexpr std::string_view kNoRoom = "Could not fit an element on a new page";

double mm(double millimetres) { return millimetres * kPointsPerMm; }
double pango_units(int value) { return static_cast<double>(value) / PANGO_SCALE; }

template <typename T, void (*Free)(T*)>
struct Deleter {
  void operator()(T* p) const { Free(p); }
};
void unref_object(void* p) { g_object_unref(p); }
using LayoutPtr = std::unique_ptr<PangoLayout, Deleter<void, unref_object>>;
using FontMapPtr = std::unique_ptr<PangoFontMap, Deleter<void, unref_object>>;
using ContextPtr = std::unique_ptr<PangoContext, Deleter<void, unref_object>>;
using SurfacePtr = std::unique_ptr<cairo_surface_t, Deleter<cairo_surface_t, cairo_surface_destroy>>;
using CairoPtr = std::unique_ptr<cairo_t, Deleter<cairo_t, cairo_destroy>>;
using FontDescriptionPtr =
    std::unique_ptr<PangoFontDescription, Deleter<PangoFontDescription, pango_font_description_free>>;

// The document's sink as the surface writes, keeping the first failure for `finish`.
struct SurfaceOutput {
  const PdfByteSink& sink;
  Status failure = success();
};

cairo_status_t write_to_sink(void* closure, const unsigned char* data, unsigned int length) {
  auto& output = *static_cast<SurfaceOutput*>(closure);
  if (output.failure.ok()) output.failure = output.sink(std::string_view(reinterpret_cast<const char*>(data), length));
  return output.failure.ok() ? CAIRO_STATUS_SUCCESS : CAIRO_STATUS_WRITE_ERROR;
}

// The report's own faces are registered under this family name, so that a request for it finds
// exactly them (a system copy of the same family, with faces the report does not use, never stands
// in), while every installed font stays at hand for the characters they lack.
constexpr const char* kReportFamily = "Quorvane Report";

// Colour bitmap glyphs reach the PDF surface as nothing at all, so colour fonts are left out of a
// report's fonts: a character only they hold falls back to an outline font, or to the box.
constexpr std::string_view kOutlineFontsOnly = R"(<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "urn:fontconfig:fonts.dtd">
<fontconfig><selectfont><rejectfont><pattern>
<patelt name="color"><bool>true</bool></patelt>
</pattern></rejectfont></selectfont></fontconfig>
)";

using ConfigPtr = std::unique_ptr<FcConfig, Deleter<FcConfig, FcConfigDestroy>>;

// The system's font configuration, its fonts and matching rules, with the report's files added as
// the family above: pango takes every character the report's faces lack from the installed font
// that fontconfig matches for it.
Result<FontMapPtr> report_font_map(const FontFamily& fonts) {
  ConfigPtr config(FcInitLoadConfig());
  if (!config ||
      !FcConfigParseAndLoadFromMemory(config.get(), reinterpret_cast<const FcChar8*>(kOutlineFontsOnly.data()),
                                      FcTrue) ||
      !FcConfigBuildFonts(config.get())) {
    return error("PDF fonts: could not load the system's font configuration");
  }
  bool added = FcConfigAppFontAddFile(config.get(), reinterpret_cast<const FcChar8*>(fonts.regular.path.c_str()));
  if (fonts.bold.path != fonts.regular.path) {
    added = FcConfigAppFontAddFile(config.get(), reinterpret_cast<const FcChar8*>(fonts.bold.path.c_str())) && added;
  }
  FcFontSet* own = FcConfigGetFonts(config.get(), FcSetApplication);
  if (!added || !own) return errorf("PDF fonts: could not register {}", fonts.regular.path.string());
  for (FcPattern* face : std::span(own->fonts, static_cast<size_t>(own->nfont))) {
    FcPatternDel(face, FC_FAMILY);
    FcPatternDel(face, FC_FAMILYLANG);
    FcPatternAddString(face, FC_FAMILY, reinterpret_cast<const FcChar8*>(kReportFamily));
  }
  FontMapPtr map(pango_cairo_font_map_new_for_font_type(CAIRO_FONT_TYPE_FT));
  pango_fc_font_map_set_config(PANGO_FC_FONT_MAP(map.get()), config.get());
  return map;
}

// A character that no installed font holds is drawn as the box of the font pango set it in (its
// notdef glyph when it has no box) instead of pango's hex digits: the glyph keeps the character as
// its text, so the PDF's text layer still holds it.
void box_missing_glyphs(PangoLayout* layout) {
  constexpr hb_codepoint_t kWhiteSquare = 0x25A1;
  for (GSList* line = pango_layout_get_lines(layout); line; line = line->next) {
    for (GSList* run = static_cast<PangoLayoutLine*>(line->data)->runs; run; run = run->next) {
      auto* item = static_cast<PangoGlyphItem*>(run->data);
      std::optional<PangoGlyph> box;
      for (PangoGlyphInfo& glyph : std::span(item->glyphs->glyphs, static_cast<size_t>(item->glyphs->num_glyphs))) {
        if (!(glyph.glyph & PANGO_GLYPH_UNKNOWN_FLAG)) continue;
        if (!box) {
          hb_codepoint_t square = 0;
          hb_font_get_nominal_glyph(pango_font_get_hb_font(item->item->analysis.font), kWhiteSquare, &square);
          box = square;
        }
        glyph.glyph = *box;
      }
    }
  }
}

struct LineBox {
  PangoLayoutLine* line;
  double top;  // layout coordinates, points
  double bottom;
  double baseline;
  double x;
};

// The lines of a layout, each given `spacing` times its own height (the same for a paragraph of
// one line as for the lines of a long one), its text at the top of that slot.
std::vector<LineBox> line_boxes(PangoLayout* layout, double spacing = 1) {
  std::vector<LineBox> boxes;
  PangoLayoutIter* iter = pango_layout_get_iter(layout);
  double y = 0;
  do {
    int top = 0;
    int bottom = 0;
    pango_layout_iter_get_line_yrange(iter, &top, &bottom);
    PangoRectangle logical;
    pango_layout_iter_get_line_extents(iter, nullptr, &logical);
    const double height = pango_units(bottom - top) * spacing;
    const double baseline = pango_units(pango_layout_iter_get_baseline(iter) - top);
    boxes.push_back({pango_layout_iter_get_line_readonly(iter), y, y + height, y + baseline, pango_units(logical.x)});
    y += height;
  } while (pango_layout_iter_next_line(iter));
  pango_layout_iter_free(iter);
  return boxes;
}

// Text as the layout takes it: valid UTF-8 without NUL (which would end the text there) or other
// control characters (drawn as hex boxes); each becomes U+FFFD, a carriage return a space.
void append_layout_text(std::string& out, std::string_view text) {
  const auto is_control = [](unsigned char c) { return (c < 0x20 && c != '\t' && c != '\n') || c == 0x7f; };
  const bool clean = text::is_valid_utf8(text) && std::none_of(text.begin(), text.end(), [&](char c) {
                       return is_control(static_cast<unsigned char>(c));
                     });
  if (clean) {
    out += text;
    return;
  }
  for (const char c : text::lossy_utf8(text)) {
    if (c == '\r')
      out += ' ';
    else if (is_control(static_cast<unsigned char>(c)))
      out += "\uFFFD";
    else
      out += c;
  }
}

guint16 channel(uint8_t value) { return static_cast<guint16>(value * 257); }

class PageWriter {
 public:
  PageWriter(const ReportPdfBuilder::Document& document, PangoContext* context, cairo_t* cr, double page_width,
             double page_height)
      : document_(document), context_(context), cr_(cr) {
    const PdfConfig& config = document.config;
    left_ = mm(config.margin_left_mm);
    width_ = page_width - left_ - mm(config.margin_right_mm);
    bottom_ = page_height - mm(config.margin_bottom_mm);
  }

  Status write(const PdfElement& element) {
    return std::visit([this](const auto& e) { return place(e); }, element);
  }

  void close() {
    if (page_number_ > 0) cairo_show_page(cr_);
  }

 private:
  LayoutPtr make_layout(const std::vector<TextRun>& runs, double default_size, double width, Alignment alignment) {
    LayoutPtr layout(pango_layout_new(context_));
    std::string text;
    PangoAttrList* attrs = pango_attr_list_new();
    for (const TextRun& run : runs) {
      const auto start = static_cast<guint>(text.size());
      append_layout_text(text, run.text);
      const auto end = static_cast<guint>(text.size());
      const auto add = [&](PangoAttribute* attribute) {
        attribute->start_index = start;
        attribute->end_index = end;
        pango_attr_list_insert(attrs, attribute);
      };
      const double size = std::max(1.0, run.font_size ? static_cast<double>(*run.font_size) : default_size);
      add(pango_attr_size_new(static_cast<int>(size * PANGO_SCALE)));
      if (run.bold) add(pango_attr_weight_new(PANGO_WEIGHT_BOLD));
      if (run.italic) add(pango_attr_style_new(PANGO_STYLE_ITALIC));
      if (run.color)
        add(pango_attr_foreground_new(channel(run.color->r), channel(run.color->g), channel(run.color->b)));
      if (run.background) {
        add(pango_attr_background_new(channel(run.background->r), channel(run.background->g),
                                      channel(run.background->b)));
      }
      if (run.underline) add(pango_attr_underline_new(PANGO_UNDERLINE_SINGLE));
    }
    FontDescriptionPtr font(pango_font_description_new());
    pango_font_description_set_family(font.get(), kReportFamily);
    pango_font_description_set_size(font.get(), static_cast<int>(std::max(1.0, default_size) * PANGO_SCALE));
    pango_layout_set_font_description(layout.get(), font.get());
    pango_layout_set_text(layout.get(), text.data(), static_cast<int>(text.size()));
    pango_layout_set_attributes(layout.get(), attrs);
    pango_attr_list_unref(attrs);
    pango_layout_set_width(layout.get(), static_cast<int>(std::max(1.0, width) * PANGO_SCALE));
    pango_layout_set_wrap(layout.get(), PANGO_WRAP_WORD_CHAR);
    pango_layout_set_alignment(layout.get(), alignment == Alignment::Right    ? PANGO_ALIGN_RIGHT
                                             : alignment == Alignment::Center ? PANGO_ALIGN_CENTER
                                                                              : PANGO_ALIGN_LEFT);
    box_missing_glyphs(layout.get());
    return layout;
  }

  // Starts the next page with its header; `cursor_` is then the top of the content area.
  Status new_page() {
    if (page_number_ > 0) cairo_show_page(cr_);
    ++page_number_;
    cursor_ = mm(document_.config.margin_top_mm);
    const PdfConfig& config = document_.config;
    std::string header;
    if (!config.header_text.empty() && config.show_page_numbers) {
      header = fmt::format("{}  —  Page {}", config.header_text, page_number_);
    } else if (!config.header_text.empty()) {
      header = config.header_text;
    } else if (config.show_page_numbers) {
      header = fmt::format("Page {}", page_number_);
    }
    if (!header.empty()) {
      LayoutPtr layout = make_layout({TextRun::plain(header)}, kHeaderFontSize, width_, Alignment::Left);
      int height = 0;
      pango_layout_get_size(layout.get(), nullptr, &height);
      cairo_move_to(cr_, left_, cursor_);
      pango_cairo_show_layout(cr_, layout.get());
      cursor_ += pango_units(height);
    }
    content_top_ = cursor_;
    if (width_ <= 0 || cursor_ >= bottom_) return error(std::string(kNoRoom));
    if (TableHeader* table_header = std::exchange(table_header_, nullptr)) {
      // A table running on to this page repeats its header row at the top.
      for (Cell& cell : table_header->cells) cell.next = 0;
      const Status placed = place_row(table_header->cells, table_header->widths);
      table_header_ = table_header;
      QV_TRY_STATUS(placed);
      content_top_ = cursor_;
    }
    return success();
  }

  double page_room() const { return bottom_ - content_top_; }

  // Room for `height` points below the cursor, on this page or the next one.
  Status ensure_room(double height) {
    if (page_number_ == 0) QV_TRY_STATUS(new_page());
    if (height > page_room()) return error(std::string(kNoRoom));
    if (cursor_ + height > bottom_) QV_TRY_STATUS(new_page());
    return success();
  }

  Status place(const ParagraphElement& paragraph) {
    const double indent = mm(paragraph.padding.left);
    LayoutPtr layout = make_layout(paragraph.runs, paragraph.default_size, width_ - indent, paragraph.alignment);
    QV_TRY_STATUS(ensure_room(0));
    cursor_ += mm(paragraph.padding.top);
    const double spacing = document_.config.line_spacing > 0 ? document_.config.line_spacing : 1;
    const std::vector<LineBox> boxes = line_boxes(layout.get(), spacing);
    double segment_top = boxes.front().top;
    double previous_bottom = boxes.front().top;
    for (const LineBox& box : boxes) {
      // A line's slot includes the spacing above it: spacing too large for a page is an error.
      const double slot = box.bottom - previous_bottom;
      previous_bottom = box.bottom;
      if (slot > page_room()) return error(std::string(kNoRoom));
      if (cursor_ + (box.bottom - segment_top) > bottom_) {
        QV_TRY_STATUS(new_page());
        segment_top = box.top;
      }
      cairo_move_to(cr_, left_ + indent + box.x, cursor_ + (box.baseline - segment_top));
      pango_cairo_show_layout_line(cr_, box.line);
    }
    cursor_ += boxes.back().bottom - segment_top + mm(paragraph.padding.bottom);
    return success();
  }

  struct Cell {
    LayoutPtr layout;
    std::vector<LineBox> lines;
    size_t next = 0;
    std::optional<CellStyle> style;
  };

  // The header row of the table being placed, which each further page of the table repeats.
  struct TableHeader {
    std::vector<Cell> cells;
    std::vector<double> widths;
  };

  struct OpenTable {
    TableHeader header;
    double font_size = 9;
  };

  static double row_height(const std::vector<Cell>& cells) {
    double whole = 0;
    for (const Cell& cell : cells) whole = std::max(whole, cell.lines.back().bottom - cell.lines.front().top);
    return whole + 2 * mm(kCellPaddingMm);
  }

  Status place_row(std::vector<Cell>& cells, const std::vector<double>& widths) {
    const double padding = mm(kCellPaddingMm);
    // A row that fits a page is not cut; a taller one continues on the next pages.
    QV_TRY_STATUS(ensure_room(0));
    QV_TRY_STATUS(ensure_room(std::min(row_height(cells), page_room())));
    while (true) {
      const double room = bottom_ - cursor_ - 2 * padding;
      std::vector<size_t> ends(cells.size());
      double used = 0;
      bool progress = false;
      for (size_t c = 0; c < cells.size(); ++c) {
        Cell& cell = cells[c];
        size_t end = cell.next;
        if (end < cell.lines.size()) {
          const double top = cell.lines[cell.next].top;
          while (end < cell.lines.size() && cell.lines[end].bottom - top <= room) ++end;
          if (end > cell.next) used = std::max(used, cell.lines[end - 1].bottom - top);
        }
        progress = progress || end > cell.next;
        ends[c] = end;
      }
      bool remaining = false;
      for (size_t c = 0; c < cells.size(); ++c) remaining = remaining || ends[c] < cells[c].lines.size();
      if (!progress && remaining) {
        if (cursor_ <= content_top_) return error(std::string(kNoRoom));
        QV_TRY_STATUS(new_page());
        continue;
      }
      const double height = used + 2 * padding;
      double x = left_;
      for (size_t c = 0; c < cells.size(); ++c) {
        Cell& cell = cells[c];
        if (cell.style && cell.style->background) {
          const CellColor& bg = *cell.style->background;
          cairo_set_source_rgb(cr_, bg.r / 255.0, bg.g / 255.0, bg.b / 255.0);
          cairo_rectangle(cr_, x, cursor_, widths[c], height);
          cairo_fill(cr_);
        }
        if (cell.next < ends[c]) {
          const double top = cell.lines[cell.next].top;
          cairo_set_source_rgb(cr_, 0, 0, 0);
          for (size_t i = cell.next; i < ends[c]; ++i) {
            cairo_move_to(cr_, x + padding + cell.lines[i].x, cursor_ + padding + (cell.lines[i].baseline - top));
            pango_cairo_show_layout_line(cr_, cell.lines[i].line);
          }
        }
        cairo_set_source_rgb(cr_, 0, 0, 0);
        cairo_set_line_width(cr_, 0.5);
        cairo_rectangle(cr_, x, cursor_, widths[c], height);
        cairo_stroke(cr_);
        cell.next = ends[c];
        x += widths[c];
      }
      cursor_ += height;
      if (!remaining) return success();
      QV_TRY_STATUS(new_page());
    }
  }

  std::vector<Cell> table_cells(const std::vector<std::string>& texts, bool bold,
                                const std::vector<std::optional<CellStyle>>& styles, const std::vector<double>& widths,
                                double font_size) {
    const double padding = mm(kCellPaddingMm);
    std::vector<Cell> cells;
    for (size_t c = 0; c < texts.size(); ++c) {
      TextRun run = TextRun::plain(texts[c]);
      run.bold = bold;
      std::optional<CellStyle> style;
      if (c < styles.size()) style = styles[c];
      if (style && style->color) run.color = style->color;
      LayoutPtr layout = make_layout({run}, font_size, widths[c] - 2 * padding, Alignment::Left);
      std::vector<LineBox> lines = line_boxes(layout.get());
      cells.push_back(Cell{std::move(layout), std::move(lines), 0, style});
    }
    return cells;
  }

  Status place(const TableStartElement& start) {
    table_header_ = nullptr;
    table_.reset();
    if (start.headers.empty()) return success();
    const double total = std::accumulate(start.weights.begin(), start.weights.end(), 0.0);
    std::vector<double> widths;
    for (double weight : start.weights) widths.push_back(width_ * weight / total);
    table_ = std::make_unique<OpenTable>();
    table_->font_size = start.font_size;
    table_->header.cells = table_cells(start.headers, true, {}, widths, start.font_size);
    table_->header.widths = std::move(widths);
    QV_TRY_STATUS(place_row(table_->header.cells, table_->header.widths));
    // A header taller than half a page is shown once, so the rows keep room on every page.
    if (row_height(table_->header.cells) <= page_room() / 2) table_header_ = &table_->header;
    return success();
  }

  // Rows of a table without headers are left out.
  Status place(const TableRowElement& row) {
    if (!table_) return success();
    std::vector<Cell> cells = table_cells(row.cells, false, row.styles, table_->header.widths, table_->font_size);
    return place_row(cells, table_->header.widths);
  }

  Status place(const TableEndElement&) {
    table_header_ = nullptr;
    table_.reset();
    return success();
  }

  Status place(const ImageElement& element) {
    const RasterImage& image = element.image;
    if (image.width <= 0 || image.height <= 0) return success();
    double width = image.width / kImageDpi * 72;
    double height = image.height / kImageDpi * 72;
    QV_TRY_STATUS(ensure_room(0));
    // A chart larger than the page is shrunk to fit it.
    const double room_height = page_room() - mm(element.padding.top);
    if (room_height <= 0) return error(std::string(kNoRoom));
    const double scale = std::min({1.0, width_ / width, room_height / height});
    width *= scale;
    height *= scale;
    QV_TRY_STATUS(ensure_room(mm(element.padding.top) + height));
    cursor_ += mm(element.padding.top);
    SurfacePtr surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, image.width, image.height));
    const int stride = cairo_image_surface_get_stride(surface.get());
    unsigned char* pixels = cairo_image_surface_get_data(surface.get());
    for (int y = 0; y < image.height; ++y) {
      auto* out = reinterpret_cast<uint32_t*>(pixels + static_cast<size_t>(y) * stride);
      for (int x = 0; x < image.width; ++x) {
        const uint8_t* p = &image.rgba[(static_cast<size_t>(y) * image.width + x) * 4];
        const uint32_t a = p[3];
        out[x] = (a << 24) | ((p[0] * a / 255) << 16) | ((p[1] * a / 255) << 8) | (p[2] * a / 255);
      }
    }
    cairo_surface_mark_dirty(surface.get());
    cairo_save(cr_);
    cairo_translate(cr_, left_, cursor_);
    cairo_scale(cr_, width / image.width, height / image.height);
    cairo_set_source_surface(cr_, surface.get(), 0, 0);
    cairo_paint(cr_);
    cairo_restore(cr_);
    cursor_ += height + mm(element.padding.bottom);
    return success();
  }

  const ReportPdfBuilder::Document& document_;
  PangoContext* context_;
  cairo_t* cr_;
  double left_ = 0;
  double width_ = 0;
  double bottom_ = 0;
  double cursor_ = 0;
  double content_top_ = 0;
  int page_number_ = 0;
  std::unique_ptr<OpenTable> table_;     // the table being placed
  TableHeader* table_header_ = nullptr;  // its header while further pages repeat it
};

// The cairo surface, pango context and page writer of one document, kept from its first element
// to its end.
class CairoRenderer final : public PdfRenderer {
 public:
  CairoRenderer(const ReportPdfBuilder::Document& document, FontMapPtr font_map)
      : font_map_(std::move(font_map)), output_{document.sink} {
    const PageSizeMm size = page_size_mm(document.config.page_size);
    surface_.reset(cairo_pdf_surface_create_for_stream(write_to_sink, &output_, mm(size.width), mm(size.height)));
    cairo_pdf_surface_set_metadata(surface_.get(), CAIRO_PDF_METADATA_TITLE, "Report");
    cr_.reset(cairo_create(surface_.get()));
    context_.reset(pango_font_map_create_context(font_map_.get()));
    pango_cairo_context_set_resolution(context_.get(), 72);
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    pango_cairo_context_set_font_options(context_.get(), options);
    cairo_font_options_destroy(options);
    writer_ = std::make_unique<PageWriter>(document, context_.get(), cr_.get(), mm(size.width), mm(size.height));
  }

  Status write(const PdfElement& element) override {
    if (Status placed = writer_->write(element); !placed.ok()) return errorf("PDF layout: {}", placed.error());
    return success();
  }

  Status finish() override {
    writer_->close();
    writer_.reset();
    cr_.reset();
    cairo_surface_finish(surface_.get());
    if (!output_.failure.ok()) return errorf("PDF render: Failed to save document ({})", output_.failure.error());
    if (const cairo_status_t status = cairo_surface_status(surface_.get()); status != CAIRO_STATUS_SUCCESS) {
      return errorf("PDF render: Failed to save document ({})", cairo_status_to_string(status));
    }
    return success();
  }

 private:
  FontMapPtr font_map_;
  SurfaceOutput output_;  // the surface writes through it, so it lives at a fixed place
  SurfacePtr surface_;
  CairoPtr cr_;
  ContextPtr context_;
  std::unique_ptr<PageWriter> writer_;
};

}  // namespace

Result<std::unique_ptr<PdfRenderer>> PdfRenderer::create(const ReportPdfBuilder::Document& document) {
  QV_TRY_ASSIGN(FontMapPtr font_map, report_font_map(document.fonts));
  return std::unique_ptr<PdfRenderer>(std::make_unique<CairoRenderer>(document, std::move(font_map)));
}

void ReportPdfBuilder::Document::append(const PdfElement& element) {
  if (!failure.ok()) return;
  if (!renderer) {
    auto created = PdfRenderer::create(*this);
    if (!created.ok()) {
      failure = std::move(created).take_error();
      return;
    }
    renderer = std::move(*created);
  }
  failure = renderer->write(element);
}

}  // namespace qv::reports
