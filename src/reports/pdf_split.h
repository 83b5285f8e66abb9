#pragma once
// The PDF of a report generated from its template HTML: the HTML becomes markdown, the markdown
// between content tokens goes to the builder as markdown blocks, and each content token is laid
// out directly (tables as tables, result lines as paragraphs, markers as lines).
#include "base/result.h"
#include "regex_analysis/model/regex_tree.h"
#include "reports/content_tokens.h"
#include "reports/pdf_builder.h"
#include "reports/report_tokens.h"

#include <string>
#include <string_view>

namespace qv::reports {

// The report's markdown with every content token replaced by markdown, for the converter that
// stands in when no builder can be made. One pass over the template's own text: rows and marker
// lines put in are never read for tokens.
Result<std::string> replace_content_tokens_markdown(const std::string& markdown,
                                                    const regex_analysis::model::RegexTree& tree,
                                                    const MarkerMap& markers);
// The PDF handed to `sink` as it is laid out.
Status write_pdf_split(std::string_view template_html, const regex_analysis::model::RegexTree& tree,
                       const MarkerMap& markers, const ReportTokenContext& context, const PdfByteSink& sink);
// The same PDF in memory.
Result<std::string> generate_pdf_split(std::string_view template_html, const regex_analysis::model::RegexTree& tree,
                                       const MarkerMap& markers, const ReportTokenContext& context);

}  // namespace qv::reports
