/*
 * Builds reports through ReportPdfBuilder and judges the result from outside, by writing the
 * finished bytes to a temporary file and reading back page count, page size, fonts and text with
 * command-line tools. The fixture sets the resource folder, makes a builder and turns it into a
 * checked file. Tests of refused layouts call finish themselves, because they need its error. The
 * last two suites use no PDF and check config reading and hex colours directly.
 */
#include "reports/pdf_builder.h"

#include "json/parse.h"
#include "reports/pdf_tools.h"

#include <gtest/gtest.h>

namespace qv::reports {
namespace {

using testing::pdf_fonts;
using testing::pdf_page_size;
using testing::pdf_page_text;
using testing::pdf_pages;
using testing::pdf_text;
using testing::qpdf_check_ok;
using testing::write_temp_pdf;

class PdfBuilderTest : public ::testing::Test {
 protected:
  void SetUp() override { testing::use_built_resources(); }

  // Records a failure with EXPECT_TRUE because ASSERT_TRUE compiles only in functions that return
  // void.
  static ReportPdfBuilder builder(PdfConfig config = {}) {
    auto made = ReportPdfBuilder::try_new_with_config(std::move(config));
    EXPECT_TRUE(made.ok()) << made.error();
    return std::move(*made);
  }

  // Takes the builder by value because finish is called on an rvalue and uses it up, so a named
  // builder has to be moved in. If finish fails, an empty file is written and a path still comes
  // back, while the qpdf check adds its own failure.
  static std::filesystem::path finished(ReportPdfBuilder builder) {
    auto bytes = std::move(builder).finish();
    EXPECT_TRUE(bytes.ok()) << bytes.error();
    auto path = write_temp_pdf(bytes.ok() ? *bytes : std::string());
    EXPECT_TRUE(qpdf_check_ok(path));
    return path;
  }
};

TEST_F(PdfBuilderTest, EmptyBuilderGivesOnePageReadingEmptyReport) {
  const auto path = finished(builder());
  EXPECT_EQ(pdf_pages(path), 1);
  EXPECT_NE(pdf_text(path).find("(empty report)"), std::string::npos);
}

// Blank lines do not count as content, so two of them give the same placeholder as an untouched
// builder.
TEST_F(PdfBuilderTest, BlankLinesAloneStillReadEmptyReport) {
  ReportPdfBuilder b = builder();
  b.add_blank_line();
  b.add_blank_line();
  EXPECT_NE(pdf_text(finished(std::move(b))).find("(empty report)"), std::string::npos);
}

TEST_F(PdfBuilderTest, PageSizesByName) {
  // Names are matched with case: "Letter" and the unlisted "a5" both fall back to A4. A4 is 210 x
  // 297 mm, and 210 / 25.4 * 72 gives the 595.276 points expected here.
  const std::vector<std::pair<std::string, std::string>> cases = {{"letter-landscape", "792 x 612 pts"},
                                                                  {"a4", "595.276 x 841.89 pts"},
                                                                  {"Letter", "595.276 x 841.89 pts"},
                                                                  {"a5", "595.276 x 841.89 pts"},
                                                                  {"legal", "612 x 1008 pts"}};
  for (const auto& [name, size] : cases) {
    PdfConfig config;
    config.page_size = name;
    ReportPdfBuilder b = builder(config);
    b.add_text_formatted("x");
    EXPECT_EQ(pdf_page_size(finished(std::move(b))), size) << name;
  }
}

TEST_F(PdfBuilderTest, HeaderCarriesTextAndPageNumber) {
  PdfConfig config;
  config.show_page_numbers = true;
  config.header_text = "Audit";
  ReportPdfBuilder b = builder(config);
  for (int i = 0; i < 200; ++i) b.add_text_formatted("line " + std::to_string(i));
  const auto path = finished(std::move(b));
  // Stops the test here if the text ran short, since page 3 is read next.
  ASSERT_GE(pdf_pages(path), 3);
  // pdftotext reads the two spaces on each side of the dash as one.
  EXPECT_NE(pdf_page_text(path, 3).find("Audit — Page 3"), std::string::npos) << pdf_page_text(path, 3);
  // Shows that the number is worked out for each page and not stamped once for the whole document.
  EXPECT_EQ(pdf_page_text(path, 2).find("Page 3"), std::string::npos);
  EXPECT_NE(pdf_text(path).find("line 199"), std::string::npos);
}

TEST_F(PdfBuilderTest, FontsAreEmbeddedSubsets) {
  ReportPdfBuilder b = builder();
  b.add_heading("Title", 1);
  b.add_text_formatted("Body text");
  const std::string fonts = pdf_fonts(finished(std::move(b)));
  EXPECT_NE(fonts.find("LiberationSans"), std::string::npos) << fonts;
  // pdffonts prints yes or no for embedded, subset and Unicode map, so one "no" in any of these
  // columns fails the check.
  EXPECT_EQ(fonts.find(" no "), std::string::npos) << "every font embedded as a subset:\n" << fonts;
}

TEST_F(PdfBuilderTest, MarginsWithoutRoomFailInsteadOfLooping) {
  PdfConfig config;
  // Together the margins take 400 mm, more than the 297 mm height of an A4 page, so no element can
  // fit even on a fresh page. Finish has to return an error here, as moving on to yet another page
  // would never end.
  config.margin_top_mm = 200;
  config.margin_bottom_mm = 200;
  ReportPdfBuilder b = builder(config);
  b.add_text_formatted("text");
  auto bytes = std::move(b).finish();
  ASSERT_FALSE(bytes.ok());
  EXPECT_NE(bytes.error().find("Could not fit an element on a new page"), std::string::npos);

  PdfConfig spaced;
  // The same failure reached by another way: the margins keep their defaults, but the line spacing
  // makes the text taller than a page.
  spaced.line_spacing = 1000;
  ReportPdfBuilder c = builder(spaced);
  c.add_text_formatted("first\nsecond");
  auto spaced_bytes = std::move(c).finish();
  ASSERT_FALSE(spaced_bytes.ok());
  EXPECT_NE(spaced_bytes.error().find("Could not fit an element on a new page"), std::string::npos);
}

TEST_F(PdfBuilderTest, CharactersTheFamilyLacksComeFromASystemFallback) {
  ReportPdfBuilder b = builder();
  // Needs a system font on the machine running the test that has the characters the shipped family
  // lacks. The string must read back whole and in order although its parts are drawn in different
  // fonts.
  b.add_text_formatted("keys ⌘ box ─┼─");
  const auto path = finished(std::move(b));
  EXPECT_NE(pdf_text(path).find("keys ⌘ box ─┼─"), std::string::npos) << pdf_text(path);
  EXPECT_NE(pdf_fonts(path).find("LiberationSans"), std::string::npos);
}

TEST_F(PdfBuilderTest, LineSpacingAppliesToParagraphsOfOneLine) {
  const auto pages = [&](double spacing) {
    PdfConfig config;
    config.line_spacing = spacing;
    ReportPdfBuilder b = builder(config);
    // Each paragraph is a single line, so spacing applied only between the lines inside a
    // paragraph would leave both page counts equal.
    for (int i = 0; i < 150; ++i) b.add_plain_paragraph("row " + std::to_string(i), 8, {});
    b.mark_content();
    return pdf_pages(finished(std::move(b)));
  };
  EXPECT_GT(pages(3.0), pages(1.0));
}

TEST_F(PdfBuilderTest, MarkdownLineRules) {
  ReportPdfBuilder b = builder();
  // Four hashes still make a heading, while five stay as literal text. Single underscores inside a
  // word are kept and double ones are dropped, so a__b reads "ab". Fence lines vanish but the text
  // between them stays.
  b.add_markdown(
      "#### Deep\n##### Deeper\n**bold** and `code`\nsnake_case a__b\n| a | b |\n```\ninside fence\n```\n- item\n> "
      "quoted\n");
  const std::string text = pdf_text(finished(std::move(b)));
  for (const char* expected :
       {"Deep", "##### Deeper", "bold and code", "snake_case ab", "inside fence", "• item", "quoted"}) {
    EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text;
  }
  EXPECT_EQ(text.find("| a |"), std::string::npos);
  EXPECT_EQ(text.find("```"), std::string::npos);
}

TEST_F(PdfBuilderTest, TablesSplitAcrossPagesAndKeepEveryRow) {
  ReportPdfBuilder b = builder();
  std::vector<std::vector<std::string>> rows;
  rows.reserve(301);
  for (int i = 0; i < 300; ++i) rows.push_back({"r" + std::to_string(i), "value " + std::to_string(i), "extra"});
  // A row with fewer cells than headers must still be shown.
  rows.push_back({"short"});
  // The style grid has the shape of the rows, 301 by 3, and starts with no style in any cell.
  TableCellStyles styles(rows.size(), std::vector<std::optional<CellStyle>>(3));
  styles[0][1] = CellStyle{CellColor{255, 0, 0}, CellColor{255, 255, 0}};
  // Three widths, one of them zero, are passed for two headers, so the table has to cope with a
  // surplus and with a column that asks for no width.
  b.add_table_colored({"Key", "Value"}, rows, {0, 2, 5}, styles, std::nullopt);
  const auto path = finished(std::move(b));
  EXPECT_GT(pdf_pages(path), 3);
  const std::string text = pdf_text(path);
  EXPECT_NE(text.find("value 299"), std::string::npos);
  EXPECT_NE(text.find("short"), std::string::npos);
  EXPECT_EQ(text.find("extra"), std::string::npos) << "cells beyond the headers are not shown";
}

TEST_F(PdfBuilderTest, TablesRepeatTheirHeaderRowOnEveryPageTheyRunOnTo) {
  ReportPdfBuilder b = builder();
  std::vector<std::vector<std::string>> rows;
  rows.reserve(200);
  for (int i = 0; i < 200; ++i) rows.push_back({"r" + std::to_string(i), "value " + std::to_string(i)});
  b.add_table_colored({"Key", "Column heading"}, rows, {30, 70}, {}, std::nullopt);
  // These lines push the report past the end of the table, so that some pages have no rows and
  // must not carry the header.
  for (int i = 0; i < 80; ++i) b.add_text_formatted("tail " + std::to_string(i));
  const auto path = finished(std::move(b));
  const int pages = pdf_pages(path);
  ASSERT_GT(pages, 3);
  const auto count = [](const std::string& text, std::string_view what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  };
  for (int page = 1; page <= pages; ++page) {
    const std::string text = pdf_page_text(path, page);
    // Neither the header nor the tail lines contain "value ", so it marks pages with table rows. A
    // page where the table ends and the tail begins counts as one and needs the header once.
    const bool has_rows = text.find("value ") != std::string::npos;
    EXPECT_EQ(count(text, "Column heading"), has_rows ? 1u : 0u) << "page " << page << ":\n" << text;
  }
  // Proves that the loop above met at least one page where zero headers were expected.
  EXPECT_EQ(pdf_page_text(path, pages).find("value "), std::string::npos) << "the tail runs on without the header";
}

TEST_F(PdfBuilderTest, RunsWithBackgroundAndUnderlineKeepTheirText) {
  ReportPdfBuilder b = builder();
  // Runs that hold only empty text must be accepted without failing the document.
  b.push_runs_impl({TextRun::plain(""), TextRun::plain("")}, Alignment::Left, 0, 1);
  std::vector<TextRun> runs{TextRun::plain("plain "), TextRun::plain("marked")};
  runs[1].background = CellColor{255, 255, 0};
  runs[1].underline = true;
  b.push_runs_impl(std::move(runs), Alignment::Center, 4, 1);
  // The space ending the first run must survive the change of style between the two runs.
  EXPECT_NE(pdf_text(finished(std::move(b))).find("plain marked"), std::string::npos);
}

TEST_F(PdfBuilderTest, LogTextWithControlsAndBrokenUtf8KeepsItsWords) {
  ReportPdfBuilder b = builder();
  // The NUL is added as its own string because a literal converted to std::string ends at the
  // first NUL. Ending the literal after \x7f also keeps the escape from swallowing the "af" of
  // "after" as hex digits. The bytes \xff and \xfe never occur in valid UTF-8.
  b.add_text_formatted(std::string("before\x01\tmid\x7f") + std::string(1, '\0') + "after \xff\xfe end");
  // 5000 characters without a space offer no place to wrap, yet the word after them must still
  // appear.
  b.add_text_formatted(std::string(5000, 'x') + " tail");
  b.add_text_formatted("Größe Ωmega Жук ⌘ ─┼─");
  const std::string text = pdf_text(finished(std::move(b)));
  for (const char* expected : {"before", "mid", "after", "end", "tail", "Größe Ωmega Жук"}) {
    EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text.substr(0, 300);
  }
}

TEST(PdfConfigTest, ReadsKeysWithDefaultsAndRefusesBadValues) {
  // Checks the parse separately, so that a JSON syntax error cannot pass for a value refused by
  // read_pdf_config.
  const auto read = [](std::string_view text) {
    auto parsed = json::parse(text);
    EXPECT_TRUE(parsed.ok());
    return read_pdf_config(*parsed);
  };
  // A zero margin and a null font path are accepted, the unknown key is ignored, and absent keys
  // take defaults such as body size 11.
  auto config = read(R"({"pageSize":"letter","marginTopMm":0,"fontFamily":"mono","customFontPath":null,"other":1})");
  ASSERT_TRUE(config.ok()) << config.error();
  EXPECT_EQ(config->page_size, "letter");
  EXPECT_EQ(config->margin_top_mm, 0);
  EXPECT_EQ(config->font_family, FontFamilyKind::Mono);
  EXPECT_EQ(config->body_font_size, 11);
  EXPECT_DOUBLE_EQ(config->line_spacing, 1.3);
  EXPECT_FALSE(read(R"({"marginTopMm":300})").ok());
  EXPECT_FALSE(read(R"({"bodyFontSize":1.5})").ok());
  EXPECT_FALSE(read(R"({"fontFamily":"serif"})").ok());
  // The parser accepts the repeated key, so it is read_pdf_config that reports the duplicate.
  auto twice = read(R"({"headerText":"a","headerText":"b"})");
  ASSERT_FALSE(twice.ok());
  EXPECT_NE(twice.error().find("duplicate field `headerText`"), std::string::npos);
}

TEST(CellColorTest, FromHex) {
  // Surrounding spaces are trimmed and each short digit is doubled: 0, f, 8 become 00, ff, 88,
  // which is 0, 255, 136.
  EXPECT_EQ(CellColor::from_hex(" #0f8 "), (CellColor{0, 255, 136}));
  EXPECT_EQ(CellColor::from_hex("##00ff00"), (CellColor{0, 255, 0}));
  EXPECT_EQ(CellColor::from_hex("f80"), (CellColor{255, 136, 0}));
  // Only three or six digits are shown to work; four are refused rather than cut to three.
  EXPECT_FALSE(CellColor::from_hex("0f8f"));
  EXPECT_FALSE(CellColor::from_hex("xyz"));
}

}  // namespace
}  // namespace qv::reports
