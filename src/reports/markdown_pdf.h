#pragma once
// Markdown (the subset the HTML conversion writes, and common markdown besides) laid out as a
// PDF with the report builder's default page settings.
#include "base/result.h"

#include <string>
#include <string_view>

namespace qv::reports {

// The PDF bytes, or "md4c-pdf: {}" with the reason.
Result<std::string> render_markdown_to_pdf_bytes(std::string_view markdown);

}  // namespace qv::reports
