#include "regex_analysis/engine/row_filters.h"

#include "regex_analysis/model/capture_widths.h"
#include "text/regex.h"
#include "text/unicode.h"

#include <fmt/format.h>
#include <oneapi/tbb/blocked_range.h>
#include <oneapi/tbb/parallel_reduce.h>

#include <algorithm>
#include <optional>

namespace qv::regex_analysis::executor {
namespace {

model::ResultLine context_row(const model::ResultLine& source) {
  model::ResultLine row;
  row.line_number = source.line_number;
  row.display_text = source.display_text;
  row.original_text = source.display_text;
  return row;
}

}  // namespace

Result<std::vector<model::ResultLine>> apply_range_filter(const RowSource& rows, const model::NodeRange& range) {
  return collect_rows(rows, [&](const model::ResultLine& row) {
    return !(range.start_line && row.line_number < *range.start_line) &&
           !(range.end_line && row.line_number > *range.end_line);
  });
}

Result<std::optional<RowSpan>> window_span(const RowSource& rows, const model::NodeWindow& window, RunStats& stats) {
  const std::size_t n = rows.size();
  const std::optional<RowSpan> all = n == 0 ? std::nullopt : std::optional(RowSpan{0, n - 1});
  if (text::trim_unicode(window.start_token).empty()) return all;
  auto start = text::Regex::compile(window.start_token);
  if (!start.ok()) {
    stats.warnings.push_back(fmt::format(
        "Window start_token regex '{}' is invalid ({}). The window filter was skipped — every row was kept.",
        window.start_token, start.error()));
    return all;
  }
  std::optional<text::Regex> end;
  if (!text::trim_unicode(window.end_token).empty()) {
    auto compiled = text::Regex::compile(window.end_token);
    if (compiled.ok()) {
      end = std::move(compiled).value();
    } else {
      stats.warnings.push_back(fmt::format(
          "Window end_token regex '{}' is invalid ({}). The window now extends to the end of the parent's results.",
          window.end_token, compiled.error()));
    }
  }
  std::optional<std::size_t> s;
  std::optional<std::size_t> e;
  std::size_t i = 0;
  QV_TRY_STATUS(rows.for_each_block([&](std::span<const model::ResultLine> block) {
    for (const model::ResultLine& row : block) {
      if (!s) {
        if (start->is_match(row.display_text)) s = i;
      } else if (end->is_match(row.display_text)) {
        e = i;
        return false;
      }
      ++i;
      // Without an end token the window runs to the last row: nothing more to read.
      if (s && !end) return false;
    }
    return true;
  }));
  if (!s) return std::optional<RowSpan>{};
  const std::size_t first = *s - std::min<std::size_t>(*s, window.lines_before_start.value_or(0));
  const std::size_t last = e ? std::min(n - 1, *e + window.lines_after_end.value_or(0)) : n - 1;
  return std::optional(RowSpan{first, last});
}

std::vector<model::ResultLine> apply_window_filter(const std::vector<model::ResultLine>& rows,
                                                   const model::NodeWindow& window, RunStats& stats) {
  const std::optional<RowSpan> span = window_span(rows, window, stats).value();  // rows in memory read without fail
  if (!span) return {};
  return {rows.begin() + static_cast<std::ptrdiff_t>(span->first),
          rows.begin() + static_cast<std::ptrdiff_t>(span->last) + 1};
}

std::vector<model::ResultLine> apply_context_expansion(const std::vector<model::ResultLine>& results,
                                                       const std::vector<model::ResultLine>& candidates,
                                                       const model::NodeContext& context) {
  if (candidates.empty() || results.empty()) return results;
  std::vector<const model::ResultLine*> ordered;
  ordered.reserve(candidates.size());
  for (const auto& row : candidates) ordered.push_back(&row);
  std::stable_sort(ordered.begin(), ordered.end(),
                   [](const auto* a, const auto* b) { return a->line_number < b->line_number; });
  const std::string separator = context.separator.empty() ? " " : context.separator;

  std::vector<model::ResultLine> out;
  for (const auto& result : results) {
    // The last candidate at or before the result's line, when it is that very line.
    const auto after = std::upper_bound(ordered.begin(), ordered.end(), result.line_number,
                                        [](std::uint64_t line, const auto* row) { return line < row->line_number; });
    std::size_t before_begin = 0, before_end = 0, after_begin = 0, after_end = 0;
    if (after != ordered.begin() && (*(after - 1))->line_number == result.line_number) {
      const auto p = static_cast<std::size_t>(after - ordered.begin()) - 1;
      before_begin = p - std::min<std::size_t>(p, context.lines_before);
      before_end = p;
      after_begin = p + 1;
      after_end = std::min(ordered.size(), p + 1 + context.lines_after);
    }
    if (!context.concatenate) {
      for (std::size_t k = before_begin; k < before_end; ++k) out.push_back(context_row(*ordered[k]));
      out.push_back(result);
      for (std::size_t k = after_begin; k < after_end; ++k) out.push_back(context_row(*ordered[k]));
      continue;
    }
    std::vector<std::string_view> parts;
    for (std::size_t k = before_begin; k < before_end; ++k) parts.push_back(ordered[k]->display_text);
    parts.push_back(result.display_text);
    for (std::size_t k = after_begin; k < after_end; ++k) parts.push_back(ordered[k]->display_text);
    model::ResultLine joined;
    joined.line_number = result.line_number;
    joined.display_text = fmt::format("{}", fmt::join(parts, separator));
    joined.original_text = joined.display_text;
    joined.captures = result.captures;
    joined.scoped_captures = result.scoped_captures;
    out.push_back(std::move(joined));
  }
  return out;
}

std::map<std::string, std::string> compute_capture_max_text(const std::vector<model::ResultLine>& rows) {
  const auto widest_of = [&](const oneapi::tbb::blocked_range<std::size_t>& range, model::CaptureWidths widths) {
    for (std::size_t r = range.begin(); r < range.end(); ++r) widths.add(rows[r]);
    return widths;
  };
  // Each worker takes a run of rows; a later run's text wins only when strictly wider, so the
  // first of equally wide texts stays, as in one pass.
  const auto join = [](model::CaptureWidths earlier, const model::CaptureWidths& later) {
    earlier.add_later(later);
    return earlier;
  };
  return oneapi::tbb::parallel_deterministic_reduce(oneapi::tbb::blocked_range<std::size_t>(0, rows.size(), 8192),
                                                    model::CaptureWidths{}, widest_of, join)
      .take();
}

}  // namespace qv::regex_analysis::executor
