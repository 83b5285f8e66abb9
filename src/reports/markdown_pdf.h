#pragma once
// Markdown (the subset the HTML conversion writes, and common markdown besides) laid out as a
// PDF with the report builder's default page settings.
#include "base/result.h"
#include "reports/pdf_builder.h"

#include <string>
#include <string_view>

namespace qv::reports {

// The PDF handed to `sink` page by page as it is laid out, or "md4c-pdf: {}" with the reason.
Status write_markdown_pdf(std::string_view markdown, const PdfByteSink& sink);
// The same PDF's bytes.
Result<std::string> render_markdown_to_pdf_bytes(std::string_view markdown);

}  // namespace qv::reports
