/*
 * Streams rows from a list, a node's rows, text lines or a spilled file to a callback, block by
 * block. `for_each_block` is the way in: without a narrowing it passes blocks straight on,
 * otherwise it filters them by line range and then by position. `within_lines` and `slice` return
 * copies of the source with that narrowing set, and its count is known up front so that `size`
 * needs no reading. A callback that returns false ends the reading with success, not an error.
 */
#include "regex_analysis/engine/row_source.h"

#include "regex_analysis/model/result_line_json.h"
#include "regex_analysis/model/spill_files.h"

#include <oneapi/tbb/parallel_for.h>

#include <algorithm>
#include <atomic>
#include <string>

namespace qv::regex_analysis::executor {
namespace {

using model::ResultLine;

// Lines read from the text source at a time.
constexpr std::uint64_t kLineBlock = 5000;

Status read_lines(file_model::TextBuffer& source, std::uint64_t first, std::uint64_t end, const RowBlockFn& take) {
  std::vector<ResultLine> rows;
  for (std::uint64_t start = first; start < end; start += kLineBlock) {
    const std::uint64_t stop = std::min(start + kLineBlock, end);
    QV_TRY_ASSIGN(auto lines, source.get_lines(LineNumber(start), LineNumber(stop)));
    QV_TRY_STATUS(file_model::require_whole_read(source, stop - start, lines.size()));
    // The same vector serves each block, so a callback must copy any row it wants to keep after it
    // returns.
    rows.clear();
    rows.reserve(lines.size());
    for (const auto& line : lines) rows.emplace_back(line.line_number, line.text);
    if (!take(rows)) break;
  }
  return success();
}

// Rows held as they are in one block; rows that show other rows made a block at a time, so that
// they are never all made at once.
Status read_node_rows(const model::ResultRows& rows, const RowBlockFn& take) {
  if (rows.empty()) return success();
  if (!rows.shows_other_rows()) {
    // The answer of `take` can be ignored, as there is no second block to hold back.
    take(rows.rows());
    return success();
  }
  std::vector<ResultLine> block;
  for (std::size_t start = 0; start < rows.size(); start += kRowBlock) {
    const std::size_t stop = std::min(start + kRowBlock, rows.size());
    block.clear();
    for (std::size_t i = start; i < stop; ++i) block.push_back(rows.row(i));
    if (!take(block)) break;
  }
  return success();
}

// The rows of one run of a spilled rows file, only their line numbers and display texts, parsed on
// all cores straight from the run's bytes; the rows are reused from run to run.
class SpilledBlock {
 public:
  // The run's rows, blank lines left out; the first failing line gives the error.
  Result<std::span<const ResultLine>> parse(std::uint64_t first_line, std::string_view run) {
    disk_results::split_lines(run, lines_);
    const std::size_t count = lines_.size();
    rows_.resize(count);
    // Rows are reused, so an entry may still hold a row of an earlier run. Only entries whose flag
    // is set during this parse count.
    kept_.assign(count, 0);
    // The value `count` stands for no failure, being one past the last index.
    std::atomic<std::size_t> first_failure{count};
    oneapi::tbb::parallel_for(oneapi::tbb::blocked_range<std::size_t>(0, count, 512),
                              [&](const oneapi::tbb::blocked_range<std::size_t>& range) {
                                for (std::size_t i = range.begin(); i < range.end(); ++i) {
                                  if (parse_line(first_line, i).ok()) continue;
                                  std::size_t seen = first_failure.load();
                                  // Lowers the shared index to the smallest failing one. A failed
                                  // exchange reloads `seen`, so the loop ends once another worker
                                  // has stored a smaller index: failures at 700 and 30 leave 30 in
                                  // either order.
                                  while (i < seen && !first_failure.compare_exchange_weak(seen, i)) {
                                  }
                                }
                              });
    // Workers record only the index, so the line is parsed once more to get its error message.
    if (const std::size_t failed = first_failure.load(); failed < count) {
      return std::move(parse_line(first_line, failed)).take_error();
    }
    std::size_t kept = 0;
    for (std::size_t i = 0; i < count; ++i) {
      if (!kept_[i]) continue;
      // Closes the gaps left by blank lines while keeping the order: with flags 1, 0, 1 the third
      // row moves to index 1 and two rows are returned. A row already in place is not moved onto
      // itself.
      if (kept != i) rows_[kept] = std::move(rows_[i]);
      ++kept;
    }
    return std::span<const ResultLine>(rows_.data(), kept);
  }

 private:
  Status parse_line(std::uint64_t first_line, std::size_t i) {
    const std::uint64_t line = first_line + i;
    QV_TRY_ASSIGN(const std::string_view text, disk_results::row_text_of_line(lines_[i], line));
    // A blank line succeeds with its flag still 0, which is what leaves it out.
    if (text.empty()) return success();
    if (Status parsed = model::parse_result_line_head(text, rows_[i]); !parsed.ok()) {
      return errorf("JSON parse (line {}): {}", line, parsed.error());
    }
    kept_[i] = 1;
    return success();
  }

  std::vector<std::string_view> lines_;
  std::vector<ResultLine> rows_;
  // One byte per row, since workers set neighbouring flags at the same time; the packed bits of a
  // vector<bool> would share bytes between them.
  std::vector<unsigned char> kept_;
};

bool in_range(const model::NodeRange& range, LineNumber row_line) {
  const std::uint64_t line = row_line.value;
  return !(range.start_line && line < *range.start_line) && !(range.end_line && line > *range.end_line);
}

Status read_spilled(const std::filesystem::path& rows_path, const RowBlockFn& take) {
  SpilledBlock block;
  bool stopped = false;
  Status read =
      disk_results::read_line_runs(rows_path, kRowBlock, [&](std::uint64_t first_line, std::string_view run) -> Status {
        QV_TRY_ASSIGN(const std::span<const ResultLine> rows, block.parse(first_line, run));
        // A run of blank lines only is not handed over, and the reading goes on.
        stopped = !rows.empty() && !take(rows);
        // Ends the file's reading early; told apart from a failure by `stopped`.
        return stopped ? error("stopped") : success();
      });
  if (stopped) return success();
  return read;
}

}  // namespace

RowSource RowSource::lines(file_model::TextBuffer& source, std::uint64_t first, std::uint64_t end) {
  // An end before the first line becomes an empty span, which keeps `end - first` from wrapping in
  // `whole_size`.
  return RowSource(Lines{&source, first, std::max(first, end)});
}

LineSpan lines_of_range(std::uint64_t line_count, std::optional<std::uint64_t> start_line,
                        std::optional<std::uint64_t> end_line) {
  const std::uint64_t first = start_line.value_or(0) > 0 ? *start_line - 1 : 0;
  return {first, std::max(first, std::min(end_line.value_or(line_count), line_count))};
}

RowSource RowSource::spilled_texts(const disk_results::DiskResults& handle) {
  return RowSource(Spilled{handle.jsonl_path, handle.row_count});
}

Result<RowSource> RowSource::within_lines(const model::NodeRange& range) const {
  std::size_t count = 0;
  // Counts over the whole source and then replaces any earlier narrowing, so a range has to be
  // applied before a slice, not after it.
  Status read = for_each_whole_block([&](std::span<const ResultLine> block) {
    for (const ResultLine& row : block) count += in_range(range, row.line_number()) ? 1 : 0;
    return true;
  });
  if (!read.ok() && !read_failure_means_no_rows()) return std::move(read).take_error();
  RowSource narrowed = *this;
  // When a spilled file fails midway, the rows counted so far are dropped and the count is 0.
  narrowed.narrowing_ = Narrowing{range, 0, read.ok() ? count : 0};
  return narrowed;
}

RowSource RowSource::slice(std::optional<RowSpan> span) const {
  RowSource sliced = *this;
  // Starts from the present narrowing, or from all rows, so that slices add up. Of 10 rows, {3, 6}
  // keeps 4 from position 3; then {1, 2} keeps 2 from position 4.
  Narrowing& kept = sliced.narrowing_.emplace(narrowing_.value_or(Narrowing{std::nullopt, 0, whole_size()}));
  const std::size_t first = span ? std::min(span->first, kept.count) : kept.count;
  kept.first += first;
  kept.count = !span || span->last < first ? 0 : std::min(kept.count - first, span->last - first + 1);
  return sliced;
}

std::size_t RowSource::size() const { return narrowing_ ? narrowing_->count : whole_size(); }

Status RowSource::for_each_block(const RowBlockFn& take) const {
  if (!narrowing_) return for_each_whole_block(take);
  const Narrowing& kept = *narrowing_;
  // Nothing is read for an empty selection, so a source that can't be read gives no error here.
  if (kept.count == 0) return success();
  // Kept rows are copied into rows reused from block to block, so their buffers are too.
  std::vector<ResultLine> block_kept;
  std::size_t position = 0;  // among the rows within the range
  const std::size_t end = kept.first + kept.count;
  return for_each_whole_block([&](std::span<const ResultLine> block) {
    std::size_t n = 0;
    for (const ResultLine& row : block) {
      // Rows outside the range don't advance `position`, which counts only rows that the range
      // lets through.
      if (kept.range && !in_range(*kept.range, row.line_number())) continue;
      if (position >= kept.first) {
        if (n == block_kept.size()) block_kept.emplace_back();
        block_kept[n++] = row;
      }
      if (++position == end) break;
    }
    if (n > 0 && !take(std::span<const ResultLine>(block_kept.data(), n))) return false;
    // Ends the reading once the last kept position has passed, sparing the rest of a long source.
    return position < end;
  });
}

const model::ResultRows* RowSource::whole_node_rows() const {
  const auto* rows = std::get_if<const model::ResultRows*>(&from_);
  return rows && !narrowing_ ? *rows : nullptr;
}

std::size_t RowSource::whole_size() const {
  if (const auto* rows = std::get_if<std::span<const ResultLine>>(&from_)) return rows->size();
  if (const auto* rows = std::get_if<const model::ResultRows*>(&from_)) return (*rows)->size();
  if (const auto* lines = std::get_if<Lines>(&from_)) return lines->end - lines->first;
  return std::get<Spilled>(from_).row_count;
}

Status RowSource::for_each_whole_block(const RowBlockFn& take) const {
  if (const auto* rows = std::get_if<std::span<const ResultLine>>(&from_)) {
    if (!rows->empty()) take(*rows);
    return success();
  }
  if (const auto* rows = std::get_if<const model::ResultRows*>(&from_)) return read_node_rows(**rows, take);
  if (const auto* lines = std::get_if<Lines>(&from_)) return read_lines(*lines->source, lines->first, lines->end, take);
  return read_spilled(std::get<Spilled>(from_).rows_path, take);
}

Result<std::vector<ResultLine>> collect_rows(const RowSource& source) {
  std::vector<ResultLine> kept;
  kept.reserve(source.size());
  Status read = source.for_each_block([&](std::span<const ResultLine> block) {
    kept.insert(kept.end(), block.begin(), block.end());
    return true;
  });
  if (read.ok()) return kept;
  // Rows gathered before a spilled file failed are discarded, so the list is never a partial one.
  if (source.read_failure_means_no_rows()) return std::vector<ResultLine>{};
  return std::move(read).take_error();
}

}  // namespace qv::regex_analysis::executor
