#pragma once
// Spilling rows without holding up whoever hands them over: rows are turned into JSON by oneTBB
// tasks (a slice of rows each) and written to the row files in order by a thread of their own,
// which also formats what no task has taken yet. Handing over waits only when more rows than a
// bound are queued, and then formats queued slices itself while it waits.
#include "base/result.h"
#include "regex_analysis/model/capture_widths.h"
#include "regex_analysis/model/result_line.h"
#include "regex_analysis/model/spill_files.h"

#include <memory>
#include <span>
#include <vector>

namespace qv::regex_analysis::disk_results {

class BackgroundRowWriter {
 public:
  explicit BackgroundRowWriter(RowFileWriter files);
  BackgroundRowWriter(const BackgroundRowWriter&) = delete;
  BackgroundRowWriter& operator=(const BackgroundRowWriter&) = delete;
  // Abandoned before `finish`: what is queued is dropped, nothing more is written.
  ~BackgroundRowWriter();

  // Queues rows to be written after those queued before. Errors: the first failure of the
  // writing so far (the row files' texts, e.g. "JSONL write: {}").
  Status add(std::vector<model::ResultLine>&& rows);
  // The same for rows that the caller keeps unchanged until `finish` has returned.
  Status add_borrowed(std::span<const model::ResultLine> rows);

  struct Written {
    RowFileWriter files;
    model::CaptureWidths widest;  // over all rows written
  };
  // Waits until every queued row is written, then hands the row files over for their commit.
  // Errors as `add`. Nothing can be added after it.
  Result<Written> finish();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace qv::regex_analysis::disk_results
