#include "regex_analysis/model/spill_store.h"

#include "regex_analysis/model/capture_widths.h"
#include "regex_analysis/model/result_line_json.h"

#include <oneapi/tbb/parallel_for.h>
#include <oneapi/tbb/task_arena.h>

#include <algorithm>
#include <limits>
#include <optional>

namespace qv::regex_analysis::disk_results {
namespace {

template <typename RowsFrom>
Result<std::vector<model::ResultLine>> collect_rows(size_t expected, const char* what, RowsFrom rows_from) {
  std::vector<model::ResultLine> rows;
  rows.reserve(expected);
  QV_TRY_STATUS(rows_from([&](uint64_t number, std::string_view text) -> Status {
    auto row = model::parse_result_line(text);
    if (!row) return errorf("JSON parse ({} {}): {}", what, number, row.error());
    rows.push_back(std::move(row).value());
    return success();
  }));
  return rows;
}

// Rows formatted at once (bounding the memory a large write holds), and per task.
constexpr size_t kFormatBatchRows = 65'536;
constexpr size_t kFormatSliceRows = 256;

}  // namespace

struct ResultsWriter::State {
  // One task's rows as JSON, one after the other, with where each ends.
  struct FormattedSlice {
    std::string json;
    std::vector<size_t> row_ends;
    model::CaptureWidths widest;
  };

  RowFileWriter files;
  fs::path rows_path;
  fs::path index_path;
  model::CaptureWidths widest;
  std::vector<FormattedSlice> slices;  // kept from batch to batch for their buffers
};

ResultsWriter::ResultsWriter(std::unique_ptr<State> state) : state_(std::move(state)) {}
ResultsWriter::ResultsWriter(ResultsWriter&&) noexcept = default;
ResultsWriter& ResultsWriter::operator=(ResultsWriter&&) noexcept = default;
ResultsWriter::~ResultsWriter() = default;

Result<ResultsWriter> ResultsWriter::create(const fs::path& rows_path, const fs::path& index_path) {
  QV_TRY_ASSIGN(RowFileWriter files, RowFileWriter::create(rows_path, index_path));
  return ResultsWriter(std::make_unique<State>(State{std::move(files), rows_path, index_path, {}, {}}));
}

Status ResultsWriter::add(std::span<const model::ResultLine> rows) {
  for (size_t batch = 0; batch < rows.size(); batch += kFormatBatchRows) {
    QV_TRY_STATUS(add_batch(rows.subspan(batch, std::min(kFormatBatchRows, rows.size() - batch))));
  }
  return success();
}

// Turning rows into JSON is most of a spill's work: the slices of a batch are formatted in
// parallel, then written in order.
Status ResultsWriter::add_batch(std::span<const model::ResultLine> rows) {
  std::vector<State::FormattedSlice>& slices = state_->slices;
  slices.resize((rows.size() + kFormatSliceRows - 1) / kFormatSliceRows);
  // Isolated: a thread waiting here must not take up other work of the search that called it.
  oneapi::tbb::this_task_arena::isolate([&] {
    oneapi::tbb::parallel_for(size_t{0}, slices.size(), [&](size_t s) {
      State::FormattedSlice& slice = slices[s];
      slice.json.clear();
      slice.row_ends.clear();
      slice.widest = {};
      for (const model::ResultLine& row :
           rows.subspan(s * kFormatSliceRows, std::min(kFormatSliceRows, rows.size() - s * kFormatSliceRows))) {
        model::append_result_line_json(slice.json, row);
        slice.row_ends.push_back(slice.json.size());
        slice.widest.add(row);
      }
    });
  });
  for (const State::FormattedSlice& slice : slices) {
    size_t start = 0;
    for (const size_t end : slice.row_ends) {
      QV_TRY_STATUS(state_->files.append(std::string_view(slice.json).substr(start, end - start)));
      start = end;
    }
    state_->widest.add_later(slice.widest);
  }
  return success();
}

uint64_t ResultsWriter::rows_written() const { return state_->files.rows_written(); }

Result<std::pair<DiskResults, WidestCaptures>> ResultsWriter::commit() {
  QV_TRY_STATUS(state_->files.commit());
  DiskResults handle;
  handle.jsonl_path = state_->rows_path;
  handle.index_path = state_->index_path;
  handle.row_count = state_->files.rows_written();
  return std::pair(std::move(handle), std::move(state_->widest).take());
}

Result<std::pair<DiskResults, WidestCaptures>> write_results(std::span<const model::ResultLine> rows,
                                                             const fs::path& rows_path, const fs::path& index_path) {
  QV_TRY_ASSIGN(ResultsWriter writer, ResultsWriter::create(rows_path, index_path));
  QV_TRY_STATUS(writer.add(rows));
  return writer.commit();
}

Result<std::vector<model::ResultLine>> read_rows(const fs::path& rows_path, const fs::path& index_path,
                                                 const std::vector<size_t>& row_numbers) {
  return collect_rows(row_numbers.size(), "row", [&](const RowTextSink& sink) {
    return read_row_texts(rows_path, index_path, row_numbers, sink);
  });
}

Result<std::vector<model::ResultLine>> load_fully(const fs::path& rows_path) {
  return collect_rows(0, "line", [&](const RowTextSink& sink) { return read_all_row_texts(rows_path, sink); });
}

void delete_files(const DiskResults& handle) { delete_row_files(handle.jsonl_path, handle.index_path); }

std::vector<size_t> view_indices_for_range(const DiskResults& handle, size_t offset, size_t limit) {
  const size_t length = handle.view_order ? handle.view_order->size() : handle.row_count;
  const size_t start = std::min(offset, length);
  const size_t end = std::min(limit > length - start ? length : start + limit, length);
  if (handle.view_order) {
    return std::vector<size_t>(handle.view_order->begin() + static_cast<ptrdiff_t>(start),
                               handle.view_order->begin() + static_cast<ptrdiff_t>(end));
  }
  std::vector<size_t> numbers(end - start);
  for (size_t i = 0; i < numbers.size(); ++i) numbers[i] = start + i;
  return numbers;
}

}  // namespace qv::regex_analysis::disk_results
