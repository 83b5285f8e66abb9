/*
 * Turns a line and its actions into display text and coloured ranges in two passes. The first
 * edits a copy of the text from the highest start down, so offsets still to be used stay valid,
 * and records each length change. The second runs the Decorate ranges through those changes, so it
 * needs the first one complete.
 */
#include "file_model/line_meta.h"

#include <algorithm>

namespace qv::line_meta {
namespace {

bool is_char_boundary(const std::string& text, std::uint64_t pos) {
  // Both ends of the text count as boundaries; a position past the end does not.
  if (pos == 0 || pos >= text.size()) return pos <= text.size();
  return (static_cast<unsigned char>(text[pos]) & 0xC0) != 0x80;
}

struct Shift {
  std::uint64_t position;
  std::int64_t delta;
};

}  // namespace

std::pair<std::string, std::vector<LineDecorationRange>> apply_meta_actions(std::string_view text,
                                                                            const std::vector<MetaAction>& actions) {
  std::string out(text);
  std::vector<const Replace*> replacements;
  for (const MetaAction& action : actions) {
    if (const auto* r = std::get_if<Replace>(&action)) replacements.push_back(r);
  }
  // Stable, so two insertions at one start, applied in reverse, end up in stored order.
  std::stable_sort(replacements.begin(), replacements.end(),
                   [](const Replace* a, const Replace* b) { return a->start < b->start; });

  std::vector<Shift> shifts;  // in order of application: descending position
  for (auto it = replacements.rbegin(); it != replacements.rend(); ++it) {
    const Replace& r = **it;
    const std::uint64_t s = r.start;
    // An end past the text is clamped; a start past it then exceeds e and is skipped.
    const std::uint64_t e = std::min<std::uint64_t>(r.end, out.size());
    if (s > e || !is_char_boundary(out, s) || !is_char_boundary(out, e)) continue;
    out.replace(s, e - s, r.text);
    const std::int64_t delta = static_cast<std::int64_t>(r.text.size()) - static_cast<std::int64_t>(e - s);
    if (delta != 0) shifts.push_back({s, delta});
  }

  const std::uint64_t final_length = out.size();
  std::vector<LineDecorationRange> ranges;
  for (const MetaAction& action : actions) {
    const auto* d = std::get_if<Decorate>(&action);
    if (!d) continue;
    std::uint64_t s = d->start;
    std::uint64_t e = d->end;
    // Replacing [1, 3) with four bytes gives delta 2 at 1, so a range [3, 5) becomes [5, 7).
    // Strict comparison keeps text inserted at a range's start inside it and at its end outside.
    for (const Shift& shift : shifts) {
      // Unsigned wrap-around on purpose: a start inside a removed part may move below zero and
      // then lands past the end, where the end clamp and the display place it.
      if (shift.position < s) s += static_cast<std::uint64_t>(shift.delta);
      if (shift.position < e) e += static_cast<std::uint64_t>(shift.delta);
    }
    ranges.push_back({s, std::min(e, final_length), d->fgColor, d->bgColor, d->underline});
  }
  return {std::move(out), std::move(ranges)};
}

}  // namespace qv::line_meta
