#pragma once
// The HTML page around a report body, and the small pieces of it other routes share.
#include <string>
#include <string_view>

namespace qv::reports {

// The CSS font-family list of report bodies, from the `reportDefaultFont` preference (read at
// every call).
std::string html_body_font_family();

// A generated report's page; `with_graph_rules` adds the rules for chart images that the page
// finalised by the user interface carries.
std::string report_page_html(std::string_view body, bool with_graph_rules);

// The page of exported HTML results.
std::string wrap_html_doc(std::string_view title, std::string_view body);

// MD5 of the bytes as 32 lowercase hexadecimal digits.
std::string md5_hex(std::string_view bytes);

}  // namespace qv::reports
