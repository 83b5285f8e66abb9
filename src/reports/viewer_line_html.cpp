/*
 * Turns one result line into a row of HTML spans, with its decorations as inline styles. Colours
 * pass through a filter that drops bare words the web view does not know, and the text and styles
 * are escaped before they reach the sink. Decoration offsets arrive as bytes, are converted to
 * UTF-16 units, ordered and clamped, and are then mapped back to bytes to cut the text. The spans
 * never overlap: they cover the line once, from left to right.
 */
#include "reports/viewer_line_html.h"

#include "reports/table_html.h"
#include "reports/text_sink.h"
#include "text/utf16.h"
#include "text/utf8.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <vector>

namespace qv::reports {

using regex_analysis::model::DecorationRange;
using regex_analysis::model::ResultLine;

namespace {

// The colour keywords of the web view (CSS named and system colours, the keywords every property
// takes, and the engine's own), lower case.
// clang-format off
constexpr auto kColourKeywords = std::to_array<std::string_view>({
    "aliceblue", "antiquewhite", "aqua", "aquamarine", "azure", "beige", "bisque", "black", "blanchedalmond",
    "blue", "blueviolet", "brown", "burlywood", "cadetblue", "chartreuse", "chocolate", "coral", "cornflowerblue",
    "cornsilk", "crimson", "cyan", "darkblue", "darkcyan", "darkgoldenrod", "darkgray", "darkgreen", "darkgrey",
    "darkkhaki", "darkmagenta", "darkolivegreen", "darkorange", "darkorchid", "darkred", "darksalmon",
    "darkseagreen", "darkslateblue", "darkslategray", "darkslategrey", "darkturquoise", "darkviolet", "deeppink",
    "deepskyblue", "dimgray", "dimgrey", "dodgerblue", "firebrick", "floralwhite", "forestgreen", "fuchsia",
    "gainsboro", "ghostwhite", "gold", "goldenrod", "gray", "green", "greenyellow", "grey", "honeydew", "hotpink",
    "indianred", "indigo", "ivory", "khaki", "lavender", "lavenderblush", "lawngreen", "lemonchiffon", "lightblue",
    "lightcoral", "lightcyan", "lightgoldenrodyellow", "lightgray", "lightgreen", "lightgrey", "lightpink",
    "lightsalmon", "lightseagreen", "lightskyblue", "lightslategray", "lightslategrey", "lightsteelblue",
    "lightyellow", "lime", "limegreen", "linen", "magenta", "maroon", "mediumaquamarine", "mediumblue",
    "mediumorchid", "mediumpurple", "mediumseagreen", "mediumslateblue", "mediumspringgreen", "mediumturquoise",
    "mediumvioletred", "midnightblue", "mintcream", "mistyrose", "moccasin", "navajowhite", "navy", "oldlace",
    "olive", "olivedrab", "orange", "orangered", "orchid", "palegoldenrod", "palegreen", "paleturquoise",
    "palevioletred", "papayawhip", "peachpuff", "peru", "pink", "plum", "powderblue", "purple", "rebeccapurple",
    "red", "rosybrown", "royalblue", "saddlebrown", "salmon", "sandybrown", "seagreen", "seashell", "sienna",
    "silver", "skyblue", "slateblue", "slategray", "slategrey", "snow", "springgreen", "steelblue", "tan", "teal",
    "thistle", "tomato", "turquoise", "violet", "wheat", "white", "whitesmoke", "yellow", "yellowgreen",
    "transparent", "currentcolor", "inherit", "initial", "unset", "revert", "revert-layer",
    "accentcolor", "accentcolortext", "activetext", "buttonborder", "buttonface", "buttontext", "canvas",
    "canvastext", "field", "fieldtext", "graytext", "highlight", "highlighttext", "linktext", "mark", "marktext",
    "selecteditem", "selecteditemtext", "visitedtext", "activeborder", "activecaption", "appworkspace",
    "background", "buttonhighlight", "buttonshadow", "captiontext", "inactiveborder", "inactivecaption",
    "inactivecaptiontext", "infobackground", "infotext", "menu", "menutext", "scrollbar", "threeddarkshadow",
    "threedface", "threedhighlight", "threedlightshadow", "threedshadow", "window", "windowframe", "windowtext",
    "activebuttontext", "text", "-webkit-link", "-webkit-activelink",
});
// clang-format on

bool is_colour_keyword(std::string_view name) {
  // The table is in lower case and compared whole, so "Red" is found while " red" with a leading
  // space is not.
  std::string lower(name);
  std::transform(lower.begin(), lower.end(), lower.begin(), [](char c) { return static_cast<char>(std::tolower(c)); });
  return std::find(kColourKeywords.begin(), kColourKeywords.end(), lower) != kColourKeywords.end();
}

// Builds the declarations from the two colours and the underline. A colour that is filtered out
// leaves no declaration, and with nothing to say the result is an empty string.
std::string span_style(const DecorationRange& decoration) {
  std::vector<std::string> parts;
  if (const auto fg = viewer_colour(decoration.fg_color)) parts.push_back(fmt::format("color:{}", *fg));
  if (const auto bg = viewer_colour(decoration.bg_color)) parts.push_back(fmt::format("background-color:{}", *bg));
  if (decoration.underline) parts.emplace_back("text-decoration:underline");
  return fmt::format("{}", fmt::join(parts, ";"));
}

// A decoration in UTF-16 units of the text the page is sent.
struct UnitRange {
  uint64_t start;
  uint64_t end;
  // Borrowed from the row's decorations, so a range must not outlive the row.
  const DecorationRange* decoration;
};

}  // namespace

// Narrows what allowed_colour lets through: hex values and function forms such as rgb(...) pass
// unchanged, while a bare word must be a listed keyword. The colour is returned as written, not in
// lower case.
std::optional<std::string_view> viewer_colour(const std::optional<std::string>& colour) {
  const auto allowed = allowed_colour(colour);
  if (!allowed || allowed->front() == '#' || allowed->find('(') != std::string_view::npos) return allowed;
  return is_colour_keyword(*allowed) ? allowed : std::nullopt;
}

void write_viewer_line_spans(const ResultLine& row, TextSink& out) {
  // The page is sent the text as JSON, where bytes that are not UTF-8 become U+FFFD, and the
  // decorations in UTF-16 units of the text as it was.
  const std::string_view raw = row.display_text();
  // Stays empty for valid text, which is then used in place without a copy.
  const std::string lossy = text::is_valid_utf8(raw) ? std::string() : text::lossy_utf8(raw);
  const std::string_view line = lossy.empty() ? raw : std::string_view(lossy);
  // Takes UTF-16 positions, end exclusive, and cuts by bytes. In "aéb" the units 1 to 2 are the
  // bytes 1 to 3, so a character is not split.
  const auto plain = [&](uint64_t from, uint64_t to) {
    const uint64_t begin = text::byte_offset_of_utf16(line, from);
    out << "<span>" << escape_html(line.substr(begin, text::byte_offset_of_utf16(line, to) - begin)) << "</span>";
  };
  const uint64_t length = text::utf16_offset_of_byte(line, line.size());
  if (row.decorations().empty()) {
    // An undecorated line always gives one span, even when its text is empty. An empty line that
    // has decorations writes nothing.
    plain(0, length);
    return;
  }
  std::vector<UnitRange> ranges;
  for (const DecorationRange& d : row.decorations()) {
    // Measured on the raw text, because the decorations' byte offsets belong to it and may not fit
    // the replaced text.
    ranges.push_back({text::utf16_offset_of_byte(raw, d.start), text::utf16_offset_of_byte(raw, d.end), &d});
  }
  // The walk below needs ascending starts. Stability keeps the row's own order for equal starts,
  // so the earlier decoration wins where they overlap.
  std::stable_sort(ranges.begin(), ranges.end(), [](const auto& a, const auto& b) { return a.start < b.start; });
  uint64_t at = 0;
  for (const UnitRange& range : ranges) {
    // Clamps the range to the line and to what is already written. With length 10, the ranges 2 to
    // 6 and 4 to 8 give plain 0 to 2, styled 2 to 6, styled 6 to 8 and plain 8 to 10.
    const uint64_t start = std::max(at, std::min(length, range.start));
    const uint64_t end = std::max(start, std::min(length, range.end));
    if (start > at) plain(at, start);
    // A range wholly covered by earlier ones, or lying past the end, has shrunk to nothing by now
    // and writes no span.
    if (end > start) {
      const uint64_t begin = text::byte_offset_of_utf16(line, start);
      out << R"(<span style=")" << escape_html(span_style(*range.decoration)) << R"(">)"
          << escape_html(line.substr(begin, text::byte_offset_of_utf16(line, end) - begin)) << "</span>";
    }
    at = std::max(at, end);
  }
  // Writes the undecorated tail, without which the text after the last decoration would be lost.
  if (at < length) plain(at, length);
}

}  // namespace qv::reports
