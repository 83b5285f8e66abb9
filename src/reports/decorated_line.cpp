/*
 * Merges the decorations in order of their start, then walks the line once to cut it into plain
 * and decorated segments. The segments are views into the text, which must outlive them.
 */
#include "reports/decorated_line.h"

#include <algorithm>

namespace qv::reports {

using regex_analysis::model::DecorationRange;

std::vector<LineSegment> decorated_segments(std::string_view text, const std::vector<DecorationRange>& decorations) {
  if (decorations.empty()) return {LineSegment{text, std::nullopt}};
  std::vector<DecorationRange> sorted = decorations;
  // Stability keeps ranges with equal starts in the order given, which decides whose colours win.
  std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.start < b.start; });
  std::vector<DecorationRange> merged;
  for (const auto& range : sorted) {
    // Ranges that only touch stay apart: 0-5 and 5-8 remain two, while 0-5 and 3-8 become one
    // range 0-8 with one style.
    if (!merged.empty() && range.start < merged.back().end) {
      DecorationRange& current = merged.back();
      if (!current.fg_color) current.fg_color = range.fg_color;
      if (!current.bg_color) current.bg_color = range.bg_color;
      current.bold = current.bold || range.bold;
      current.italic = current.italic || range.italic;
      current.underline = current.underline || range.underline;
      current.end = std::max(current.end, range.end);
    } else {
      merged.push_back(range);
    }
  }
  // UTF-8 continuation bytes have the form 10xxxxxx. Offset 1 inside a two-byte character moves
  // back to 0, so a range within one character becomes empty and is dropped.
  const auto boundary = [&](size_t offset) {
    offset = std::min(offset, text.size());
    while (offset > 0 && offset < text.size() && (static_cast<unsigned char>(text[offset]) & 0xC0) == 0x80) --offset;
    return offset;
  };
  std::vector<LineSegment> segments;
  size_t p = 0;
  for (const auto& range : merged) {
    const size_t start = boundary(range.start);
    const size_t end = boundary(range.end);
    if (start >= text.size()) break;
    if (p < start) segments.push_back({text.substr(p, start - p), std::nullopt});
    if (start < end) segments.push_back({text.substr(start, end - start), range});
    p = std::max(p, end);
  }
  if (p < text.size()) segments.push_back({text.substr(p), std::nullopt});
  return segments;
}

}  // namespace qv::reports
