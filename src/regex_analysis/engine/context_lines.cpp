/*
 * Gives each result the rows next to it by line number, drawn from one of three kinds of
 * candidates chosen by the factory functions. expand finds each result's position, gathers the
 * neighbours' positions, loads them in one call and then builds the output through at(). For
 * candidates read on demand, at() serves only the positions of the last load, so a new load
 * replaces the earlier rows. The candidates refer to their source, rows or handle without owning
 * them, so these must outlive the object.
 */
#include "regex_analysis/engine/context_lines.h"

#include "regex_analysis/engine/row_source.h"
#include "regex_analysis/model/result_line_json.h"
#include "regex_analysis/model/spill_files.h"

#include <fmt/format.h>

#include <algorithm>
#include <iterator>
#include <numeric>
#include <string_view>

namespace qv::regex_analysis::executor {
namespace {

using model::ResultLine;

// Candidates read on demand: the rows of the positions last loaded, kept in position order.
class LoadedRows : public ContextLines::Candidates {
 public:
  // The index found in `positions_` is also the index of the row: with 4, 7 and 9 loaded, position
  // 7 gives row 1. Nothing checks for a position that was not loaded, which would give a wrong row
  // or run past the end.
  const ResultLine& at(std::size_t position) const final {
    const auto it = std::lower_bound(positions_.begin(), positions_.end(), position);
    return rows_[static_cast<std::size_t>(it - positions_.begin())];
  }

 protected:
  // Room for the rows of `positions`, each to be filled in.
  void expect(const std::vector<std::size_t>& positions) {
    positions_ = positions;
    // resize keeps the rows of the previous load, so each one must be overwritten before at() is
    // used.
    rows_.resize(positions.size());
  }
  // Takes an index into the expected positions, not a position.
  ResultLine& row_for(std::size_t index) { return rows_[index]; }

 private:
  std::vector<std::size_t> positions_;
  std::vector<ResultLine> rows_;  // reused from load to load
};

// A line's number is its position, so no order table is needed. The line count is taken once, when
// the object is made.
class SourceLines final : public LoadedRows {
 public:
  explicit SourceLines(file_model::TextBuffer& source) : source_(source), count_(source.metadata().lineCount) {}

  std::size_t size() const override { return count_; }
  std::optional<std::size_t> position_of(std::uint64_t line) const override {
    return line < count_ ? std::optional<std::size_t>(line) : std::nullopt;
  }
  // One direct read per run of consecutive lines.
  bool load(const std::vector<std::size_t>& positions) override {
    expect(positions);
    for (std::size_t begin = 0; begin < positions.size();) {
      // `end` is one past the run: positions 3, 4, 5 and 9 are read as [3, 6) and [9, 10).
      std::size_t end = begin + 1;
      while (end < positions.size() && positions[end] == positions[end - 1] + 1) ++end;
      auto lines = source_.read_lines_direct(LineNumber(positions[begin]), LineNumber(positions[end - 1] + 1));
      // A short read counts as failure, since the rows it missed would still hold an earlier
      // load's text.
      if (!lines.ok() || lines->size() != end - begin) return false;
      for (std::size_t k = 0; k < lines->size(); ++k) {
        row_for(begin + k) = ResultLine((*lines)[k].line_number, (*lines)[k].text);
      }
      begin = end;
    }
    return true;
  }

 private:
  file_model::TextBuffer& source_;
  std::size_t count_;
};

// Positions in a stable line-number order of rows given in another order.
class LineOrder {
 public:
  explicit LineOrder(std::vector<std::uint64_t> lines) : lines_(std::move(lines)) {
    // Rows already in order leave `order_` empty, which saves the second table and makes
    // given_index return the position itself.
    if (std::is_sorted(lines_.begin(), lines_.end())) return;
    order_.resize(lines_.size());
    std::iota(order_.begin(), order_.end(), std::size_t{0});
    std::stable_sort(order_.begin(), order_.end(), [&](std::size_t a, std::size_t b) { return lines_[a] < lines_[b]; });
    std::vector<std::uint64_t> sorted(lines_.size());
    for (std::size_t p = 0; p < order_.size(); ++p) sorted[p] = lines_[order_[p]];
    lines_ = std::move(sorted);
  }

  std::size_t size() const { return lines_.size(); }
  std::optional<std::size_t> position_of(std::uint64_t line) const {
    const auto after = std::upper_bound(lines_.begin(), lines_.end(), line);
    // The first test must come first: when every number is greater there is no element before
    // `after`.
    if (after == lines_.begin() || *(after - 1) != line) return std::nullopt;
    return static_cast<std::size_t>(after - lines_.begin()) - 1;
  }
  // The index of the row at a position in the order the rows were given.
  std::size_t given_index(std::size_t position) const { return order_.empty() ? position : order_[position]; }

 private:
  std::vector<std::uint64_t> lines_;  // in line-number order
  std::vector<std::size_t> order_;    // given index by position; empty when the rows came in order
};

// Copies only the line numbers. Since the order is built once, the rows must not change while this
// is in use.
class RowsInMemory final : public ContextLines::Candidates {
 public:
  explicit RowsInMemory(const std::vector<ResultLine>& rows) : rows_(rows), order_(line_numbers(rows)) {}

  std::size_t size() const override { return order_.size(); }
  std::optional<std::size_t> position_of(std::uint64_t line) const override { return order_.position_of(line); }
  // The rows are already in memory, so at() works for every position without a load.
  bool load(const std::vector<std::size_t>&) override { return true; }
  const ResultLine& at(std::size_t position) const override { return rows_[order_.given_index(position)]; }

 private:
  static std::vector<std::uint64_t> line_numbers(const std::vector<ResultLine>& rows) {
    std::vector<std::uint64_t> lines(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) lines[i] = rows[i].line_number().value;
    return lines;
  }

  const std::vector<ResultLine>& rows_;
  LineOrder order_;
};

// A spilled set's line numbers are held (8 bytes a row, 16 when out of order); texts are read
// through the row index as neighbours need them.
class RowsOnDisk final : public LoadedRows {
 public:
  // `lines` must follow the order of the rows in the file, because given_index is used as the row
  // number there.
  RowsOnDisk(const disk_results::DiskResults& handle, std::vector<std::uint64_t> lines)
      : handle_(handle), order_(std::move(lines)) {}

  std::size_t size() const override { return order_.size(); }
  std::optional<std::size_t> position_of(std::uint64_t line) const override { return order_.position_of(line); }
  bool load(const std::vector<std::size_t>& positions) override {
    expect(positions);
    // Read in file order, each row filled in where its position put it.
    std::vector<std::pair<std::size_t, std::size_t>> wanted;  // (row in the file, index among positions)
    wanted.reserve(positions.size());
    for (std::size_t k = 0; k < positions.size(); ++k) wanted.emplace_back(order_.given_index(positions[k]), k);
    // Sorting by file row keeps the way back in the second member: if positions 0 and 1 lie in
    // file rows 5 and 2, the pairs become (2, 1) and (5, 0), and row 2 fills index 1.
    std::sort(wanted.begin(), wanted.end());
    std::vector<std::size_t> file_rows(wanted.size());
    for (std::size_t k = 0; k < wanted.size(); ++k) file_rows[k] = wanted[k].first;
    std::size_t next = 0;
    std::size_t filled = 0;
    const Status read = disk_results::read_row_texts(
        handle_.jsonl_path, handle_.index_path, file_rows, [&](std::uint64_t number, std::string_view text) {
          while (next < wanted.size() && wanted[next].first < number) ++next;
          // A row that is not wanted is passed over without an error.
          if (next == wanted.size() || wanted[next].first != number) return success();
          ++filled;
          return model::parse_result_line_head(text, row_for(wanted[next++].second));
        });
    // The count catches rows that were never delivered, which would otherwise show text left from
    // an earlier load.
    return read.ok() && filled == wanted.size();
  }

 private:
  const disk_results::DiskResults& handle_;
  LineOrder order_;
};

// Passes on only the number and the displayed text; the captures of the source row stay behind.
ResultLine context_row(const ResultLine& source) {
  return ResultLine::unchanged_line(source.line_number(), source.display_text());
}

// Where one result's neighbours lie among the candidate positions: [before, at) and (at, after);
// none by default.
struct Neighbourhood {
  std::size_t before = 0;
  std::size_t at = 0;
  // One past `at`, so that by default both ranges are empty and `after - before` is 1, the result
  // alone.
  std::size_t after = 1;
};

}  // namespace

ContextLines::ContextLines(std::unique_ptr<Candidates> candidates, const model::NodeContext& context)
    : candidates_(std::move(candidates)), context_(context) {}
ContextLines::ContextLines(ContextLines&&) noexcept = default;
ContextLines& ContextLines::operator=(ContextLines&&) noexcept = default;
ContextLines::~ContextLines() = default;

ContextLines ContextLines::among_source_lines(file_model::TextBuffer& source, const model::NodeContext& context) {
  return ContextLines(std::make_unique<SourceLines>(source), context);
}

ContextLines ContextLines::among_rows(const std::vector<ResultLine>& rows, const model::NodeContext& context) {
  return ContextLines(std::make_unique<RowsInMemory>(rows), context);
}

ContextLines ContextLines::among_spilled_rows(const disk_results::DiskResults& handle,
                                              const model::NodeContext& context) {
  std::vector<std::uint64_t> lines;
  lines.reserve(handle.row_count);
  const Status read = RowSource::spilled_texts(handle).for_each_block([&](std::span<const ResultLine> block) {
    for (const ResultLine& row : block) lines.push_back(row.line_number().value);
    return true;
  });
  // A partial list would give wrong neighbours, so it is dropped whole; with no candidates expand
  // returns the results unchanged.
  if (!read.ok()) lines.clear();
  return ContextLines(std::make_unique<RowsOnDisk>(handle, std::move(lines)), context);
}

std::size_t ContextLines::results_per_call() const {
  // Counts the result with its largest window: 2 lines before and 3 after make 6 rows. Widening
  // the first operand keeps the sum from wrapping in a narrower type.
  const std::size_t per_result = std::size_t{context_.lines_before} + context_.lines_after + 1;
  // At least 1, so that a window larger than a block still makes progress.
  return std::max<std::size_t>(1, kRowBlock / per_result);
}

std::vector<ResultLine> ContextLines::expand(std::span<ResultLine> results) {
  const std::size_t count = candidates_->size();
  // Moves the results out, so it may run only once and before the output loop has taken any of
  // them. Both uses return at once.
  const auto unchanged = [&] {
    return std::vector<ResultLine>(std::make_move_iterator(results.begin()), std::make_move_iterator(results.end()));
  };
  if (count == 0 || results.empty()) return unchanged();
  std::vector<Neighbourhood> around(results.size());
  std::vector<std::size_t> needed;
  std::size_t emitted = 0;
  for (std::size_t r = 0; r < results.size(); ++r) {
    const auto p = candidates_->position_of(results[r].line_number().value);
    if (p) {
      // Clamped at both ends so the unsigned subtractions cannot wrap. With 10 candidates,
      // position 1, 3 lines before and 4 after, the range is [0, 6).
      around[r] = {*p - std::min<std::size_t>(*p, context_.lines_before), *p,
                   *p + 1 + std::min<std::size_t>(context_.lines_after, count - *p - 1)};
    }
    for (std::size_t k = around[r].before; k < around[r].after; ++k) {
      // The result supplies its own row, so its position is not loaded.
      if (k != around[r].at) needed.push_back(k);
    }
    emitted += context_.concatenate ? 1 : around[r].after - around[r].before;
  }
  // Windows of close results overlap, while load needs ascending, distinct positions. Results at 4
  // and 6 with one line each side need 3, 5, 5, 7, which becomes 3, 5, 7.
  std::sort(needed.begin(), needed.end());
  needed.erase(std::unique(needed.begin(), needed.end()), needed.end());
  if (!candidates_->load(needed)) return unchanged();

  const std::string separator = context_.separator.empty() ? " " : context_.separator;
  std::vector<ResultLine> out;
  out.reserve(emitted);
  for (std::size_t r = 0; r < results.size(); ++r) {
    ResultLine& result = results[r];
    const Neighbourhood& n = around[r];
    if (!context_.concatenate) {
      // Each result gets its full window, so a row between two close results appears once for each
      // of them.
      for (std::size_t k = n.before; k < n.at; ++k) out.push_back(context_row(candidates_->at(k)));
      out.push_back(std::move(result));
      for (std::size_t k = n.at + 1; k < n.after; ++k) out.push_back(context_row(candidates_->at(k)));
      continue;
    }
    // The views point into the candidates' rows and the result, and stay valid because nothing is
    // loaded or moved before the join.
    std::vector<std::string_view> parts;
    for (std::size_t k = n.before; k < n.at; ++k) parts.push_back(candidates_->at(k).display_text());
    parts.push_back(result.display_text());
    for (std::size_t k = n.at + 1; k < n.after; ++k) parts.push_back(candidates_->at(k).display_text());
    ResultLine::Parts joined;
    joined.line_number = result.line_number();
    // Texts "a", "b" and "c" with the separator "-" become "a-b-c".
    joined.display_text = fmt::format("{}", fmt::join(parts, separator));
    joined.original_text = joined.display_text;
    // Captures come from the result alone; the neighbours add only text.
    joined.captures = result.captures();
    joined.scoped_captures = result.scoped_captures().copy();
    out.push_back(std::move(joined));
  }
  return out;
}

}  // namespace qv::regex_analysis::executor
