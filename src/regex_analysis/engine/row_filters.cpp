/*
 * Narrows, widens and summarises whole lists of rows. The range and window filters work out which
 * rows to keep by streaming a RowSource, the context step hands its work to ContextLines, and the
 * width summary runs on all cores. A bad window token never fails the call: it leaves a warning in
 * the run's stats and the window grows instead.
 */
#include "regex_analysis/engine/row_filters.h"

#include "regex_analysis/engine/context_lines.h"
#include "regex_analysis/model/capture_widths.h"
#include "text/regex.h"
#include "text/unicode.h"

#include <fmt/format.h>
#include <oneapi/tbb/blocked_range.h>
#include <oneapi/tbb/parallel_reduce.h>

#include <algorithm>
#include <optional>

namespace qv::regex_analysis::executor {
Result<std::vector<model::ResultLine>> apply_range_filter(const RowSource& rows, const model::NodeRange& range) {
  QV_TRY_ASSIGN(const RowSource kept, rows.within_lines(range));
  return collect_rows(kept);
}

Result<std::optional<RowSpan>> window_span(const RowSource& rows, const model::NodeWindow& window, RunStats& stats) {
  const std::size_t n = rows.size();
  // An empty source has no last position, and n - 1 would wrap around, so it gives no span.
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
      // A row is tested against the end token only once the start row is known, so one row never
      // serves as both. `end` holds a regex whenever that branch runs, since without one the
      // reading stops at the start row.
      if (!s) {
        if (start->is_match(row.display_text())) s = i;
      } else if (end->is_match(row.display_text())) {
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
  // The subtraction is capped at `*s` because positions are unsigned: a start at row 1 with 3
  // lines before gives 1 - 1 = 0.
  const std::size_t first = *s - std::min<std::size_t>(*s, window.lines_before_start.value_or(0));
  // With 12 rows, an end match at row 9 and 4 lines after, this is min(11, 13) = 11. A window
  // whose end token never matches runs to the last row.
  const std::size_t last = e ? std::min(n - 1, *e + window.lines_after_end.value_or(0)) : n - 1;
  return std::optional(RowSpan{first, last});
}

std::vector<model::ResultLine> apply_window_filter(const std::vector<model::ResultLine>& rows,
                                                   const model::NodeWindow& window, RunStats& stats) {
  const std::optional<RowSpan> span = window_span(rows, window, stats).value();  // rows in memory read without fail
  if (!span) return {};
  // The span's last position is inclusive while an iterator range ends one past, hence the + 1.
  return {rows.begin() + static_cast<std::ptrdiff_t>(span->first),
          rows.begin() + static_cast<std::ptrdiff_t>(span->last) + 1};
}

std::vector<model::ResultLine> apply_context_expansion(const std::vector<model::ResultLine>& results,
                                                       const std::vector<model::ResultLine>& candidates,
                                                       const model::NodeContext& context) {
  // `expand` works on a mutable list, so the caller's const results are copied first.
  std::vector<model::ResultLine> rows = results;
  return ContextLines::among_rows(candidates, context).expand(rows);
}

namespace {

// The summary of rows 0 to `count`, each added by `add(widths, r)`. Each worker takes a run of
// rows; a later run's text wins only when strictly wider, so the first of equally wide texts
// stays, as in one pass.
template <typename AddRow>
std::map<std::string, std::string> widest_of_rows(std::size_t count, const AddRow& add) {
  const auto widest_of = [&](const oneapi::tbb::blocked_range<std::size_t>& range, model::CaptureWidths widths) {
    for (std::size_t r = range.begin(); r < range.end(); ++r) add(widths, r);
    return widths;
  };
  // The left argument covers the lower row numbers. Swapping the two would let a later text win a
  // tie.
  const auto join = [](model::CaptureWidths earlier, const model::CaptureWidths& later) {
    earlier.add_later(later);
    return earlier;
  };
  // Runs of at most 8192 rows are reduced apart and joined in row order, so the outcome doesn't
  // depend on how the threads were scheduled.
  return oneapi::tbb::parallel_deterministic_reduce(oneapi::tbb::blocked_range<std::size_t>(0, count, 8192),
                                                    model::CaptureWidths{}, widest_of, join)
      .take();
}

}  // namespace

std::map<std::string, std::string> compute_capture_max_text(const model::ResultRows& rows) {
  if (!rows.shows_other_rows()) {
    const std::vector<model::ResultLine>& held = rows.rows();
    return widest_of_rows(held.size(), [&](model::CaptureWidths& widths, std::size_t r) { widths.add(held[r]); });
  }
  // Such rows have empty captures only and no named values: their display texts are the summary.
  const std::size_t captures = rows.row(0).capture_count();
  return widest_of_rows(rows.size(), [&](model::CaptureWidths& widths, std::size_t r) {
    widths.add_without_captures(rows.shown_row(r).display_text(), captures);
  });
}

}  // namespace qv::regex_analysis::executor
