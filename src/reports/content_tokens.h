#pragma once
// The content tokens of a report body: search results, markers and charts, on the HTML and the
// plain-text routes.
#include "base/result.h"
#include "regex_analysis/model/records.h"
#include "regex_analysis/model/regex_tree.h"
#include "regex_analysis/model/result_line.h"
#include "reports/report_tokens.h"

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv::reports {

using MarkerMap = std::map<std::string, regex_analysis::model::MarkerEntry>;

// The content tokens; group 1 is the attribute text, the marker id and the chart node id.
inline constexpr std::string_view kSearchResultsTokenPattern = R"re(\{\{report:searchResults\b([^}]*)\}\})re";
inline constexpr std::string_view kMarkerTokenPattern = R"re(\{\{report:marker\s+markerId="([^"]+)"[^}]*\}\})re";
inline constexpr std::string_view kGraphTokenPattern = R"re(\{\{report:graph\s+nodeId="([^"]+)"[^}]*\}\})re";

// One content token of a body: its kind, the text of its first group, and the whole token.
struct ContentToken {
  enum class Kind { SearchResults, Marker, Graph } kind;
  std::string_view argument;
  std::string_view whole;
};

// The body's text between content tokens and the tokens, in text order. Only the body's own text
// is scanned: what a token becomes (rows of a log among them) is never read for tokens.
void for_each_content_token(std::string_view text, const std::function<void(std::string_view)>& on_text,
                            const std::function<void(const ContentToken&)>& on_token);

// The line a marker token becomes on the PDF routes; none for an unknown marker.
std::optional<std::string> marker_pdf_text(const std::string& marker_id, const MarkerMap& markers,
                                           const regex_analysis::model::RegexTree& tree);

class TextSink;

// Chart tokens of a report body: kept for the page's own chart pass, or made text blocks.
enum class ChartTokens { Keep, AsText };

// The report body written as it is produced: common tokens (escaped), search results and markers
// replaced, each block out of the paragraph its token stood in. Only the template's text is read
// for tokens: rows and marker lines are data on every route.
Status write_report_body_html(std::string_view html, const regex_analysis::model::RegexTree& tree,
                              const MarkerMap& markers, const ReportTokenContext& context, ChartTokens charts,
                              TextSink& out);
// The same body as one text, chart tokens kept.
Result<std::string> replace_report_tokens(std::string_view html, const regex_analysis::model::RegexTree& tree,
                                          const MarkerMap& markers, const ReportTokenContext& context);
// A row of a spilled node that cannot be read fails either route with an error naming the node
// and its spill file.
// The finished text of a plain-text report, written as it is produced: the template's text runs
// and the rows, marker lines and chart blocks as they are, never read as HTML.
Status write_report_plain(std::string_view html, const regex_analysis::model::RegexTree& tree, const MarkerMap& markers,
                          const ReportTokenContext& context, TextSink& out);
// The same text whole.
Result<std::string> replace_report_tokens_plain(std::string_view html, const regex_analysis::model::RegexTree& tree,
                                                const MarkerMap& markers, const ReportTokenContext& context);
// Every chart token replaced by the text block that stands in for the chart.
std::string replace_graph_tokens_plain(std::string_view text, const regex_analysis::model::RegexTree& tree);
// The node ids of the chart tokens, in text order, duplicates kept.
std::vector<std::string> extract_graph_node_ids(std::string_view text);
std::map<std::string, std::string> parse_pragma_attrs(std::string_view attribute_text);
// One row's text as escaped HTML with its decorations as styled spans.
std::string render_decorated_line_html(std::string_view text,
                                       const std::vector<regex_analysis::model::DecorationRange>& decorations);

}  // namespace qv::reports
