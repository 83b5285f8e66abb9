// Content tokens on the editor-state PDF route: result lines with their decorations, coloured
// result tables, markers and the chart images the page drew.
#include "regex_analysis/model/view_rows.h"
#include "reports/decorated_line.h"
#include "reports/table_pdf.h"
#include "reports/template_pdf.h"

#include <fmt/format.h>
#include <openssl/evp.h>
#include <stb_image.h>

#include <cstdio>
#include <memory>

namespace qv::reports::hgt_lexical_pdf {

using regex_analysis::model::NodeResultView;
using regex_analysis::model::RegexNode;
using regex_analysis::model::ResultLine;
using regex_analysis::model::ViewRows;

namespace {

// Reads the optional size attribute as whole points, with one leading plus sign dropped, so "+12"
// gives 12. Without a usable value the result is empty and the caller picks the size.
std::optional<uint8_t> point_size(const std::map<std::string, std::string>& attrs) {
  const auto it = attrs.find("pdf_fontsize");
  if (it == attrs.end()) return std::nullopt;
  std::string_view text = it->second;
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  // The limit of three digits keeps std::stoi from throwing on an overlong number. "300" still
  // gets past this test and is turned down by the range check below, since the result must fit
  // uint8_t.
  if (text.empty() || text.size() > 3 || text.find_first_not_of("0123456789") != std::string_view::npos)
    return std::nullopt;
  const int value = std::stoi(std::string(text));
  if (value > 255) return std::nullopt;
  return static_cast<uint8_t>(value);
}

// Writes the node's results as a table or as lines, depending on its result view. An unknown node
// becomes a visible note and still counts as success, so one stale token does not stop the rest of
// the document.
Status search_results_block(ReportPdfBuilder& builder, std::string_view attribute_text,
                            const TemplatePdfContext& context) {
  const auto attrs = parse_pragma_attrs(attribute_text);
  const std::optional<uint8_t> size = point_size(attrs);
  const auto id = attrs.find("nodeId");
  // A token without a nodeId attribute is taken to hold the bare id, so the whole attribute text
  // is looked up.
  const std::string node_id = id != attrs.end() ? id->second : std::string(attribute_text);
  const RegexNode* node = context.tree.find_node(node_id);
  if (!node) {
    builder.add_text_formatted(fmt::format("[Missing search node: {}]", node_id));
    return success();
  }
  if (node->result_view == NodeResultView::Table)
    return add_table_for_pdf(builder, *node, {true, size, softbreak_cell});
  // Set once a line has really been pushed, so that a node without visible text leaves no stray
  // blank line behind.
  bool wrote = false;
  const ViewRows rows(*node);
  QV_TRY_STATUS(rows.named_failure(rows.for_each([&](const ResultLine& line) {
    // Lines fall back to the configured log size here, whereas the table branch above passes the
    // optional size on unresolved.
    std::vector<TextRun> runs = result_line_to_runs(line, size.value_or(builder.config().log_font_size));
    if (std::none_of(runs.begin(), runs.end(), [](const TextRun& run) { return !run.text.empty(); })) return;
    builder.push_runs_impl(std::move(runs), Alignment::Left, 0, 1);
    wrote = true;
  })));
  if (wrote) builder.add_blank_line();
  return success();
}

// Spaces and line breaks are removed first, because both the length test and the padding count
// below work on the bare characters.
Result<std::string> decode_base64(std::string_view payload) {
  std::string clean;
  clean.reserve(payload.size());
  for (const char c : payload) {
    if (c != '\n' && c != '\r' && c != ' ') clean += c;
  }
  if (clean.size() % 4 != 0) return error("the payload length is not a multiple of four");
  std::string out(clean.size() / 4 * 3, '\0');
  // The decoder writes three bytes for four characters, which is exactly the room reserved in
  // `out`, and it counts padding as zero bytes.
  const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(clean.data()), static_cast<int>(clean.size()));
  if (n < 0) return error("invalid base64 characters");
  // Padding has to be cut off by hand: "QQ==" decodes to three bytes, two of them from padding, so
  // the result shrinks to the single byte "A".
  size_t padding = 0;
  while (padding < 2 && padding < clean.size() && clean[clean.size() - 1 - padding] == '=') ++padding;
  out.resize(static_cast<size_t>(n) - padding);
  return out;
}

// Asks the decoder for four channels whatever the source has, so the pixels are RGBA; `channels`
// merely receives the source's own count. The decoder's buffer is released by the unique_ptr after
// its contents are copied.
Result<RasterImage> decode_image(std::string_view bytes) {
  int width = 0;
  int height = 0;
  int channels = 0;
  std::unique_ptr<stbi_uc, void (*)(void*)> pixels(
      stbi_load_from_memory(reinterpret_cast<const stbi_uc*>(bytes.data()), static_cast<int>(bytes.size()), &width,
                            &height, &channels, 4),
      stbi_image_free);
  if (!pixels) return errorf("image decode: {}", stbi_failure_reason());
  RasterImage image{width, height, {}};
  // The cast comes first so that the product is computed in size_t and not in int. An image of 100
  // by 50 pixels copies 20000 bytes.
  image.rgba.assign(pixels.get(), pixels.get() + static_cast<size_t>(width) * height * 4);
  return image;
}

// Embeds the chart drawn for this node. A missing image, bad base64 or undecodable pixels end in a
// placeholder, not in a failure for the caller.
void chart_block(ReportPdfBuilder& builder, const std::string& node_id, const TemplatePdfContext& context) {
  const auto it = context.chart_images.find(node_id);
  if (it == context.chart_images.end()) {
    builder.add_graph_placeholder(node_id);
    return;
  }
  // The prefix is only stripped, not used to choose a decoder, so bare base64 works too. A data
  // URL of another type keeps its prefix and fails in the base64 step.
  std::string_view payload = it->second;
  if (payload.starts_with("data:image/jpeg;base64,"))
    payload.remove_prefix(23);
  else if (payload.starts_with("data:image/png;base64,"))
    payload.remove_prefix(22);
  auto bytes = decode_base64(payload);
  Result<RasterImage> image =
      bytes ? decode_image(*bytes) : Result<RasterImage>(errorf("image base64 decode: {}", bytes.error()));
  if (!image) {
    std::fprintf(stderr, "[PDF] graph image embed failed for %s: %s\n", node_id.c_str(), image.error().c_str());
    builder.add_graph_placeholder(node_id);
    return;
  }
  builder.add_image(std::move(*image), {2, 2, 0});
}

}  // namespace

// The runs own copies of their text. The font size is set on undecorated stretches as well, so one
// line keeps one size.
std::vector<TextRun> result_line_to_runs(const ResultLine& line, std::optional<uint8_t> font_size) {
  std::vector<TextRun> runs;
  for (const LineSegment& segment : decorated_segments(line.display_text(), line.decorations())) {
    TextRun run = TextRun::plain(std::string(segment.text));
    run.font_size = font_size;
    if (const auto& decoration = segment.decoration) {
      if (decoration->fg_color) run.color = CellColor::from_hex(*decoration->fg_color);
      if (decoration->bg_color) run.background = CellColor::from_hex(*decoration->bg_color);
      run.bold = decoration->bold;
      run.italic = decoration->italic;
      run.underline = decoration->underline;
    }
    runs.push_back(std::move(run));
  }
  return runs;
}

// The patterns are tried in order and the first match decides, so common tokens are replaced only
// in text that matches none of the three. A marker without text, or text in which nothing was
// replaced, adds nothing to the page. Failures come from search results alone.
Status render_pragma(ReportPdfBuilder& builder, std::string_view text, const TemplatePdfContext& context) {
  text::Captures parts;
  if (text::MatchCursor(fixed_regex(kSearchResultsTokenPattern), text).next(parts)) {
    QV_TRY_STATUS(search_results_block(builder, parts.text_or_empty(1), context));
  } else if (text::MatchCursor(fixed_regex(kMarkerTokenPattern), text).next(parts)) {
    if (const auto line = marker_pdf_text(std::string(parts.text_or_empty(1)), context.markers, context.tree)) {
      builder.add_blockquote(*line);
    }
  } else if (text::MatchCursor(fixed_regex(kGraphTokenPattern), text).next(parts)) {
    chart_block(builder, std::string(parts.text_or_empty(1)), context);
  } else if (const std::string replaced = replace_common_tokens(text, context.tokens, false); replaced != text) {
    builder.add_text_formatted(replaced);
  }
  return success();
}

}  // namespace qv::reports::hgt_lexical_pdf
