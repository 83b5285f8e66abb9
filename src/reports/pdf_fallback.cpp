/*
 * Builds a complete PDF file in one string from the text of an HTML report, writing the PDF
 * objects directly. The body's text is split into lines, a GlyphSource turns each character into a
 * code and a width, and the codes are wrapped and cut into pages. All text must be coded before
 * the font objects are made, because an embedded font lists widths and Unicode values just for the
 * glyphs it has handed out. An object's number is its place in a vector and references are
 * computed ahead, so the order of appending must match them.
 */
#include "reports/pdf_fallback.h"

#include "reports/plain_report_text.h"
#include "reports/report_fonts.h"
#include "reports/report_generation.h"
#include "text/utf8.h"

#include <fmt/format.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <map>
#include <optional>
#include <vector>

namespace qv::reports {

namespace {

// Sizes and positions are in points, measured from the lower left corner of a 612 × 792 page.
constexpr double kFontSize = 10;
constexpr double kLeading = 12;
constexpr double kLeft = 72;
constexpr double kFirstBaseline = 760;
constexpr double kLastBaseline = 40;
constexpr double kLineWidth = 612 - 2 * kLeft;
// Both end baselines carry a line, hence the + 1: (760 - 40) / 12 = 60 steps give 61 lines.
constexpr size_t kLinesPerPage = static_cast<size_t>((kFirstBaseline - kLastBaseline) / kLeading) + 1;
constexpr size_t kMaxLines = 2800;
constexpr std::string_view kTruncatedLine = "... (truncated)";

// Answers the body's text as valid UTF-8 lines without trailing white space, at most kMaxLines of
// them plus the truncation mark. Without an exact "<body>" tag the text starts at the beginning of
// the input, and without a closing tag after that start it runs to the end.
std::vector<std::string> body_lines(std::string_view html) {
  size_t start = html.find("<body>");
  start = start == std::string_view::npos ? 0 : start + 6;
  size_t end = html.rfind("</body>");
  if (end == std::string_view::npos || end < start) end = html.size();
  const std::string text = html_to_text(html.substr(start, end - start));
  std::vector<std::string> lines;
  size_t from = 0;
  while (from < text.size()) {
    // Tested only while text remains, so a text of exactly 2800 lines gets no truncation mark.
    if (lines.size() == kMaxLines) {
      lines.emplace_back(kTruncatedLine);
      break;
    }
    size_t to = text.find('\n', from);
    if (to == std::string::npos) to = text.size();
    std::string line = text.substr(from, to - from);
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r' || line.back() == '\f' ||
                             line.back() == '\v')) {
      line.pop_back();
    }
    lines.push_back(text::lossy_utf8(line));
    from = to + 1;
  }
  // One empty line keeps the page count at 1 or more for a report without text.
  if (lines.empty()) lines.emplace_back();
  return lines;
}

// How characters become glyph codes and widths in one of the two font kinds.
class GlyphSource {
 public:
  virtual ~GlyphSource() = default;
  virtual std::string code(char32_t c) = 0;  // the bytes of the character in a PDF string
  virtual double width(char32_t c) = 0;      // in text space units of 1/1000 em
};

// An embedded TrueType font addressed by glyph id (Identity-H).
class EmbeddedFont : public GlyphSource {
 public:
  // Answers null when FreeType cannot start, cannot read the face or finds no SFNT font, and the
  // caller then uses Helvetica. The destructor releases whatever was opened by then.
  static std::unique_ptr<EmbeddedFont> open(const FontFace& face) {
    auto font = std::unique_ptr<EmbeddedFont>(new EmbeddedFont(face));
    if (FT_Init_FreeType(&font->library_)) return nullptr;
    // FreeType reads from this memory without copying it, so the bytes come from the `face_`
    // member, which outlives `ft_`.
    if (FT_New_Memory_Face(font->library_, reinterpret_cast<const FT_Byte*>(font->face_.bytes->data()),
                           static_cast<FT_Long>(font->face_.bytes->size()), 0, &font->ft_) ||
        !FT_IS_SFNT(font->ft_)) {
      return nullptr;
    }
    return font;
  }
  ~EmbeddedFont() override {
    // The face goes first, since closing the library also frees the faces it still owns.
    if (ft_) FT_Done_Face(ft_);
    if (library_) FT_Done_FreeType(library_);
  }

  std::string code(char32_t c) override {
    const unsigned gid = FT_Get_Char_Index(ft_, c);
    // Glyph 0 means the font lacks the character, so it gets no Unicode entry. When two characters
    // share a glyph, the first one coded is the one that copied text yields.
    if (gid) used_.emplace(gid, c);
    return fmt::format("{:04X}", gid);
  }
  double width(char32_t c) override { return glyph_width(FT_Get_Char_Index(ft_, c)); }

  // The objects of the font, numbered from `first`; the Type0 font is `first`.
  std::vector<std::string> objects(int first) {
    const std::string name = "QVAAAA+" + postscript_name();
    std::string widths;
    for (const auto& [gid, c] : used_) widths += fmt::format("{} [{}] ", gid, static_cast<int>(glyph_width(gid)));
    std::string cmap =
        "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n/CIDSystemInfo << /Registry (Adobe) "
        "/Ordering (UCS) /Supplement 0 >> def\n/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n"
        "1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n";
    const std::vector<std::pair<unsigned, char32_t>> mapped(used_.begin(), used_.end());
    // A bfchar block may hold at most 100 entries, so 250 glyphs become blocks of 100, 100 and 50.
    for (size_t i = 0; i < mapped.size(); i += 100) {
      const size_t n = std::min<size_t>(100, mapped.size() - i);
      cmap += fmt::format("{} beginbfchar\n", n);
      for (size_t k = i; k < i + n; ++k)
        cmap += fmt::format("<{:04X}> <{}>\n", mapped[k].first, utf16_hex(mapped[k].second));
      cmap += "endbfchar\n";
    }
    cmap += "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
    // Font units become thousandths of an em, as PDF font metrics require: with 2048 units per em,
    // 1024 becomes 500.
    const double scale = 1000.0 / ft_->units_per_EM;
    return {
        fmt::format("<< /Type /Font /Subtype /Type0 /BaseFont /{} /Encoding /Identity-H /DescendantFonts [{} 0 R] "
                    "/ToUnicode {} 0 R >>",
                    name, first + 1, first + 2),
        fmt::format("<< /Type /Font /Subtype /CIDFontType2 /BaseFont /{} /CIDSystemInfo << /Registry (Adobe) "
                    "/Ordering (Identity) /Supplement 0 >> /FontDescriptor {} 0 R /DW 1000 /W [{}] /CIDToGIDMap "
                    "/Identity >>",
                    name, first + 3, widths),
        stream(cmap, ""),
        fmt::format("<< /Type /FontDescriptor /FontName /{} /Flags 32 /FontBBox [{} {} {} {}] /ItalicAngle 0 "
                    "/Ascent {} /Descent {} /CapHeight {} /StemV 80 /FontFile2 {} 0 R >>",
                    name, static_cast<int>(ft_->bbox.xMin * scale), static_cast<int>(ft_->bbox.yMin * scale),
                    static_cast<int>(ft_->bbox.xMax * scale), static_cast<int>(ft_->bbox.yMax * scale),
                    static_cast<int>(ft_->ascender * scale), static_cast<int>(ft_->descender * scale),
                    static_cast<int>(ft_->ascender * scale), first + 4),
        stream(*face_.bytes, fmt::format(" /Length1 {}", face_.bytes->size())),
    };
  }

  // The length counts the data alone, not the line break added before "endstream".
  static std::string stream(std::string_view data, std::string_view extra) {
    return fmt::format("<< /Length {}{} >>\nstream\n{}\nendstream", data.size(), extra, data);
  }

 private:
  explicit EmbeddedFont(FontFace face) : face_(std::move(face)) {}

  double glyph_width(unsigned gid) {
    // Loaded unscaled, the advance is in font units and does not depend on a pixel size; a glyph
    // that fails to load counts as width 0.
    if (FT_Load_Glyph(ft_, gid, FT_LOAD_NO_SCALE)) return 0;
    return static_cast<double>(ft_->glyph->metrics.horiAdvance) * 1000.0 / ft_->units_per_EM;
  }

  std::string postscript_name() const {
    const char* name = FT_Get_Postscript_Name(ft_);
    std::string out;
    for (const char* p = name ? name : "Font"; *p; ++p) {
      if (*p > ' ' && *p < 127 && *p != '/' && *p != '(' && *p != ')' && *p != '[' && *p != ']') out += *p;
    }
    // "Font" also stands in when filtering leaves nothing, so the name after the plus sign is
    // never empty.
    return out.empty() ? "Font" : out;
  }

  static std::string utf16_hex(char32_t c) {
    if (c < 0x10000) return fmt::format("{:04X}", static_cast<unsigned>(c));
    // Characters above U+FFFF need a surrogate pair: U+1F600 leaves 0xF600, which gives D83D and
    // DE00.
    const char32_t v = c - 0x10000;
    return fmt::format("{:04X}{:04X}", static_cast<unsigned>(0xD800 + (v >> 10)),
                       static_cast<unsigned>(0xDC00 + (v & 0x3FF)));
  }

  FontFace face_;
  FT_Library library_ = nullptr;
  FT_Face ft_ = nullptr;
  std::map<unsigned, char32_t> used_;
};

// Helvetica of the viewer, WinAnsi-encoded: ASCII and Latin-1 show, anything else becomes "?".
class BuiltInHelvetica : public GlyphSource {
 public:
  std::string code(char32_t c) override {
    const unsigned char byte =
        (c < 0x7F && c >= 0x20) || (c >= 0xA0 && c <= 0xFF) ? static_cast<unsigned char>(c) : '?';
    // Unescaped, these would end the PDF string or start an escape in it. Bytes from 0x80 up are
    // written in octal, so "é" becomes \351 and the content stays ASCII.
    if (byte == '(' || byte == ')' || byte == '\\') return std::string("\\") + static_cast<char>(byte);
    if (byte >= 0x80) return fmt::format("\\{:03o}", byte);
    return std::string(1, static_cast<char>(byte));
  }
  double width(char32_t) override { return 556; }  // a wide average, so lines are never cut too late
};

// `hex` must match the source of the codes: glyph ids are hexadecimal digits and belong in angle
// brackets, Helvetica's bytes in parentheses. Td sets the first baseline and each T* moves down by
// the leading set with TL.
std::string page_stream(const std::vector<std::vector<std::string>>& lines, bool hex) {
  std::string content = fmt::format("BT\n/F1 {} Tf\n{} TL\n{} {} Td\n", kFontSize, kLeading, kLeft, kFirstBaseline);
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) content += "T*\n";
    std::string joined;
    for (const auto& code : lines[i]) joined += code;
    content += hex ? "<" + joined + "> Tj\n" : "(" + joined + ") Tj\n";
  }
  return content + "ET\n";
}

}  // namespace

std::string simple_pdf_from_html(std::string_view html) {
  // Stays null if no font is found, loaded or opened; this one pointer then decides the codes, the
  // string form and the font objects alike.
  std::unique_ptr<EmbeddedFont> embedded;
  if (const auto paths = find_font(FontFamilyKind::Sans)) {
    if (auto face = load_font(paths->regular)) embedded = EmbeddedFont::open(*face);
  }
  BuiltInHelvetica helvetica;
  GlyphSource& glyphs = embedded ? static_cast<GlyphSource&>(*embedded) : helvetica;

  // Lines of glyph codes, wrapped at the right margin.
  std::vector<std::vector<std::string>> visual;
  for (const std::string& line : body_lines(html)) {
    visual.emplace_back();
    double width = 0;
    for (const std::string_view character : text::split_characters(line)) {
      const char32_t c = text::character_code_point(character);
      const double w = glyphs.width(c) * kFontSize / 1000;
      // Lines break between characters, not words. The test for an empty line lets a character
      // wider than the whole line still be placed, without leaving an empty line before it.
      if (width + w > kLineWidth && !visual.back().empty()) {
        visual.emplace_back();
        width = 0;
      }
      visual.back().push_back(glyphs.code(c));
      width += w;
    }
  }

  std::vector<std::string> objects;  // object n is objects[n - 1]
  // Rounds up: 61 lines take one page, 62 take two.
  const size_t page_count = (visual.size() + kLinesPerPage - 1) / kLinesPerPage;
  const int first_page = 3;
  // Each page takes two numbers, itself and then its content, with the font after them all: two
  // pages are 3 and 5, their contents 4 and 6, the font 7.
  const int font_object = first_page + static_cast<int>(2 * page_count);
  objects.push_back("<< /Type /Catalog /Pages 2 0 R >>");
  std::string kids;
  for (size_t p = 0; p < page_count; ++p) kids += fmt::format("{}{} 0 R", p ? " " : "", first_page + 2 * p);
  objects.push_back(fmt::format("<< /Type /Pages /Kids [{}] /Count {} >>", kids, page_count));
  for (size_t p = 0; p < page_count; ++p) {
    const auto begin = visual.begin() + static_cast<long>(p * kLinesPerPage);
    const auto end = visual.begin() + static_cast<long>(std::min(visual.size(), (p + 1) * kLinesPerPage));
    const std::string content = page_stream({begin, end}, embedded != nullptr);
    objects.push_back(
        fmt::format("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 {} "
                    "0 R >> >> /Contents {} 0 R >>",
                    font_object, first_page + 2 * p + 1));
    objects.push_back(fmt::format("<< /Length {} >>\nstream\n{}endstream", content.size(), content));
  }
  if (embedded) {
    for (std::string& object : embedded->objects(font_object)) objects.push_back(std::move(object));
  } else {
    objects.push_back("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
  }

  std::string file = "%PDF-1.4\n";
  std::vector<size_t> offsets;
  for (size_t n = 0; n < objects.size(); ++n) {
    // The cross-reference table needs each object's exact byte position, so nothing may be
    // inserted into `file` before these objects afterwards.
    offsets.push_back(file.size());
    file += fmt::format("{} 0 obj\n{}\nendobj\n", n + 1, objects[n]);
  }
  const size_t xref = file.size();
  file += fmt::format("xref\n0 {}\n0000000000 65535 f \n", objects.size() + 1);
  // Every entry must be exactly 20 bytes, which the space before the line break completes.
  for (const size_t offset : offsets) file += fmt::format("{:010} 00000 n \n", offset);
  file += fmt::format("trailer\n<< /Size {} /Root 1 0 R >>\nstartxref\n{}\n%%EOF\n", objects.size() + 1, xref);
  return file;
}

Result<std::string> write_simple_pdf_fallback(std::string_view html, const std::filesystem::path& path,
                                              std::string success_note) {
  if (auto written = write_report_file(path, simple_pdf_from_html(html)); !written) {
    return errorf("Failed writing fallback PDF: {}", written.error());
  }
  return success_note;
}

}  // namespace qv::reports
