#include "regex_analysis/model/view_rows.h"

#include "fs/path_display.h"
#include "regex_analysis/model/result_line_json.h"
#include "regex_analysis/model/spill_files.h"
#include "regex_analysis/model/table_view_order.h"

#include <oneapi/tbb/parallel_for.h>

#include <algorithm>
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

// Rows a formatting task takes at a time.
constexpr size_t kFormatRunRows = 512;

// The texts of runs of rows formatted in parallel, handed on in order.
class FormattedBatch {
 public:
  explicit FormattedBatch(size_t rows) : texts_((rows + kFormatRunRows - 1) / kFormatRunRows) {}

  // `format_run(run, out)` writes the rows of run `run` after `out`; a failure ends the batch
  // with the first failing run's error.
  template <typename FormatRun>
  Status run(size_t rows, const FormatRun& format_run, const FormattedRows& deliver) {
    std::vector<Status> failures(texts_.size(), success());
    oneapi::tbb::parallel_for(size_t{0}, texts_.size(), [&](size_t run) {
      texts_[run].clear();
      failures[run] = format_run(run, texts_[run]);
    });
    for (size_t run = 0; run < texts_.size(); ++run) {
      QV_TRY_STATUS(failures[run]);
      deliver(texts_[run], std::min(kFormatRunRows, rows - run * kFormatRunRows));
    }
    return success();
  }

 private:
  std::vector<std::string> texts_;
};

// Row texts read from a spill file and not yet formatted.
struct RowTexts {
  std::string bytes;
  std::vector<size_t> ends;
  std::vector<uint64_t> numbers;

  size_t size() const { return ends.size(); }
  std::string_view text(size_t i) const {
    const size_t start = i == 0 ? 0 : ends[i - 1];
    return std::string_view(bytes).substr(start, ends[i] - start);
  }
  void add(uint64_t number, std::string_view text) {
    bytes += text;
    ends.push_back(bytes.size());
    numbers.push_back(number);
  }
  void clear() {
    bytes.clear();
    ends.clear();
    numbers.clear();
  }
};

// Parses and formats the texts in parallel runs and hands them on.
Status format_texts(const RowTexts& texts, const RowFormatter& format, const FormattedRows& deliver) {
  FormattedBatch batch(texts.size());
  return batch.run(
      texts.size(),
      [&](size_t run, std::string& out) -> Status {
        for (size_t i = run * kFormatRunRows; i < std::min(texts.size(), (run + 1) * kFormatRunRows); ++i) {
          auto row = parse_result_line(texts.text(i));
          if (!row) return errorf("JSON parse (row {}): {}", texts.numbers[i], row.error());
          format(*row, out);
        }
        return success();
      },
      deliver);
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

Status ViewRows::format_each(const RowFormatter& format, const FormattedRows& deliver) const {
  if (memory_order_) {
    const std::vector<size_t>& order = *memory_order_;
    for (size_t start = 0; start < order.size(); start += kFormatBatchRows) {
      const size_t rows = std::min(kFormatBatchRows, order.size() - start);
      FormattedBatch batch(rows);
      QV_TRY_STATUS(batch.run(
          rows,
          [&](size_t run, std::string& out) {
            const size_t end = start + std::min(rows, (run + 1) * kFormatRunRows);
            for (size_t position = start + run * kFormatRunRows; position < end; ++position) {
              if (order[position] < node_.results.size()) format(node_.results[order[position]], out);
            }
            return success();
          },
          deliver));
    }
    return success();
  }
  RowTexts texts;
  const disk_results::RowTextSink collect = [&](uint64_t number, std::string_view text) -> Status {
    texts.add(number, text);
    if (texts.size() < kFormatBatchRows) return success();
    QV_TRY_STATUS(format_texts(texts, format, deliver));
    texts.clear();
    return success();
  };
  const disk_results::DiskResults& handle = *node_.disk_results;
  if (spilled_order_) {
    for (size_t start = 0; start < spilled_order_->size(); start += kPageRows) {
      std::vector<size_t> numbers;
      for (size_t position = start; position < std::min(spilled_order_->size(), start + kPageRows); ++position) {
        if ((*spilled_order_)[position] < handle.row_count) numbers.push_back((*spilled_order_)[position]);
      }
      QV_TRY_STATUS(disk_results::read_row_texts(handle.jsonl_path, handle.index_path, numbers, collect));
    }
  } else {
    QV_TRY_STATUS(disk_results::read_all_row_texts(handle.jsonl_path, collect));
  }
  return texts.size() > 0 ? format_texts(texts, format, deliver) : success();
}

Status ViewRows::for_each(const RowVisitor& visit) const {
  return for_each_positioned([&visit](size_t, const ResultLine& row) { visit(row); });
}

Status ViewRows::for_each_positioned(const PositionedRowVisitor& visit) const {
  if (memory_order_) {
    for (size_t position = 0; position < memory_order_->size(); ++position) {
      const size_t index = (*memory_order_)[position];
      if (index < node_.results.size()) visit(position, node_.results[index]);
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
  static constexpr std::string_view kEnough = "enough rows";
  uint64_t line = 0;
  const disk_results::RowTextSink sink =
      parsing_sink([&](const ResultLine& row) { visit(line, row); }, [&](uint64_t number) { line = number; });
  Status read = disk_results::read_all_row_texts(node_.disk_results->jsonl_path,
                                                 [&](uint64_t number, std::string_view text) -> Status {
                                                   if (more && !more()) return error(std::string(kEnough));
                                                   return sink(number, text);
                                                 });
  if (!read.ok() && read.error() == kEnough) return success();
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
