/*
 * Builds the HTML page around a report body, the plainer opening of an exported results page, and
 * MD5 digests in hexadecimal. A report page is written in one pass: document head, escaped title,
 * stylesheet, body, closing tags. The string form runs the streaming form into a memory sink, so
 * the two cannot drift apart. The exported page's opening leaves its body element open, and the
 * caller must write the content and the closing tags. A digest takes its bytes in order and is
 * read once, at the end.
 */
#include "reports/report_page.h"

#include "reports/table_html.h"
#include "reports/text_sink.h"
#include "runtime/preferences.h"

#include <fmt/format.h>
#include <openssl/evp.h>

namespace qv::reports {

namespace {

// What HTML checkers ask of every page: the document type, its language and its encoding.
constexpr std::string_view kDocumentHead = R"(<!DOCTYPE html><html lang="en"><head><meta charset="utf-8">)";

constexpr std::string_view kRulesBeforeGraph =
    "p{margin:0;padding:0;}"
    "p+p{margin-top:0.3em;}"
    "p:empty{min-height:0.65em;margin-top:0.35em;line-height:0;}"
    "p:has(>br:only-child){min-height:0.55em;margin-top:0.35em;line-height:0;}"
    "h1,h2,h3,h4,h5,h6{margin:0.55em 0 0.2em 0;line-height:1.25;}"
    "body>h1:first-child,body>h2:first-child,body>h3:first-child,body>h4:first-child,body>h5:first-child,"
    "body>h6:first-child{margin-top:0;}"
    "ul,ol{margin:0.35em 0;padding-left:1.4em;}"
    "li{margin:0.1em 0;}"
    ".report-block{margin:8px 0;max-width:100%;}"
    ".report-table table{border-collapse:collapse;width:100%;max-width:100%;table-layout:auto;font-size:11px;}"
    ".report-table th,.report-table td{border:1px solid #999;padding:4px;vertical-align:top;}"
    ".report-table th:not(:last-child),.report-table td:not(:last-child){width:1%;white-space:nowrap;"
    "overflow-wrap:normal;word-break:normal;}"
    ".report-table th:last-child,.report-table td:last-child,.report-table td.report-last-col{width:auto;"
    "min-width:0;white-space:normal;overflow-wrap:anywhere;word-break:break-word;}"
    ".report-text pre{white-space:pre-wrap;overflow-wrap:anywhere;word-break:break-word;background:#f6f6f6;"
    "padding:8px;border:1px solid #ddd;}"
    ".report-marker code{display:inline-block;max-width:100%;overflow-wrap:anywhere;word-break:break-word;"
    "padding:2px 4px;background:#f1f1f1;}";

// Limiting the width while leaving the height automatic shrinks a wide chart in proportion, and
// the page-break rule asks a printer to keep it on one page.
constexpr std::string_view kGraphRules =
    ".report-graph{display:block;margin:1em 0;page-break-inside:avoid;}"
    ".report-graph img{display:block;max-width:100%;height:auto;}"
    ".report-graph svg{display:block;max-width:100%;height:auto;}";

// These bare element rules come last but do not override the `.report-table` ones, whose class
// makes them more specific: a table in such a block keeps its 11px text, any other gets 12px. The
// 0.5em margin does reach both, as no earlier rule sets one on the table.
constexpr std::string_view kRulesAfterGraph =
    "table{border-collapse:collapse;width:100%;max-width:100%;table-layout:auto;margin:0.5em 0;font-size:12px;}"
    "th,td{border:1px solid #999;padding:4px;vertical-align:top;}"
    "th:not(:last-child),td:not(:last-child){width:1%;white-space:nowrap;overflow-wrap:normal;word-break:normal;}"
    "th:last-child,td:last-child{width:auto;min-width:0;white-space:normal;overflow-wrap:anywhere;"
    "word-break:break-word;}"
    ".report-column-layout{column-count:2;column-gap:24px;margin:0.5em 0;max-width:100%;overflow-wrap:anywhere;}";

}  // namespace

std::string html_body_font_family(const prefs::Preferences& preferences) {
  if (preferences.data_string("reportDefaultFont") == "mono") return "ui-monospace, Menlo, Consolas, monospace";
  return "-apple-system, BlinkMacSystemFont, 'Segoe UI', sans-serif";
}

void write_report_page_html(TextSink& out, std::string_view title, bool with_graph_rules, std::string_view body_font,
                            const std::function<void(TextSink&)>& write_body) {
  // Doubled braces print as single ones in a format string. The rule constants keep single braces
  // because they are passed as arguments, which are not parsed. `body_font` goes in unescaped, so
  // it must already be valid CSS.
  out << fmt::format(
      "{}<title>{}</title><style>"
      "body{{font-family:{};padding:18px;line-height:1.35;margin:0;max-width:100%;box-sizing:border-box;"
      "overflow-wrap:anywhere;word-break:normal;}}"
      ".report-text,.report-text pre{{max-width:100%;min-width:0;box-sizing:border-box;}}"
      "{}{}{}</style></head><body>",
      kDocumentHead, escape_html(title), body_font, kRulesBeforeGraph,
      with_graph_rules ? kGraphRules : std::string_view(), kRulesAfterGraph);
  write_body(out);
  out << "</body></html>";
}

std::string report_page_html(std::string_view body, std::string_view title, bool with_graph_rules,
                             std::string_view body_font) {
  StringSink page;
  write_report_page_html(page, title, with_graph_rules, body_font, [body](TextSink& out) { out << body; });
  return std::move(page).take();
}

std::string html_doc_start(std::string_view title) {
  return fmt::format("{}<title>{}</title></head><body>", kDocumentHead, escape_html(title));
}

struct Md5Digest::Context {
  EVP_MD_CTX* md = EVP_MD_CTX_new();
  ~Context() { EVP_MD_CTX_free(md); }
};

Md5Digest::Md5Digest() : context_(std::make_unique<Context>()) { EVP_DigestInit_ex(context_->md, EVP_md5(), nullptr); }

// Defined here, where `Context` is complete: `unique_ptr` needs the full type to delete it, and
// the header only declares it.
Md5Digest::~Md5Digest() = default;

void Md5Digest::update(std::string_view bytes) { EVP_DigestUpdate(context_->md, bytes.data(), bytes.size()); }

std::string Md5Digest::hex() {
  // Room for the largest digest OpenSSL makes; the final call sets `length` to the bytes really
  // written, 16 for MD5.
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_DigestFinal_ex(context_->md, digest, &length);
  std::string out;
  // Padding to two digits keeps the text at 32 characters: the byte 10 gives "0a", not "a".
  for (unsigned int i = 0; i < length; ++i) out += fmt::format("{:02x}", digest[i]);
  return out;
}

std::string md5_hex(std::string_view bytes) {
  Md5Digest digest;
  digest.update(bytes);
  return digest.hex();
}

}  // namespace qv::reports
