#include "regex_analysis/model/spill_background_writer.h"

#include "regex_analysis/model/result_line_json.h"

#include <oneapi/tbb/task_group.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace qv::regex_analysis::disk_results {
// Named rather than anonymous: the writer's state, which has external linkage, holds these.
namespace background_rows {

// Rows formatted by one task; rows of a borrowed list queued at once; rows queued at most before
// handing over waits (what a spill holds beside the search: the rows and their JSON).
constexpr size_t kSliceRows = 256;
constexpr size_t kBorrowedBatchRows = 65'536;
constexpr size_t kMaxQueuedRows = 32'768;

// One slice's rows as JSON, one after the other, with where each ends.
struct FormattedSlice {
  std::string json;
  std::vector<size_t> row_ends;
  model::CaptureWidths widest;
};

enum class SliceOutcome { kNoneLeft, kFormatted, kBatchComplete };

// Rows handed over together, formatted slice by slice by whichever thread claims a slice first.
struct Batch {
  std::vector<model::ResultLine> owned;
  std::span<const model::ResultLine> rows;
  std::vector<FormattedSlice> slices;
  std::atomic<size_t> next_slice = 0;
  std::atomic<size_t> slices_done = 0;

  bool has_unclaimed_slice() const { return next_slice.load(std::memory_order_relaxed) < slices.size(); }
  bool formatted() const { return slices_done.load(std::memory_order_acquire) == slices.size(); }

  SliceOutcome format_next_slice() {
    const size_t s = next_slice.fetch_add(1, std::memory_order_relaxed);
    if (s >= slices.size()) return SliceOutcome::kNoneLeft;
    const auto slice_rows = rows.subspan(s * kSliceRows, std::min(kSliceRows, rows.size() - s * kSliceRows));
    FormattedSlice& slice = slices[s];
    size_t text_bytes = 0;
    for (const model::ResultLine& row : slice_rows) text_bytes += row.display_text().size();
    // The keys and a short capture or two beside the text: one allocation for nearly every slice.
    slice.json.reserve(text_bytes + slice_rows.size() * 128);
    slice.row_ends.reserve(slice_rows.size());
    for (const model::ResultLine& row : slice_rows) {
      model::append_result_line_json(slice.json, row);
      slice.row_ends.push_back(slice.json.size());
      slice.widest.add(row);
    }
    const bool last = slices_done.fetch_add(1, std::memory_order_acq_rel) + 1 == slices.size();
    return last ? SliceOutcome::kBatchComplete : SliceOutcome::kFormatted;
  }
};

std::shared_ptr<Batch> make_batch(std::vector<model::ResultLine> owned, std::span<const model::ResultLine> borrowed) {
  auto batch = std::make_shared<Batch>();
  batch->owned = std::move(owned);
  batch->rows = batch->owned.empty() ? borrowed : std::span<const model::ResultLine>(batch->owned);
  batch->slices.resize((batch->rows.size() + kSliceRows - 1) / kSliceRows);
  return batch;
}

}  // namespace background_rows

using background_rows::Batch;
using background_rows::make_batch;

struct BackgroundRowWriter::State {
  explicit State(RowFileWriter row_files) : files(std::move(row_files)), writer([this] { write_in_order(); }) {}
  State(const State&) = delete;
  State& operator=(const State&) = delete;

  ~State() {
    if (writer.joinable()) {
      {
        std::lock_guard lock(mutex);
        abandoned = true;
      }
      changed.notify_all();
      writer.join();
    }
    formatters.wait();
  }

  Status add(const std::shared_ptr<Batch>& batch) {
    {
      std::unique_lock lock(mutex);
      for (;;) {
        if (failure) return error(*failure);
        if (queued_rows < background_rows::kMaxQueuedRows) break;
        if (!help_format(lock)) changed.wait(lock);
      }
      queue.push_back(batch);
      queued_rows += batch->rows.size();
    }
    changed.notify_all();
    for (size_t s = 0; s < batch->slices.size(); ++s) {
      // A batch written already (its slices formatted by others) is not kept for its late tasks.
      formatters.run([this, weak = std::weak_ptr<Batch>(batch)] {
        if (const std::shared_ptr<Batch> held = weak.lock()) format_slice(*held);
      });
    }
    return success();
  }

  Result<Written> finish() {
    {
      std::lock_guard lock(mutex);
      closing = true;
    }
    changed.notify_all();
    writer.join();
    formatters.wait();
    if (failure) return error(*failure);
    return Written{std::move(files), std::move(widest)};
  }

 private:
  void format_slice(Batch& batch) {
    if (batch.format_next_slice() != background_rows::SliceOutcome::kBatchComplete) return;
    // Under the lock, so that the writer either sees the batch complete or is waiting already.
    { std::lock_guard lock(mutex); }
    changed.notify_all();
  }

  // Formats one unclaimed slice of a queued batch, with `lock` released meanwhile; false (the lock
  // held throughout) when every slice is claimed already.
  bool help_format(std::unique_lock<std::mutex>& lock) {
    const auto open = std::find_if(queue.begin(), queue.end(), [](const auto& b) { return b->has_unclaimed_slice(); });
    if (open == queue.end()) return false;
    const std::shared_ptr<Batch> batch = *open;
    lock.unlock();
    format_slice(*batch);
    lock.lock();
    return true;
  }

  // The oldest queued batch once it is formatted (formatting its slices meanwhile rather than
  // waiting for the tasks); none once the writing ends.
  std::shared_ptr<Batch> next_to_write() {
    std::unique_lock lock(mutex);
    for (;;) {
      if (abandoned || failure) return nullptr;
      if (queue.empty()) {
        if (closing) return nullptr;
        changed.wait(lock);
        continue;
      }
      std::shared_ptr<Batch> front = queue.front();
      if (front->formatted()) return front;
      lock.unlock();
      const bool helped = front->format_next_slice() != background_rows::SliceOutcome::kNoneLeft;
      lock.lock();
      if (!helped && !front->formatted()) changed.wait(lock);
    }
  }

  Status write(const Batch& batch) {
    for (const background_rows::FormattedSlice& slice : batch.slices) {
      size_t start = 0;
      for (const size_t end : slice.row_ends) {
        QV_TRY_STATUS(files.append(std::string_view(slice.json).substr(start, end - start)));
        start = end;
      }
      widest.add_later(slice.widest);
    }
    return success();
  }

  void write_in_order() {
    while (const std::shared_ptr<Batch> batch = next_to_write()) {
      Status written = write(*batch);
      {
        std::lock_guard lock(mutex);
        if (!written.ok()) failure = std::move(written).error();
        queue.pop_front();
        queued_rows -= batch->rows.size();
      }
      changed.notify_all();
    }
  }

  RowFileWriter files;          // the writer thread's until `finish`
  model::CaptureWidths widest;  // likewise
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<std::shared_ptr<Batch>> queue;  // not yet written, in order
  size_t queued_rows = 0;
  bool closing = false;
  bool abandoned = false;
  std::optional<std::string> failure;
  oneapi::tbb::task_group formatters;
  std::thread writer;  // last: it starts on the members above
};

BackgroundRowWriter::BackgroundRowWriter(RowFileWriter files) : state_(std::make_unique<State>(std::move(files))) {}
BackgroundRowWriter::~BackgroundRowWriter() = default;

Status BackgroundRowWriter::add(std::vector<model::ResultLine>&& rows) {
  if (rows.empty()) return success();
  return state_->add(make_batch(std::move(rows), {}));
}

Status BackgroundRowWriter::add_borrowed(std::span<const model::ResultLine> rows) {
  for (size_t start = 0; start < rows.size(); start += background_rows::kBorrowedBatchRows) {
    QV_TRY_STATUS(state_->add(
        make_batch({}, rows.subspan(start, std::min(background_rows::kBorrowedBatchRows, rows.size() - start)))));
  }
  return success();
}

Result<BackgroundRowWriter::Written> BackgroundRowWriter::finish() { return state_->finish(); }

}  // namespace qv::regex_analysis::disk_results
