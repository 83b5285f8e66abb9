/*
 * Expands result rows through a list of templates, producing new rows and leaving the input
 * untouched. For each row the capture texts are gathered once as key and text pairs, then the
 * templates that apply are filled in one at a time. Output follows row order, and template order
 * within a row.
 */
#include "regex_analysis/engine/extra_templates.h"

#include "text/unicode.h"

#include <algorithm>
#include <string_view>
#include <utility>

namespace qv::regex_analysis::executor {
namespace {

using model::ResultLine;

constexpr std::string_view kEmptyMarker = "$$empty$$";

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  if (from.empty()) return;
  std::string out;
  size_t start = 0;
  for (size_t hit = text.find(from); hit != std::string::npos; hit = text.find(from, start)) {
    out.append(text, start, hit - start);
    out.append(to);
    start = hit + from.size();
  }
  // A hit moves start past a non-empty match, so zero here means nothing was found and the text
  // stays as it is.
  if (start == 0) return;
  out.append(text, start, std::string::npos);
  text = std::move(out);
}

// The template of the row's scope ('b.host' picks the second), capped at the last template.
size_t scoped_template_index(const ResultLine& row, size_t count) {
  for (const auto& [key, value] : row.scoped_captures()) {
    if (key.size() >= 2 && key[0] >= 'a' && key[0] <= 'z' && key[1] == '.') {
      // The first key of this form decides. With two templates, 'd.x' gives min(3, 1) = 1, the
      // last one; count must not be zero.
      return std::min<size_t>(static_cast<size_t>(key[0] - 'a'), count - 1);
    }
  }
  return 0;
}

// Key → text pairs a template may name, longest key first so "$a.10" wins over "$a.1".
std::vector<std::pair<std::string, std::string>> replacement_pairs(const ResultLine& row) {
  std::vector<std::pair<std::string, std::string>> pairs;
  if (!row.scoped_captures().empty()) {
    for (const auto& [key, text] : row.scoped_captures()) pairs.emplace_back(key, text);
  } else {
    // Unscoped captures get scope 'a', so "$a.1" and "$1" both name capture 1.
    for (size_t i = 0; i < row.capture_count(); ++i) pairs.emplace_back("a." + std::to_string(i), row.capture(i));
  }
  std::stable_sort(pairs.begin(), pairs.end(),
                   [](const auto& a, const auto& b) { return a.first.size() > b.first.size(); });
  return pairs;
}

void emit(const ResultLine& row, const std::string& templ,
          const std::vector<std::pair<std::string, std::string>>& pairs, std::vector<ResultLine>& out) {
  // Looked up in the raw template, so a marker inside a capture's text does not count.
  const bool marked = templ.find(kEmptyMarker) != std::string::npos;
  std::string text;
  if (templ.empty()) {
    text = row.display_text();
  } else {
    text = templ;
    replace_all(text, kEmptyMarker, "");
    for (const auto& [key, value] : pairs) replace_all(text, "$" + key, value);
    for (size_t i = 0; i < row.capture_count(); ++i) replace_all(text, "$" + std::to_string(i), row.capture(i));
  }
  if (marked) {
    // Skips the blank check below, which would otherwise drop the row.
    text.clear();
  } else if (qv::text::trim_unicode(text).empty()) {
    return;
  }
  ResultLine copy = row;
  copy.set_display_text(text);
  out.push_back(std::move(copy));
}

}  // namespace

std::vector<ResultLine> apply_extra_templates(std::span<const ResultLine> rows,
                                              const std::vector<std::string>& templates) {
  std::vector<ResultLine> out;
  // Also keeps count - 1 from wrapping around in scoped_template_index.
  if (templates.empty()) return out;
  out.reserve(rows.size());
  for (const ResultLine& row : rows) {
    const auto pairs = replacement_pairs(row);
    if (row.scoped_captures().empty()) {
      for (const auto& templ : templates) emit(row, templ, pairs, out);
    } else {
      emit(row, templates[scoped_template_index(row, templates.size())], pairs, out);
    }
  }
  return out;
}

}  // namespace qv::regex_analysis::executor
