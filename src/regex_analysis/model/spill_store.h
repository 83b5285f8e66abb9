#pragma once
// Spilling a node's result rows to its two files and reading them back (file layout in
// spill_files.h). Rows are streamed through their compact JSON form one at a time.
#include "base/result.h"
#include "regex_analysis/model/disk_results.h"
#include "regex_analysis/model/result_line.h"
#include "regex_analysis/model/spill_files.h"

#include <cstddef>
#include <filesystem>
#include <map>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace qv::regex_analysis::disk_results {

// Capture key -> its widest text over the rows (the capture summary of capture_widths.h).
using WidestCaptures = std::map<std::string, std::string>;

Result<std::pair<DiskResults, WidestCaptures>> write_results(std::span<const model::ResultLine> rows,
                                                             const fs::path& rows_path, const fs::path& index_path);

// write_results piece by piece, for rows written while they are being made: the files appear
// under their names only at commit, so an earlier spill of the node stays readable until then.
// Rows are formatted and written behind the caller (spill_background_writer.h); a failure of the
// writing is reported by a later add or by the commit.
class ResultsWriter {
 public:
  static Result<ResultsWriter> create(const fs::path& rows_path, const fs::path& index_path);
  ResultsWriter(ResultsWriter&&) noexcept;
  ResultsWriter& operator=(ResultsWriter&&) noexcept;
  ~ResultsWriter();

  // The rows go after those added before.
  Status add(std::vector<model::ResultLine>&& rows);
  Result<std::pair<DiskResults, WidestCaptures>> commit();

 private:
  struct State;
  explicit ResultsWriter(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

// The rows with the given numbers, in the order given; rows past the end of the rows file are
// left out.
Result<std::vector<model::ResultLine>> read_rows(const fs::path& rows_path, const fs::path& index_path,
                                                 const std::vector<size_t>& row_numbers);

// Every row of a rows file in file order; the index and any view order are not used.
Result<std::vector<model::ResultLine>> load_fully(const fs::path& rows_path);

void delete_files(const DiskResults& handle);

// The row numbers of one page of the handle's view: its view order, or all rows in file order.
std::vector<size_t> view_indices_for_range(const DiskResults& handle, size_t offset, size_t limit);

}  // namespace qv::regex_analysis::disk_results
