#pragma once
// The last way to a PDF report when the layout routes failed: the report's HTML as plain text
// lines, written by hand into a PDF without any layout library. The first 2800 lines are kept,
// then "... (truncated)"; lines wrap at the right margin and continue on as many pages as they
// need, in the shipped TrueType font (embedded, with a Unicode map so the text can be copied and
// searched) or, when no font file can be found, in the viewers' Helvetica with the Latin-1
// characters it can show.
#include "base/result.h"

#include <filesystem>
#include <string>
#include <string_view>

namespace qv::reports {

// The PDF bytes of the text of `html`'s body.
std::string simple_pdf_from_html(std::string_view html);

// Writes that PDF to `path`; `success_note` on success, else "Failed writing fallback PDF: {}".
Result<std::string> write_simple_pdf_fallback(std::string_view html, const std::filesystem::path& path,
                                              std::string success_note);

}  // namespace qv::reports
