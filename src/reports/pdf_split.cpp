/*
 * Turns a report's template HTML into a PDF by way of markdown. write_pdf_split is the entry: it
 * replaces the common tokens, converts the HTML to markdown and tries to make a builder. With a
 * builder, split_with_builder walks the content tokens in order and sends the text between them,
 * and then each token, to that one builder, so call order is page order. Without one,
 * replace_content_tokens_markdown writes the tokens out as markdown and a converter renders the
 * whole. Both paths look up search nodes in the same RegexTree and markers in the same MarkerMap.
 */
#include "reports/pdf_split.h"

#include "regex_analysis/model/view_rows.h"
#include "reports/html_markdown.h"
#include "reports/markdown_pdf.h"
#include "reports/pdf_builder.h"
#include "reports/table_pdf.h"
#include "reports/table_plain.h"
#include "text/unicode.h"

#include <fmt/format.h>

#include <cstdio>
#include <string_view>
#include <vector>

namespace qv::reports {

using regex_analysis::model::NodeResultView;
using regex_analysis::model::RegexNode;
using regex_analysis::model::RegexTree;
using regex_analysis::model::ResultLine;
using regex_analysis::model::ViewRows;

namespace {

// At least one character other than a closing brace must follow the kind, so "{{report:graph}}" is
// left as ordinary text while "{{report:graph x}}" is a token.
constexpr std::string_view kContentTokenPattern = R"re(\{\{report:(?:searchResults|marker|graph)[^}]+\}\})re";
constexpr std::string_view kChartText = "[Chart — see HTML view for visualization]";
// Compared with the raw cell size. A longer cell keeps at most 197 bytes, and the ellipsis takes 3
// bytes in UTF-8, which brings it back to 200 at most before break opportunities and escapes are
// added.
constexpr size_t kMaxLastCellBytes = 200;
constexpr size_t kCutLastCellBytes = 197;

// A token without a nodeId yields an empty id, which the callers look up like any other.
std::string node_id_attribute(std::string_view attribute_text) {
  const auto attrs = parse_pragma_attrs(attribute_text);
  const auto it = attrs.find("nodeId");
  return it == attrs.end() ? std::string() : it->second;
}

// An unknown node is not an error: a visible line takes the place of its results and the rest of
// the report is still laid out.
Status add_search_results(ReportPdfBuilder& builder, const RegexTree& tree, std::string_view attribute_text) {
  const std::string node_id = node_id_attribute(attribute_text);
  const RegexNode* node = tree.find_node(node_id);
  if (!node) {
    builder.add_text_formatted(fmt::format("[Missing search node: {}]", node_id));
    return success();
  }
  if (node->result_view == NodeResultView::Table) return add_table_for_pdf(builder, *node);
  const ViewRows rows(*node);
  QV_TRY_STATUS(rows.named_failure(rows.for_each([&](const ResultLine& row) {
    builder.add_plain_paragraph(std::string(row.display_text()), builder.config().log_font_size, {});
  })));
  builder.add_plain_paragraph(std::string(), std::nullopt, {2, 0, 0});
  builder.mark_content();
  return success();
}

// The cells of one markdown table row ("| a | b\\|c |"), trimmed and unescaped.
std::vector<std::string> markdown_row_cells(std::string_view row) {
  std::vector<std::string> cells;
  std::string cell;
  row = text::trim_unicode(row);
  if (row.starts_with("|")) row.remove_prefix(1);
  for (size_t i = 0; i < row.size(); ++i) {
    // Only a backslash directly before a pipe is an escape; other backslashes stay in the cell.
    if (row[i] == '\\' && i + 1 < row.size() && row[i + 1] == '|') {
      cell += '|';
      ++i;
    } else if (row[i] == '|') {
      cells.emplace_back(text::trim_unicode(cell));
      cell.clear();
    } else {
      cell += row[i];
    }
  }
  // The closing pipe has already ended the last cell, so what remains is normally blank and adds
  // nothing. A row without a closing pipe, such as "| a | b", gets its "b" here.
  if (!text::trim_unicode(cell).empty()) cells.emplace_back(text::trim_unicode(cell));
  return cells;
}

bool is_table_line(std::string_view line) { return text::trim_unicode(line).starts_with("|"); }

bool is_fence(std::string_view line) {
  const std::string_view trimmed = text::trim_unicode(line);
  return trimmed.starts_with("```") || trimmed.starts_with("~~~");
}

// The row the markdown converter writes under a table's header ("| --- | --- |").
bool is_separator_row(std::string_view line) {
  const std::string_view trimmed = text::trim_unicode(line);
  return trimmed.starts_with("|") && trimmed.find('-') != std::string_view::npos &&
         trimmed.find_first_not_of("|-: ") == std::string_view::npos;
}

// A table of the template, from its markdown rows: the first row is the header, the separator row
// under it is dropped.
void add_markdown_table(ReportPdfBuilder& builder, const std::vector<std::string_view>& lines) {
  std::vector<std::vector<std::string>> rows;
  for (size_t i = 0; i < lines.size(); ++i) {
    // Index 1 is the separator row; add_markdown_text collects a table only after checking that
    // line.
    if (i != 1) rows.push_back(markdown_row_cells(lines[i]));
  }
  // A header line of just "|" has no cells. Returning here also keeps the column count below from
  // being zero when 100 is divided by it.
  if (rows.empty() || rows.front().empty()) return;
  const std::vector<std::string> headers = std::move(rows.front());
  rows.erase(rows.begin());
  // Rows must match the header's width: short ones gain empty cells, long ones lose the extra.
  for (auto& row : rows) row.resize(headers.size());
  const size_t n = headers.size();
  // Equal whole-number widths, rounded down: three columns get 33 each.
  builder.add_table_colored(headers, rows, std::vector<uint32_t>(n, static_cast<uint32_t>(100 / n)), {}, std::nullopt);
}

// The views point into the given markdown, which must outlive them. "a\n\nb" gives "a", "" and
// "b"; a final newline adds no empty line.
std::vector<std::string_view> markdown_lines(std::string_view markdown) {
  std::vector<std::string_view> lines;
  while (!markdown.empty()) {
    const size_t end = std::min(markdown.find('\n'), markdown.size());
    lines.push_back(markdown.substr(0, end));
    // Clamped because a last line without a newline has nothing after it to skip.
    markdown.remove_prefix(std::min(end + 1, markdown.size()));
  }
  return lines;
}

// Markdown between content tokens: its tables as tables (the builder's markdown blocks hold no
// tables), everything else as markdown blocks. A table is what the converter made of a table of
// the template, a header row with the separator row under it; other lines that start with "|",
// and every line of a fenced block, are text.
void add_markdown_text(ReportPdfBuilder& builder, std::string_view markdown) {
  // The variable does not hide the text namespace, since a name before "::" is looked up only
  // among namespaces and types.
  std::string text;
  const auto flush_text = [&] {
    if (const std::string_view trimmed = text::trim_unicode(text); !trimmed.empty()) builder.add_markdown(trimmed);
    text.clear();
  };
  const std::vector<std::string_view> lines = markdown_lines(markdown);
  bool fenced = false;
  for (size_t i = 0; i < lines.size();) {
    if (is_fence(lines[i])) fenced = !fenced;
    if (!fenced && is_table_line(lines[i]) && i + 1 < lines.size() && is_separator_row(lines[i + 1])) {
      // Text gathered so far goes out first so that it stays above the table.
      flush_text();
      std::vector<std::string_view> table;
      while (i < lines.size() && is_table_line(lines[i])) table.push_back(lines[i++]);
      add_markdown_table(builder, table);
      continue;
    }
    text += lines[i++];
    text += '\n';
  }
  flush_text();
}

// Takes the builder by value because finishing consumes it.
Status split_with_builder(ReportPdfBuilder builder, std::string_view markdown, const RegexTree& tree,
                          const MarkerMap& markers) {
  text::MatchCursor cursor(fixed_regex(kContentTokenPattern), markdown);
  text::Captures token;
  text::Captures parts;
  // End of the last token handled; the text from here to the next token has not been laid out yet.
  size_t copied = 0;
  while (cursor.next(token)) {
    const auto whole = *token.span(0);
    add_markdown_text(builder, markdown.substr(copied, whole.start - copied));
    copied = whole.end;
    const std::string_view text = markdown.substr(whole.start, whole.end - whole.start);
    if (text::MatchCursor(fixed_regex(kSearchResultsTokenPattern), text).next(parts)) {
      QV_TRY_STATUS(add_search_results(builder, tree, parts.text_or_empty(1)));
    } else if (text::MatchCursor(fixed_regex(kMarkerTokenPattern), text).next(parts)) {
      if (const auto line = marker_pdf_text(std::string(parts.text_or_empty(1)), markers, tree)) {
        builder.add_text_formatted(*line);
      }
    } else {
      builder.add_text_formatted(kChartText);
    }
  }
  add_markdown_text(builder, markdown.substr(copied));
  return std::move(builder).finish_streamed();
}

std::string table_cell_markdown(std::string_view cell) {
  return replace_all(add_pdf_break_opportunities(cell), "|", "\\|");
}

Result<std::string> search_results_markdown(const RegexTree& tree, std::string_view attribute_text) {
  const std::string node_id = node_id_attribute(attribute_text);
  const RegexNode* node = tree.find_node(node_id);
  if (!node) return fmt::format("*Missing search node: {}*\n\n", node_id);
  std::string out;
  if (node->result_view == NodeResultView::Table) {
    QV_TRY_ASSIGN(const PdfTableData data, collect_table_data_for_pdf(*node));
    if (data.headers.empty()) return out;
    out += "|";
    for (const auto& header : data.headers) out += " " + replace_all(text::trim_unicode(header), "|", "\\|") + " |";
    out += "\n|";
    for (size_t i = 0; i < data.headers.size(); ++i) out += " --- |";
    out += "\n";
    // Safe from wrapping below zero because empty headers returned above.
    const size_t last = data.headers.size() - 1;
    for (const auto& row : data.rows) {
      out += "|";
      for (size_t i = 0; i < row.size(); ++i) {
        std::string cell;
        if (i == last && row[i].size() > kMaxLastCellBytes) {
          // Steps back while the first dropped byte is a UTF-8 continuation byte, so no character
          // is split: if a two-byte character starts at 196, the cut moves from 197 to 196.
          // Cutting precedes escaping, so an escape is never halved either.
          size_t cut = kCutLastCellBytes;
          while (cut > 0 && (static_cast<unsigned char>(row[i][cut]) & 0xC0) == 0x80) --cut;
          cell = table_cell_markdown(std::string_view(row[i]).substr(0, cut)) + "\u2026";
        } else {
          cell = table_cell_markdown(row[i]);
        }
        out += " " + cell + " |";
      }
      out += "\n";
    }
    return out + "\n";
  }
  // The fence keeps result lines from being read as markdown markup.
  out = "```\n";
  const ViewRows rows(*node);
  QV_TRY_STATUS(rows.named_failure(
      rows.for_each([&](const ResultLine& row) { out += add_pdf_break_opportunities(row.display_text()) + "\n"; })));
  return out + "```\n\n";
}

}  // namespace

Result<std::string> replace_content_tokens_markdown(const std::string& markdown, const RegexTree& tree,
                                                    const MarkerMap& markers) {
  // The callbacks return no status, so the first failure is kept here and returned after the walk,
  // discarding the text built.
  Status read = success();
  std::string out;
  for_each_content_token(
      markdown, [&](std::string_view text) { out += text; },
      [&](const ContentToken& token) {
        switch (token.kind) {
          case ContentToken::Kind::SearchResults:
            if (auto block = search_results_markdown(tree, token.argument)) {
              out += *block;
            } else if (read.ok()) {
              read = std::move(block).take_error();
            }
            break;
          case ContentToken::Kind::Marker: {
            const std::string id(token.argument);
            const auto line = marker_pdf_text(id, markers, tree);
            out += line ? fmt::format("> {}\n\n", *line) : fmt::format("*Missing marker: {}*\n\n", id);
            break;
          }
          case ContentToken::Kind::Graph: out += fmt::format("\n*{}*\n\n", kChartText); break;
        }
      });
  QV_TRY_STATUS(read);
  return out;
}

Status write_pdf_split(std::string_view template_html, const RegexTree& tree, const MarkerMap& markers,
                       const ReportTokenContext& context, const PdfByteSink& sink) {
  const std::string markdown = html_to_markdown(replace_common_tokens(template_html, context, false));
  // Only a failure to make the builder leads to the converter; errors during later layout are
  // returned to the caller.
  auto builder = ReportPdfBuilder::try_new_with_config(PdfConfig{}, sink);
  if (!builder) {
    std::fprintf(stderr, "[PDF] %s; laying the report out through the markdown converter instead\n",
                 builder.error().c_str());
    QV_TRY_ASSIGN(const std::string replaced, replace_content_tokens_markdown(markdown, tree, markers));
    QV_TRY_ASSIGN(const std::string bytes, render_markdown_to_pdf_bytes(replaced));
    return sink(bytes);
  }
  return split_with_builder(std::move(*builder), markdown, tree, markers);
}

Result<std::string> generate_pdf_split(std::string_view template_html, const RegexTree& tree, const MarkerMap& markers,
                                       const ReportTokenContext& context) {
  std::string bytes;
  // On failure the bytes gathered so far are dropped and only the error is returned.
  QV_TRY_STATUS(write_pdf_split(template_html, tree, markers, context, [&bytes](std::string_view more) {
    bytes.append(more);
    return success();
  }));
  return bytes;
}

}  // namespace qv::reports
