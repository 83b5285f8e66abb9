#pragma once
// Reading generated PDFs back with the poppler and qpdf command-line tools.
#include <filesystem>
#include <string>

namespace qv::reports::testing {

// Standard output of a shell command (its exit status in `status` when given).
std::string command_output(const std::string& command, int* status = nullptr);

// Writes the bytes to a fresh file in a per-test temporary folder.
std::filesystem::path write_temp_pdf(const std::string& bytes, const std::string& name = "out.pdf");

std::string pdf_text(const std::filesystem::path& pdf);
// The text as `pdftotext -layout` lays it out.
std::string pdf_layout_text(const std::filesystem::path& pdf);
int pdf_pages(const std::filesystem::path& pdf);
std::string pdf_page_size(const std::filesystem::path& pdf);  // "792 x 612 pts"
std::string pdf_fonts(const std::filesystem::path& pdf);
bool qpdf_check_ok(const std::filesystem::path& pdf);
// The height of the first word of the text `word` in pdftotext's bounding boxes (in points, which
// grows with the font size), or -1 when no word is that text.
double pdf_word_height(const std::filesystem::path& pdf, const std::string& word);
// The text of one page (1-based).
std::string pdf_page_text(const std::filesystem::path& pdf, int page);

// Sets the resource folder of the built executable, whose "fonts" hold the shipped fonts.
void use_built_resources();

}  // namespace qv::reports::testing
