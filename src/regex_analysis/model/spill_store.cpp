/*
 * Saves result rows to a pair of files and loads them back as ResultLine values. Both ways of
 * writing, the streamed ResultsWriter and the one-call write_results, hand rows to a
 * BackgroundRowWriter and end in commit_rows, which returns the handle and the widest captures.
 * Both ways of loading go through collect_rows, which turns each row's text into a row.
 */
#include "regex_analysis/model/spill_store.h"

#include "regex_analysis/model/result_line_json.h"
#include "regex_analysis/model/spill_background_writer.h"

#include <algorithm>
#include <limits>
#include <optional>

namespace qv::regex_analysis::disk_results {
namespace {

// `rows_from` runs one of the file reads with the sink it is given. A row that does not parse
// stops the read, and its error replaces the whole result, so no partial list gets out. `expected`
// only sizes the reservation; `what` says in the error what the number counts.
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

// Waits for the rows to be written, then puts both files in place.
Result<std::pair<DiskResults, WidestCaptures>> commit_rows(BackgroundRowWriter& writer, const fs::path& rows_path,
                                                           const fs::path& index_path) {
  // The finish has to come first: it waits for the writing and returns its failure here, before
  // the commit could replace an earlier pair under the same names.
  QV_TRY_ASSIGN(BackgroundRowWriter::Written written, writer.finish());
  QV_TRY_STATUS(written.files.commit());
  DiskResults handle;
  handle.jsonl_path = rows_path;
  handle.index_path = index_path;
  handle.row_count = written.files.rows_written();
  return std::pair(std::move(handle), std::move(written.widest).take());
}

}  // namespace

// Keeps its own copies of the paths because RowFileWriter does not give its paths out and commit
// needs them for the handle.
struct ResultsWriter::State {
  State(RowFileWriter files, fs::path rows, fs::path index)
      : writer(std::move(files)), rows_path(std::move(rows)), index_path(std::move(index)) {}
  BackgroundRowWriter writer;
  fs::path rows_path;
  fs::path index_path;
};

ResultsWriter::ResultsWriter(std::unique_ptr<State> state) : state_(std::move(state)) {}
ResultsWriter::ResultsWriter(ResultsWriter&&) noexcept = default;
ResultsWriter& ResultsWriter::operator=(ResultsWriter&&) noexcept = default;
ResultsWriter::~ResultsWriter() = default;

Result<ResultsWriter> ResultsWriter::create(const fs::path& rows_path, const fs::path& index_path) {
  QV_TRY_ASSIGN(RowFileWriter files, RowFileWriter::create(rows_path, index_path));
  return ResultsWriter(std::make_unique<State>(std::move(files), rows_path, index_path));
}

Status ResultsWriter::add(std::vector<model::ResultLine>&& rows) { return state_->writer.add(std::move(rows)); }

Result<std::pair<DiskResults, WidestCaptures>> ResultsWriter::commit() {
  return commit_rows(state_->writer, state_->rows_path, state_->index_path);
}

Result<std::pair<DiskResults, WidestCaptures>> write_results(std::span<const model::ResultLine> rows,
                                                             const fs::path& rows_path, const fs::path& index_path) {
  QV_TRY_ASSIGN(RowFileWriter files, RowFileWriter::create(rows_path, index_path));
  BackgroundRowWriter writer(std::move(files));
  // The rows are lent, not moved, so the caller must leave them unchanged during the call;
  // commit_rows waits for the writer before a handle is returned.
  QV_TRY_STATUS(writer.add_borrowed(rows));
  return commit_rows(writer, rows_path, index_path);
}

// As missing rows are left out, the result can be shorter than `row_numbers`; entry i then need
// not belong to row_numbers[i].
Result<std::vector<model::ResultLine>> read_rows(const fs::path& rows_path, const fs::path& index_path,
                                                 const std::vector<size_t>& row_numbers) {
  return collect_rows(row_numbers.size(), "row", [&](const RowTextSink& sink) {
    return read_row_texts(rows_path, index_path, row_numbers, sink);
  });
}

Result<std::vector<model::ResultLine>> load_fully(const fs::path& rows_path) {
  // The row count is not known here, hence 0. A last line without its line feed is parsed too.
  return collect_rows(0, "line", [&](const RowTextSink& sink) { return read_all_row_texts(rows_path, sink); });
}

void delete_files(const DiskResults& handle) { delete_row_files(handle.jsonl_path, handle.index_path); }

std::vector<size_t> view_indices_for_range(const DiskResults& handle, size_t offset, size_t limit) {
  const size_t length = handle.view_order ? handle.view_order->size() : handle.row_count;
  const size_t start = std::min(offset, length);
  // Comparing `limit` with what is left avoids overflow in start + limit. With 10 rows, offset 8
  // and limit 5, 5 > 2 gives end 10 and rows 8 and 9; an offset of 12 is cut to 10 and gives an
  // empty page.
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
