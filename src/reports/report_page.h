#pragma once
// The HTML page around a report body, and the small pieces of it other routes share.
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace qv::prefs {
struct Preferences;
}

namespace qv::reports {

// The CSS font-family list of report bodies, from the `reportDefaultFont` preference.
std::string html_body_font_family(const prefs::Preferences& preferences);

class TextSink;

// A generated report's page titled with the report's name, in `body_font` (a CSS font-family
// list); `with_graph_rules` adds the rules for chart images that the page finalised by the user
// interface carries.
std::string report_page_html(std::string_view body, std::string_view title, bool with_graph_rules,
                             std::string_view body_font);
// The same page written piece by piece, its body by `write_body`.
void write_report_page_html(TextSink& out, std::string_view title, bool with_graph_rules, std::string_view body_font,
                            const std::function<void(TextSink&)>& write_body);

// The page of exported HTML results, in two parts for a body written between them.
std::string html_doc_start(std::string_view title);
inline constexpr std::string_view kHtmlDocEnd = "</body></html>";

// MD5 of the bytes as 32 lowercase hexadecimal digits.
std::string md5_hex(std::string_view bytes);

// MD5 of bytes given piece by piece.
class Md5Digest {
 public:
  Md5Digest();
  ~Md5Digest();
  Md5Digest(const Md5Digest&) = delete;
  Md5Digest& operator=(const Md5Digest&) = delete;
  void update(std::string_view bytes);
  // 32 lowercase hexadecimal digits; the digest takes no further bytes.
  std::string hex();

 private:
  struct Context;
  std::unique_ptr<Context> context_;
};

}  // namespace qv::reports
