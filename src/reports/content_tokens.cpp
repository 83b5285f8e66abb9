/*
 * Expands the search result, marker and chart tokens of a report body for HTML and plain text, and
 * words marker lines for PDF. Both body writers replace the common tokens first, then scan the
 * result once, handing text stretches and tokens to callbacks that write straight to the sink.
 * Those callbacks return nothing, so a status kept outside the scan holds the first failed read of
 * rows. After it, further search results are skipped, other content is still written, and the
 * failure is returned at the end.
 */
#include "reports/content_tokens.h"

#include "regex_analysis/model/view_rows.h"
#include "reports/decorated_line.h"
#include "reports/plain_report_text.h"
#include "reports/table_html.h"
#include "reports/table_plain.h"
#include "reports/template_flow.h"
#include "reports/text_sink.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <functional>
#include <optional>

namespace qv::reports {

using regex_analysis::model::DecorationRange;
using regex_analysis::model::MarkerEntry;
using regex_analysis::model::NodeResultView;
using regex_analysis::model::RegexNode;
using regex_analysis::model::RegexTree;
using regex_analysis::model::ResultLine;
using regex_analysis::model::ViewRows;

namespace {

constexpr std::string_view kGraphPattern = kGraphTokenPattern;
// The three content tokens in one pattern; groups 1 to 3 are those of each token's own pattern.
constexpr std::string_view kContentTokenPattern =
    R"re(\{\{report:(?:searchResults\b([^}]*)|marker\s+markerId="([^"]+)"[^}]*|graph\s+nodeId="([^"]+)"[^}]*)\}\})re";
// The value ends before the closing quote, which the pattern doesn't require. An empty value
// matches, an unquoted one doesn't.
constexpr std::string_view kAttributePattern = R"re((\w+)="([^"]*))re";
// Indexed by the numeric value of the chart type, so the order must follow that enum and a new
// type needs its name here.
constexpr std::array<std::string_view, 9> kChartNames = {"Line", "Scatter", "Bar",       "StackedBar", "Histogram",
                                                         "Cdf",  "BoxPlot", "Heatmap2D", "Timeline"};

// ASCII digits with an optional leading "+", within 32 bits.
std::optional<uint32_t> parse_point_size(std::string_view text) {
  // from_chars accepts no leading plus, so it is removed first: "+12" gives 12, while "++12" fails
  // the digit check below.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  uint32_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Only digits are left by now, so this catches overflow: 4294967296 is one too large and gives
  // none.
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Size 12 and font Arial give "font-size:12pt;font-family:Arial". A size that doesn't parse is
// dropped without losing the font, and none means that no style attribute is written.
std::optional<std::string> results_style(const std::map<std::string, std::string>& attrs) {
  std::vector<std::string> parts;
  if (const auto it = attrs.find("html_fontsize"); it != attrs.end()) {
    if (const auto size = parse_point_size(it->second)) parts.push_back(fmt::format("font-size:{}pt", *size));
  }
  if (const auto it = attrs.find("html_font"); it != attrs.end()) parts.push_back("font-family:" + it->second);
  if (parts.empty()) return std::nullopt;
  return fmt::format("{}", fmt::join(parts, ";"));
}

std::string node_id_of(const std::map<std::string, std::string>& attrs) {
  const auto it = attrs.find("nodeId");
  return it == attrs.end() ? std::string() : it->second;
}

Status write_text_block_html(const RegexNode& node, const std::optional<std::string>& style, TextSink& out) {
  out << fmt::format(R"(<div class="report-block report-text"><pre{}>)",
                     style ? fmt::format(R"( style="{}")", *style) : std::string());
  const ViewRows rows(node);
  // A failed read returns from here, with the rows already written left in `out`. Every row, the
  // last included, ends with a newline.
  QV_TRY_STATUS(rows.named_failure(rows.for_each([&](const ResultLine& row) {
    out << render_decorated_line_html(row.display_text(), row.decorations());
    out << "\n";
  })));
  out << "</pre></div>";
  return success();
}

// A missing node or table configuration becomes a visible note and counts as success, so the rest
// of the report is still made; only the row writers can fail. The configuration must be checked
// before its sub-row mode is read.
Status write_search_results_html(std::string_view attribute_text, const RegexTree& tree, TextSink& out) {
  const auto attrs = parse_pragma_attrs(attribute_text);
  const std::string node_id = node_id_of(attrs);
  const auto style = results_style(attrs);
  const RegexNode* node = tree.find_node(node_id);
  if (!node) {
    out << fmt::format("<p><em>Missing search node: {}</em></p>", escape_html(node_id));
    return success();
  }
  if (node->result_view != NodeResultView::Table) return write_text_block_html(*node, style, out);
  if (!node->table_config) {
    out << "<p><em>Missing table configuration.</em></p>";
    return success();
  }
  if (node->table_config->sub_row_mode) {
    return write_table_sub_rows_html_styled(*node, node->table_config->columns, style, out);
  }
  return write_flat_table_html_styled(*node, style, out);
}

Status write_search_results_plain(std::string_view attribute_text, const RegexTree& tree, TextSink& out) {
  const std::string node_id = node_id_of(parse_pragma_attrs(attribute_text));
  const RegexNode* node = tree.find_node(node_id);
  if (!node) {
    out << "Missing search node: " + node_id;
    return success();
  }
  if (node->result_view == NodeResultView::Table) return write_table_results_plain(*node, out);
  // The newline goes before each row except the first, so three rows get two newlines and a node
  // without rows writes nothing.
  bool first = true;
  const ViewRows rows(*node);
  return rows.named_failure(rows.for_each([&](const ResultLine& row) {
    if (!first) out << "\n";
    first = false;
    out << row.display_text();
  }));
}

// What a marker token shows, as the parts both routes format.
struct MarkerView {
  // OutOfRange also covers a stored row that cannot be read, since stored_row answers none for
  // both. Description and line are filled only for RootLine and WithLine.
  enum class Kind { Missing, MissingNode, RootLine, WithLine, OutOfRange } kind;
  std::string description;
  std::string line;  // the line text, or the 1-based root line number
};

MarkerView view_marker(const std::string& marker_id, const MarkerMap& markers, const RegexTree& tree) {
  const auto it = markers.find(marker_id);
  if (it == markers.end()) return {MarkerView::Kind::Missing, {}, {}};
  const MarkerEntry& marker = it->second;
  const RegexNode* node = tree.find_node(marker.node_id);
  if (!node) return {MarkerView::Kind::MissingNode, {}, {}};
  // Root markers take their text from the marker itself and never read the node's rows. Without a
  // stored text the zero-based index is shown as a line number, so index 41 becomes "42".
  if (marker.node_id == "root") {
    if (!marker.line_text)
      return {MarkerView::Kind::RootLine, marker.description, std::to_string(marker.line_index + 1)};
    return {MarkerView::Kind::WithLine, marker.description, *marker.line_text};
  }
  // The index counts stored rows, not view positions, so sorting or filtering the view doesn't
  // change which row a marker shows.
  if (const auto row = ViewRows(*node).stored_row(marker.line_index)) {
    return {MarkerView::Kind::WithLine, marker.description, std::string(row->display_text())};
  }
  return {MarkerView::Kind::OutOfRange, {}, {}};
}

// Marker id, description and line text are data and are escaped before they enter the markup; a
// root line number is made of digits and needs none.
std::string marker_html(const std::string& marker_id, const MarkerMap& markers, const RegexTree& tree) {
  const MarkerView view = view_marker(marker_id, markers, tree);
  const std::string id = escape_html(marker_id);
  std::string inner;
  switch (view.kind) {
    case MarkerView::Kind::Missing: inner = fmt::format("<em>Missing marker: {}</em>", id); break;
    case MarkerView::Kind::MissingNode: inner = fmt::format("<em>Missing marker node for {}.</em>", id); break;
    case MarkerView::Kind::RootLine:
      inner = fmt::format("{} (Root line {})", escape_html(view.description), view.line);
      break;
    case MarkerView::Kind::WithLine:
      inner = fmt::format("{}<br><code>{}</code>", escape_html(view.description), escape_html(view.line));
      break;
    case MarkerView::Kind::OutOfRange: inner = fmt::format("<em>Marker {} out of range.</em>", id); break;
  }
  return fmt::format(R"(<div class="report-block report-marker"><p>{}</p></div>)", inner);
}

std::string marker_plain(const std::string& marker_id, const MarkerMap& markers, const RegexTree& tree) {
  const MarkerView view = view_marker(marker_id, markers, tree);
  switch (view.kind) {
    case MarkerView::Kind::Missing: return "Missing marker: " + marker_id;
    case MarkerView::Kind::MissingNode: return "Missing marker node for " + marker_id;
    case MarkerView::Kind::RootLine: return fmt::format("{} (Root line {})", view.description, view.line);
    case MarkerView::Kind::WithLine: return view.description + "\n" + view.line;
    case MarkerView::Kind::OutOfRange: break;
  }
  return fmt::format("Marker {} out of range.", marker_id);
}

std::string graph_block(const std::string& node_id, const RegexTree& tree) {
  const RegexNode* node = tree.find_node(node_id);
  // Only the first line of the summary is used. Without a newline, find gives npos and substr
  // keeps the whole summary; an unknown node is shown by its id.
  const std::string name = node ? node->summary.substr(0, node->summary.find('\n')) : node_id;
  const std::string_view type =
      node && node->graph_config ? kChartNames[static_cast<size_t>(node->graph_config->chart_type)] : "Chart";
  std::string rule;
  // The character takes three bytes in UTF-8, so the rule is 55 characters wide but 165 bytes
  // long.
  for (int i = 0; i < 55; ++i) rule += "\u2550";
  return fmt::format("\n{}\n Graph: \"{}\"\n Type: {}\n [Graphical output not available in text format]\n{}\n", rule,
                     name, type, rule);
}

}  // namespace

// Calls on_text once before each token and once after the last, with an empty view where nothing
// stands there, so two tokens always mean three text calls. The views point into `text`, which
// must stay alive while they are used.
void for_each_content_token(std::string_view text, const std::function<void(std::string_view)>& on_text,
                            const std::function<void(const ContentToken&)>& on_token) {
  text::MatchCursor cursor(fixed_regex(kContentTokenPattern), text);
  text::Captures token;
  size_t copied = 0;
  while (cursor.next(token)) {
    const auto whole = *token.span(0);
    on_text(text.substr(copied, whole.start - copied));
    // Exactly one of the three groups takes part in a match. Participation is tested rather than
    // length, because a bare searchResults token matches group 1 with empty text.
    const auto kind = token.matched(1)   ? ContentToken::Kind::SearchResults
                      : token.matched(2) ? ContentToken::Kind::Marker
                                         : ContentToken::Kind::Graph;
    const size_t group = kind == ContentToken::Kind::SearchResults ? 1 : kind == ContentToken::Kind::Marker ? 2 : 3;
    on_token({kind, token.text_or_empty(group), text.substr(whole.start, whole.end - whole.start)});
    copied = whole.end;
  }
  on_text(text.substr(copied));
}

std::optional<std::string> marker_pdf_text(const std::string& marker_id, const MarkerMap& markers,
                                           const RegexTree& tree) {
  const auto it = markers.find(marker_id);
  if (it == markers.end()) return std::nullopt;
  const MarkerEntry& marker = it->second;
  // Root is handled before the tree lookup, so unlike in view_marker a root marker needs no node
  // in the tree. A marker whose node is gone keeps its description alone.
  if (marker.node_id == "root") {
    if (!marker.line_text) return fmt::format("{} (Root line {})", marker.description, marker.line_index + 1);
    return fmt::format("{}: {}", marker.description, *marker.line_text);
  }
  const RegexNode* node = tree.find_node(marker.node_id);
  if (!node) return marker.description;
  if (const auto row = ViewRows(*node).stored_row(marker.line_index)) {
    return fmt::format("{}: {}", marker.description, row->display_text());
  }
  return fmt::format("{} (out of range)", marker.description);
}

// When a name is repeated the last value wins: nodeId="a" nodeId="b" gives b. Names are
// case-sensitive.
std::map<std::string, std::string> parse_pragma_attrs(std::string_view attribute_text) {
  std::map<std::string, std::string> attrs;
  text::MatchCursor cursor(fixed_regex(kAttributePattern), attribute_text);
  text::Captures captures;
  while (cursor.next(captures)) attrs[std::string(captures.text_or_empty(1))] = std::string(captures.text_or_empty(2));
  return attrs;
}

std::string render_decorated_line_html(std::string_view text, const std::vector<DecorationRange>& decorations) {
  std::string out;
  // The line is cut before it is escaped, because decoration offsets count bytes of the raw text;
  // escaping first would turn "<" into the four bytes of "&lt;" and shift every later range.
  for (const LineSegment& segment : decorated_segments(text, decorations)) {
    const std::string escaped = escape_html(segment.text);
    if (!segment.decoration) {
      out += escaped;
      continue;
    }
    const DecorationRange& range = *segment.decoration;
    std::vector<std::string> style;
    if (const auto fg = allowed_colour(range.fg_color)) style.push_back(fmt::format("color:{}", *fg));
    if (const auto bg = allowed_colour(range.bg_color)) style.push_back(fmt::format("background-color:{}", *bg));
    if (range.bold) style.emplace_back("font-weight:bold");
    if (range.italic) style.emplace_back("font-style:italic");
    if (range.underline) style.emplace_back("text-decoration:underline");
    // A colour that allowed_colour refuses is left out while the other styles stay. If nothing
    // remains, the text is written without a span.
    out += style.empty() ? escaped : fmt::format(R"(<span style="{}">{}</span>)", fmt::join(style, ";"), escaped);
  }
  return out;
}

Status write_report_body_html(std::string_view html, const RegexTree& tree, const MarkerMap& markers,
                              const ReportTokenContext& context, ChartTokens charts, TextSink& out) {
  // The token views point into this string, so it must live until the scan has ended.
  const std::string text = replace_common_tokens(html, context, true);
  TemplateFlow flow(out);
  Status read = success();
  for_each_content_token(
      text, [&](std::string_view part) { flow.text(part); },
      [&](const ContentToken& token) {
        switch (token.kind) {
          case ContentToken::Kind::SearchResults:
            flow.block([&](TextSink& block) {
              if (read.ok()) read = write_search_results_html(token.argument, tree, block);
            });
            break;
          case ContentToken::Kind::Marker:
            flow.block([&](TextSink& block) { block << marker_html(std::string(token.argument), markers, tree); });
            break;
          case ContentToken::Kind::Graph:
            // A kept token is written back exactly as it stood, so that the later chart pass can
            // still match it.
            if (charts == ChartTokens::Keep) {
              flow.block([&](TextSink& block) { block << token.whole; });
            } else {
              // The block contains the node's summary, so it is escaped here, and it goes in as
              // running text rather than through flow.block.
              flow.text(escape_html(graph_block(std::string(token.argument), tree)));
            }
            break;
        }
      });
  flow.finish();
  return read;
}

Result<std::string> replace_report_tokens(std::string_view html, const RegexTree& tree, const MarkerMap& markers,
                                          const ReportTokenContext& context) {
  StringSink out;
  QV_TRY_STATUS(write_report_body_html(html, tree, markers, context, ChartTokens::Keep, out));
  return std::move(out).take();
}

Status write_report_plain(std::string_view html, const RegexTree& tree, const MarkerMap& markers,
                          const ReportTokenContext& context, TextSink& out) {
  PlainReportText finished(out);
  // Values are escaped even for plain text because html_to_text reads them together with the
  // template's markup; a bare "<" in a value could be taken for a tag.
  const std::string text = replace_common_tokens(html, context, true);
  Status read = success();
  for_each_content_token(
      text, [&](std::string_view part) { finished << html_to_text(part); },
      [&](const ContentToken& token) {
        const std::string argument(token.argument);
        switch (token.kind) {
          case ContentToken::Kind::SearchResults:
            if (read.ok()) read = write_search_results_plain(token.argument, tree, finished);
            break;
          case ContentToken::Kind::Marker: finished << marker_plain(argument, markers, tree); break;
          case ContentToken::Kind::Graph: finished << graph_block(argument, tree); break;
        }
      });
  finished.finish();
  return read;
}

Result<std::string> replace_report_tokens_plain(std::string_view html, const RegexTree& tree, const MarkerMap& markers,
                                                const ReportTokenContext& context) {
  StringSink out;
  QV_TRY_STATUS(write_report_plain(html, tree, markers, context, out));
  return std::move(out).take();
}

// Uses the chart token's own pattern, where the node id is group 1 and not group 3 as in the
// combined one. Search result and marker tokens stay as they are, and the block is not escaped.
std::string replace_graph_tokens_plain(std::string_view text, const RegexTree& tree) {
  return replace_matches(text, fixed_regex(kGraphPattern),
                         [&](const text::Captures& c) { return graph_block(std::string(c.text_or_empty(1)), tree); });
}

// The ids are copied, so they outlive `text`, and they are not checked against a tree.
std::vector<std::string> extract_graph_node_ids(std::string_view text) {
  std::vector<std::string> ids;
  text::MatchCursor cursor(fixed_regex(kGraphPattern), text);
  text::Captures captures;
  while (cursor.next(captures)) ids.emplace_back(captures.text_or_empty(1));
  return ids;
}

}  // namespace qv::reports
