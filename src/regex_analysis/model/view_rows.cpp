#include "regex_analysis/model/view_rows.h"

#include "fs/path_display.h"
#include "regex_analysis/model/result_line_json.h"
#include "regex_analysis/model/spill_files.h"
#include "regex_analysis/model/table_view_order.h"

#include <oneapi/tbb/global_control.h>
#include <oneapi/tbb/parallel_pipeline.h>

#include <algorithm>
#include <atomic>
#include <string>

namespace qv::regex_analysis::model {
namespace {

// Parses each row text read from a spill file and hands the row on, after telling `numbered`
// (when given) the number it was read at.
disk_results::RowTextSink parsing_sink(RowVisitor visit, std::function<void(uint64_t)> numbered = {}) {
  return [visit = std::move(visit), numbered = std::move(numbered)](uint64_t number, std::string_view text) -> Status {
    if (numbered) numbered(number);
    auto row = parse_result_line(text);
    if (!row) return errorf("JSON parse (row {}): {}", number, row.error());
    visit(*row);
    return success();
  };
}

// Rows in memory a visit loads ahead of the one it visits: enough to cover the time a block
// takes to arrive from memory at a row's work of a few nanoseconds.
constexpr size_t kPrefetchedAhead = 8;

// View positions a formatting task takes at a time from memory.
constexpr size_t kFormatRunRows = 1024;

// A stretch of the view that one task formats, and what it made; pieces are used again in turn,
// so their buffers are allocated once per export.
struct FormatPiece {
  size_t first = 0;  // rows in memory: the view positions first, first + 1, ... first + positions - 1
  size_t positions = 0;
  std::vector<size_t> row_numbers;  // spilled rows in view order: those of the stretch's positions
  std::string lines;                // spilled rows in file order: whole lines of the rows file
  uint64_t first_line = 0;
  std::vector<std::string_view> split;
  std::string text;
  size_t rows = 0;  // rows of the view the text stands for
  Status failure = success();
};

// Runs `fill` (in order: false at the end), `work` (on several threads) and delivery (in order)
// over pieces, as many in flight as keep every thread oneTBB may use busy while one is delivered.
// The first failure of `fill` or `work` ends the run and is returned.
template <typename Fill, typename Work>
Status format_in_pieces(const Fill& fill, const Work& work, const FormattedRows& deliver) {
  const size_t tokens =
      2 * oneapi::tbb::global_control::active_value(oneapi::tbb::global_control::max_allowed_parallelism);
  std::vector<FormatPiece> pieces(tokens);
  size_t filled = 0;
  std::atomic<bool> failed = false;
  Status failure = success();
  const auto take = [&](oneapi::tbb::flow_control& control) -> FormatPiece* {
    // At most `tokens` pieces live: the one filled `tokens` pieces ago is delivered already.
    FormatPiece& piece = pieces[filled % tokens];
    piece.text.clear();
    piece.rows = 0;
    piece.failure = success();
    if (failed.load(std::memory_order_relaxed) || !fill(piece)) {
      control.stop();
      return nullptr;
    }
    ++filled;
    return &piece;
  };
  const auto format = [&](FormatPiece* piece) {
    if (piece->failure.ok()) piece->failure = work(*piece);
    return piece;
  };
  const auto hand_on = [&](FormatPiece* piece) {
    if (!failure.ok()) return;
    if (!piece->failure.ok()) {
      failure = std::move(piece->failure);
      failed.store(true, std::memory_order_relaxed);
      return;
    }
    deliver(piece->text, piece->rows);
  };
  using oneapi::tbb::filter_mode;
  oneapi::tbb::parallel_pipeline(
      tokens, oneapi::tbb::make_filter<void, FormatPiece*>(filter_mode::serial_in_order, take) &
                  oneapi::tbb::make_filter<FormatPiece*, FormatPiece*>(filter_mode::parallel, format) &
                  oneapi::tbb::make_filter<FormatPiece*, void>(filter_mode::serial_in_order, hand_on));
  return failure;
}

}  // namespace

ViewRows::ViewRows(const RegexNode& node)
    : node_(node),
      memory_order_(node.disk_results ? nullptr : table_view_order(node)),
      spilled_order_(node.disk_results && node.disk_results->view_order ? &*node.disk_results->view_order : nullptr) {}

Status ViewRows::named_failure(Status read) const {
  if (read.ok() || !node_.disk_results) return read;
  return errorf("Could not read the rows of node '{}' from {}: {}", node_.id,
                path_display::display(node_.disk_results->jsonl_path), read.error());
}

size_t ViewRows::size() const {
  if (memory_order_) return memory_order_->size();
  return spilled_order_ ? spilled_order_->size() : node_.disk_results->row_count;
}

size_t ViewRows::spilled_row_number(size_t position) const {
  return spilled_order_ ? (*spilled_order_)[position] : position;
}

Status ViewRows::visit_spilled(const std::vector<size_t>& row_numbers, const RowVisitor& visit) const {
  const disk_results::DiskResults& handle = *node_.disk_results;
  return disk_results::read_row_texts(handle.jsonl_path, handle.index_path, row_numbers, parsing_sink(visit));
}

Status ViewRows::for_each_at(const std::vector<size_t>& positions, const RowVisitor& visit) const {
  const size_t shown = size();
  if (memory_order_) {
    for (const size_t position : positions) {
      if (position < shown && (*memory_order_)[position] < node_.results.size()) {
        visit(node_.results[(*memory_order_)[position]]);
      }
    }
    return success();
  }
  std::vector<size_t> page;
  for (size_t start = 0; start < positions.size(); start += kPageRows) {
    page.clear();
    const size_t end = std::min(positions.size(), start + kPageRows);
    for (size_t k = start; k < end; ++k) {
      if (positions[k] >= shown) continue;
      // A view order naming rows the files do not hold passes over them.
      if (const size_t number = spilled_row_number(positions[k]); number < node_.disk_results->row_count) {
        page.push_back(number);
      }
    }
    QV_TRY_STATUS(visit_spilled(page, visit));
  }
  return success();
}

Status ViewRows::format_each(const RowFormatter& format, const FormattedRows& deliver,
                             const StoredRowFormatter& stored) const {
  const size_t shown = size();
  size_t next = 0;  // the first view position not yet taken
  if (memory_order_) {
    const std::vector<size_t>& order = *memory_order_;
    return format_in_pieces(
        [&](FormatPiece& piece) {
          piece.first = next;
          piece.positions = std::min(kFormatRunRows, shown - next);
          next += piece.positions;
          return piece.positions > 0;
        },
        [&](FormatPiece& piece) {
          for (size_t position = piece.first; position < piece.first + piece.positions; ++position) {
            if (order[position] < node_.results.size()) format(node_.results[order[position]], piece.text);
          }
          piece.rows = piece.positions;
          return success();
        },
        deliver);
  }
  const disk_results::DiskResults& handle = *node_.disk_results;
  const auto format_text = [&format, &stored](FormatPiece& piece, uint64_t number, std::string_view text) -> Status {
    ++piece.rows;
    if (stored && stored(text, piece.text)) return success();
    auto row = parse_result_line(text);
    if (!row) return errorf("JSON parse (row {}): {}", number, row.error());
    format(*row, piece.text);
    return success();
  };
  if (spilled_order_) {
    return format_in_pieces(
        [&](FormatPiece& piece) {
          piece.row_numbers.clear();
          const size_t end = std::min(shown, next + kPageRows);
          for (; next < end; ++next) {
            if ((*spilled_order_)[next] < handle.row_count) piece.row_numbers.push_back((*spilled_order_)[next]);
          }
          return !piece.row_numbers.empty() || next < shown;
        },
        [&](FormatPiece& piece) {
          return disk_results::read_row_texts(
              handle.jsonl_path, handle.index_path, piece.row_numbers,
              [&](uint64_t number, std::string_view text) { return format_text(piece, number, text); });
        },
        deliver);
  }
  auto blocks = disk_results::LineBlockReader::open(handle.jsonl_path);
  if (!blocks) return std::move(blocks).take_error();
  return format_in_pieces(
      [&](FormatPiece& piece) {
        piece.failure = blocks->next(piece.lines, piece.first_line);
        return !piece.lines.empty() || !piece.failure.ok();
      },
      [&](FormatPiece& piece) -> Status {
        disk_results::split_lines(piece.lines, piece.split);
        for (size_t i = 0; i < piece.split.size(); ++i) {
          const uint64_t line = piece.first_line + i;
          QV_TRY_ASSIGN(const std::string_view text, disk_results::row_text_of_line(piece.split[i], line));
          if (!text.empty()) QV_TRY_STATUS(format_text(piece, line, text));
        }
        return success();
      },
      deliver);
}

Status ViewRows::for_each(const RowVisitor& visit) const {
  return for_each_positioned([&visit](size_t, const ResultLine& row) { visit(row); });
}

Status ViewRows::for_each_positioned(const PositionedRowVisitor& visit) const {
  if (memory_order_) {
    const std::vector<ResultLine>& rows = node_.results.rows();
    const std::vector<size_t>& order = *memory_order_;
    for (size_t position = 0; position < order.size(); ++position) {
      if (position + kPrefetchedAhead < order.size() && order[position + kPrefetchedAhead] < rows.size())
        rows[order[position + kPrefetchedAhead]].prefetch();
      if (order[position] < rows.size()) visit(position, rows[order[position]]);
    }
    return success();
  }
  if (!spilled_order_) return for_each_stored_positioned(visit, {});
  std::vector<size_t> numbers;
  std::vector<size_t> positions;
  for (size_t start = 0; start < spilled_order_->size(); start += kPageRows) {
    numbers.clear();
    positions.clear();
    for (size_t position = start; position < std::min(spilled_order_->size(), start + kPageRows); ++position) {
      if ((*spilled_order_)[position] < node_.disk_results->row_count) {
        numbers.push_back((*spilled_order_)[position]);
        positions.push_back(position);
      }
    }
    // Rows come back in page order, missing ones left out: the next entry holding the row's
    // number is its place.
    size_t next = 0;
    QV_TRY_STATUS(
        disk_results::read_row_texts(node_.disk_results->jsonl_path, node_.disk_results->index_path, numbers,
                                     parsing_sink([&](const ResultLine& row) { visit(positions[next++], row); },
                                                  [&](uint64_t number) {
                                                    while (next < numbers.size() && numbers[next] != number) ++next;
                                                  })));
  }
  return success();
}

std::optional<ResultLine> ViewRows::stored_row(size_t index) const {
  if (memory_order_) return index < node_.results.size() ? std::optional(node_.results[index]) : std::nullopt;
  std::optional<ResultLine> row;
  if (index >= node_.disk_results->row_count) return row;
  (void)visit_spilled({index}, [&](const ResultLine& read) { row = read; });
  return row;
}

Status ViewRows::for_each_stored(const RowVisitor& visit, const std::function<bool()>& more) const {
  return for_each_stored_positioned([&visit](size_t, const ResultLine& row) { visit(row); }, more);
}

Status ViewRows::for_each_stored_positioned(const PositionedRowVisitor& visit,
                                            const std::function<bool()>& more) const {
  if (memory_order_) {
    for (size_t i = 0; i < node_.results.size(); ++i) {
      if (more && !more()) break;
      visit(i, node_.results[i]);
    }
    return success();
  }
  // The rows file is read straight through; a read that is not wanted further ends at once.
  uint64_t line = 0;
  const disk_results::RowTextSink sink =
      parsing_sink([&](const ResultLine& row) { visit(line, row); }, [&](uint64_t number) { line = number; });
  Status read = disk_results::read_all_row_texts(node_.disk_results->jsonl_path,
                                                 [&](uint64_t number, std::string_view text) -> Status {
                                                   if (more && !more()) return error(ErrorKind::Stopped, "");
                                                   return sink(number, text);
                                                 });
  if (!read.ok() && read.error_kind() == ErrorKind::Stopped) return success();
  return read;
}

ExpandedColumns expand_table_columns(const std::vector<TableColumnSpec>& columns, const ViewRows& rows) {
  ColumnExpander expander(columns);
  if (expander.wants_rows()) {
    // A row that cannot be read narrows nothing further: the columns found so far are shown.
    (void)rows.for_each_stored([&](const ResultLine& row) { expander.add(row); },
                               [&] { return expander.wants_rows(); });
  }
  return expander.finish();
}

}  // namespace qv::regex_analysis::model
