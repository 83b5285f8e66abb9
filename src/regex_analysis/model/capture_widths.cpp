/*
 * Keeps the widest text seen for each capture key and hands the texts out as one map. Rows and
 * merged summaries all pass through offer, which replaces a held text only by a strictly wider
 * one. Ties thus go to the earlier row, provided add_later is called in row order.
 */
#include "regex_analysis/model/capture_widths.h"

namespace qv::regex_analysis::model {
namespace {

std::size_t scalar_count(std::string_view text) {
  std::size_t count = 0;
  // UTF-8 continuation bytes have the form 10xxxxxx and are not counted, so the two bytes of "é"
  // count once.
  for (unsigned char c : text) count += (c & 0xC0) != 0x80;
  return count;
}

}  // namespace

void CaptureWidths::offer(std::optional<Widest>& held, std::string_view text) {
  // A text has at least as many bytes as scalar values: skip the count when it cannot win.
  if (text.empty() || (held && text.size() <= held->scalars)) return;
  // With "abc" held, "éé" has four bytes and gets this far, but its two scalar values do not win.
  const std::size_t scalars = scalar_count(text);
  if (!held || scalars > held->scalars) held = Widest{std::string(text), scalars};
}

void CaptureWidths::add(const ResultLine& row) {
  if (!row.scoped_captures().empty()) {
    for (const auto& [key, text] : row.scoped_captures()) offer(named_[std::string(key)], text);
    return;
  }
  if (numbered_.size() < row.capture_count()) numbered_.resize(row.capture_count());
  for (std::size_t i = 0; i < row.capture_count(); ++i) {
    offer(numbered_[i], i == 0 && row.capture(0).empty() ? row.display_text() : row.capture(i));
  }
}

void CaptureWidths::add_without_captures(std::string_view display_text, std::size_t captures) {
  if (numbered_.size() < captures) numbered_.resize(captures);
  if (captures > 0) offer(numbered_[0], display_text);
}

void CaptureWidths::add_later(const CaptureWidths& later) {
  if (numbered_.size() < later.numbered_.size()) numbered_.resize(later.numbered_.size());
  for (std::size_t i = 0; i < later.numbered_.size(); ++i) {
    if (later.numbered_[i]) offer(numbered_[i], later.numbered_[i]->text);
  }
  for (const auto& [key, widest] : later.named_) {
    if (widest) offer(named_[key], widest->text);
  }
}

std::map<std::string, std::string> CaptureWidths::take() && {
  std::map<std::string, std::string> out;
  for (std::size_t i = 0; i < numbered_.size(); ++i) {
    if (numbered_[i]) out.emplace(std::to_string(i), std::move(numbered_[i]->text));
  }
  for (auto& [key, widest] : named_) {
    // A scoped key equal to a group number meets that group's text: the wider one is kept.
    if (!widest) continue;
    // The map gets a copy, so the text is still there to compare and move when the key is taken.
    // On a tie the numbered text stays.
    auto [at, added] = out.emplace(key, widest->text);
    if (!added && scalar_count(widest->text) > scalar_count(at->second)) at->second = std::move(widest->text);
  }
  return out;
}

}  // namespace qv::regex_analysis::model
