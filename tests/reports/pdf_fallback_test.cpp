/*
 * Checks the simple PDF writer that turns HTML into plain lines, by reading its output back with
 * the PDF tools. The tests cover text fidelity, the limit of 2800 lines from both sides, empty
 * input and the errors of writing to disk. Each test sets the resource folder before it makes a
 * PDF.
 */
#include "reports/pdf_fallback.h"

#include "reports/pdf_tools.h"
#include "support/scoped.h"

#include <gtest/gtest.h>

namespace qv::reports {
namespace {

using testing::pdf_pages;
using testing::pdf_text;
using testing::qpdf_check_ok;
using testing::write_temp_pdf;

TEST(PdfFallbackTest, LinesOnAsManyPagesAsTheyTakeInAFontWithTheCharacters) {
  testing::use_built_resources();
  std::string html = "<html><head><style>p{}</style></head><body><b>Größe</b> Ωmega Жук — ok\n";
  // One unbroken run of 400 letters is wider than a page, and END shows that its far end is not
  // lost.
  html += std::string(400, 'w') + "END\n";
  // With the two lines above, numbers 2 to 2799 make exactly 2800 lines, the most that is kept
  // whole. Parentheses and backslashes have a special meaning in PDF literal strings, so they must
  // read back unchanged.
  for (int i = 2; i < 2800; ++i) html += "line " + std::to_string(i) + " (a\\b)\n";
  html += "</body></html>";
  const auto path = write_temp_pdf(simple_pdf_from_html(html));
  EXPECT_TRUE(qpdf_check_ok(path));
  EXPECT_GT(pdf_pages(path), 40);
  const std::string text = pdf_text(path);
  for (const char* expected : {"Größe Ωmega Жук — ok", "END", "line 2 (a\\b)", "line 2799 (a\\b)"}) {
    EXPECT_NE(text.find(expected), std::string::npos) << expected;
  }
  EXPECT_EQ(text.find("style"), std::string::npos) << "only the body is written";
  EXPECT_EQ(text.find("(truncated)"), std::string::npos) << "2800 lines stay whole";
}

TEST(PdfFallbackTest, TheFirst2800LinesAreKeptThenATruncationLine) {
  testing::use_built_resources();
  std::string html = "<body>";
  for (int i = 0; i < 2801; ++i) html += "line " + std::to_string(i) + "\n";
  const std::string text = pdf_text(write_temp_pdf(simple_pdf_from_html(html + "</body>")));
  EXPECT_NE(text.find("line 2799\n"), std::string::npos);
  EXPECT_EQ(text.find("line 2800"), std::string::npos);
  EXPECT_NE(text.find("line 2799\n... (truncated)\n"), std::string::npos) << text.substr(text.size() - 40);
}

TEST(PdfFallbackTest, EmptyHtmlGivesOnePageAndWriteFailuresAreReported) {
  testing::use_built_resources();
  const auto path = write_temp_pdf(simple_pdf_from_html(""));
  EXPECT_TRUE(qpdf_check_ok(path));
  EXPECT_EQ(pdf_pages(path), 1);
  // On success the result carries the note passed in, and the file already at this path is no
  // obstacle.
  EXPECT_EQ(write_simple_pdf_fallback("<p>x</p>", path, "note").value(), "note");
  // The folder "missing" is never created, so opening the output fails.
  const auto failed = write_simple_pdf_fallback("<p>x</p>", path.parent_path() / "missing" / "x.pdf", "note");
  ASSERT_FALSE(failed.ok());
  EXPECT_TRUE(failed.error().starts_with("Failed writing fallback PDF: create(")) << failed.error();
  // The error names a path ending in .qv-tmp, because the bytes go to a temporary name before the
  // final one.
  EXPECT_TRUE(failed.error().ends_with(".qv-tmp): No such file or directory (os error 2)")) << failed.error();
}

}  // namespace
}  // namespace qv::reports
